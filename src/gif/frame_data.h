// gif/frame_data.h: one image as the library holds it between JS and the codec: pixel
// bytes in one of four layouts, an optional palette and the per-image GIF settings.
// The Frame class wraps exactly this; the decoder produces it and the encoder consumes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace gif {

enum class PixelKind : uint8_t { Rgba = 0, Rgb = 1, Indexed = 2, Hex = 3 };
inline constexpr uint8_t kBytesPerPixel[4] = {4, 3, 1, 4};  // indexed by PixelKind

enum class Disposal : uint8_t { Any = 0, Keep = 1, Background = 2, Previous = 3 };

using Bytes = std::vector<uint8_t>;

struct FrameData {
  Bytes pixels;
  std::optional<Bytes> palette;        // RGB triplets, any length
  std::optional<uint8_t> transparent;  // palette index
  std::optional<uint8_t> speed;        // quantiser speed 1..30 for full-colour kinds
  uint16_t delay = 1;                  // hundredths of a second
  uint16_t top = 0;
  uint16_t left = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  bool needs_user_input = false;
  bool interlaced = false;
  Disposal dispose = Disposal::Keep;
  PixelKind kind = PixelKind::Rgba;

  uint8_t bytes_per_pixel() const { return kBytesPerPixel[static_cast<uint8_t>(kind)]; }
  // width x height x bytes per pixel, in 64 bits so it cannot wrap.
  uint64_t expected_size() const { return uint64_t{width} * uint64_t{height} * bytes_per_pixel(); }
};

}  // namespace gif
