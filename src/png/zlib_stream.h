// png/zlib_stream.h: zlib streams (a deflate stream in the two-byte header and Adler-32
// trailer), as PNG stores its image data, and the checksums PNG uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "png/png_status.h"

namespace png {

uint32_t crc32(uint32_t crc, const uint8_t* data, size_t size);
uint32_t adler32(uint32_t adler, const uint8_t* data, size_t size);

// Inflates the zlib stream in[0..in_size) into out[0..out_size): exactly out_size bytes are
// needed, and once they are out the rest of the stream is not looked at (so its checksum is
// checked only when the stream ends with them). Never reads or writes outside the buffers.
Status inflate_zlib(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size);

// Appends the zlib stream of in[0..size) to `out`. `effort` 1 (fastest) to 9 (smallest)
// sets how far matches are searched for.
void deflate_zlib(const uint8_t* in, size_t size, int effort, std::vector<uint8_t>& out);

}  // namespace png
