// gif/frame_data.h: one image as the library holds it between JS and the codec: pixel
// bytes in one of four layouts, an optional palette and the per-image GIF settings.
// The Frame class wraps exactly this; the decoder produces it and the encoder consumes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "gif/image_settings.h"

namespace gif {

enum class PixelKind : uint8_t { Rgba = 0, Rgb = 1, Indexed = 2, Hex = 3 };
inline constexpr uint8_t kBytesPerPixel[4] = {4, 3, 1, 4};  // indexed by PixelKind

using Bytes = std::vector<uint8_t>;

// A frame's pixels and palette borrowed from whoever holds them, with its settings: what
// conversion reads. FrameData::view() gives one; a record that keeps its bytes elsewhere makes
// its own, so nothing is copied to encode it.
struct FrameView : ImageSettings {
  const uint8_t* pixels = nullptr;
  size_t pixel_size = 0;  // bytes
  bool has_palette = false;
  const uint8_t* palette = nullptr;  // RGB triplets, any length, when has_palette
  size_t palette_size = 0;
  std::optional<uint8_t> speed;  // quantiser speed 1..30 for full-colour kinds
  PixelKind kind = PixelKind::Rgba;

  uint8_t bytes_per_pixel() const { return kBytesPerPixel[static_cast<uint8_t>(kind)]; }
  // width x height x bytes per pixel, in 64 bits so it cannot wrap.
  uint64_t expected_size() const { return uint64_t{width} * uint64_t{height} * bytes_per_pixel(); }
};

struct FrameData : ImageSettings {
  // A new frame's delay is 1; the other settings start as ImageSettings' defaults.
  FrameData() { delay = 1; }

  Bytes pixels;
  std::optional<Bytes> palette;  // RGB triplets, any length
  std::optional<uint8_t> speed;  // quantiser speed 1..30 for full-colour kinds
  PixelKind kind = PixelKind::Rgba;

  uint8_t bytes_per_pixel() const { return kBytesPerPixel[static_cast<uint8_t>(kind)]; }
  // width x height x bytes per pixel, in 64 bits so it cannot wrap.
  uint64_t expected_size() const { return uint64_t{width} * uint64_t{height} * bytes_per_pixel(); }

  // This frame's bytes and settings, valid while the frame is unchanged.
  FrameView view() const {
    FrameView v;
    v.settings() = settings();
    v.pixels = pixels.data();
    v.pixel_size = pixels.size();
    v.has_palette = palette.has_value();
    v.palette = palette ? palette->data() : nullptr;
    v.palette_size = palette ? palette->size() : 0;
    v.speed = speed;
    v.kind = kind;
    return v;
  }
};

}  // namespace gif
