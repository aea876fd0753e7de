// png/png_codec.h: PNG files to and from 8-bit RGBA pixels.
//
// Reading takes every colour type and bit depth, interlaced or not, and gives what the PNG
// library the command used before gave: samples scaled to 8 bits as
// floor(v * 255 / (2^depth - 1) + 0.5), a palette's colours with their tRNS alpha, and the
// pixels of a grey or RGB tRNS colour (compared at the file's own depth) as 0, 0, 0, 0.
// gAMA and the other ancillary chunks are not applied. Chunk CRCs are checked.
//
// Writing keeps every pixel exact: an image of at most 256 RGBA values is stored with a
// palette (and tRNS for the values not opaque) at the smallest bit depth that holds it,
// any other as RGB when every pixel is opaque, else as RGBA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "png/png_status.h"

namespace png {

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // width x height x 4
};

// The size from the IHDR chunk, without reading further.
Status read_size(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height);

// Reads a whole file; images of more than max_pixels pixels are refused before anything of
// their size is allocated.
Status read(const uint8_t* data, size_t size, uint64_t max_pixels, Image& out);

// Appends the PNG file of rgba[0 .. width x height x 4) to `out`; effort 1 (fastest) to 9
// (smallest).
Status write(const uint8_t* rgba, size_t size, uint32_t width, uint32_t height, int effort,
             std::vector<uint8_t>& out);

}  // namespace png
