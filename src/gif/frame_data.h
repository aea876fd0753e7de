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
};

// A frame whose bytes are held elsewhere (the caller keeps them unchanged while it is used):
// what conversion reads, so a frame is converted where its bytes are, without a copy.
struct FrameView : ImageSettings {
  const uint8_t* pixels = nullptr;
  size_t pixel_size = 0;
  const uint8_t* palette = nullptr;  // RGB triplets, any length, when has_palette
  size_t palette_size = 0;
  bool has_palette = false;
  std::optional<uint8_t> speed;
  PixelKind kind = PixelKind::Rgba;

  uint8_t bytes_per_pixel() const { return kBytesPerPixel[static_cast<uint8_t>(kind)]; }
  uint64_t expected_size() const { return uint64_t{width} * uint64_t{height} * bytes_per_pixel(); }
};

inline FrameView view_of(const FrameData& f) {
  FrameView v;
  v.settings() = f.settings();
  v.pixels = f.pixels.data();
  v.pixel_size = f.pixels.size();
  v.has_palette = f.palette.has_value();
  v.palette = v.has_palette ? f.palette->data() : nullptr;
  v.palette_size = v.has_palette ? f.palette->size() : 0;
  v.speed = f.speed;
  v.kind = f.kind;
  return v;
}

}  // namespace gif
