// gif/decode_settings.h: the settings a GIF reader works with, as a decoder copies them
// at creation, and the two pixel layouts it can deliver.
#pragma once

#include <cstdint>

#include "gif/frame_data.h"

namespace gif {

enum class ColorOutput : uint8_t { Rgba = 0, IndexedPixels = 1 };

struct DecodeSettings {
  static constexpr uint64_t kDefaultMemoryLimit = 50'000'000;

  // Bounds every buffer the reader is asked to fill or collect: a decoded image's pixel
  // bytes and the data of one extension block. Always at least 1.
  uint64_t memory_limit = kDefaultMemoryLimit;
  // Bounds the data of one extension block instead, when not 0.
  uint64_t block_limit = 0;
  ColorOutput color_output = ColorOutput::IndexedPixels;
  bool check_frame_consistency = false;
  // Frames then carry the image's minimum code size byte and its LZW data as stored.
  bool skip_frame_decoding = false;
  bool check_lzw_end_code = false;
  bool allow_unknown_blocks = false;

  uint8_t bytes_per_pixel() const { return color_output == ColorOutput::Rgba ? 4 : 1; }
  // The pixel kind of the frames decoded with these settings.
  PixelKind pixel_kind() const {
    return color_output == ColorOutput::Rgba ? PixelKind::Rgba : PixelKind::Indexed;
  }
};

}  // namespace gif
