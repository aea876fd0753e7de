// fuzz/png_fuzz.cc: the PNG reader on arbitrary bytes, and the zlib streams both ways. The
// first byte picks what the rest is:
// - even: a PNG file, read under a small pixel limit; what reads is written again (the
//   first byte's bits 1-3 pick the effort) and must read back to the same pixels. With bit 4
//   set every chunk's CRC is made right first, so that mutations reach past the CRC check;
// - odd: bytes to deflate, which must inflate back to themselves, and then the same bytes
//   as a zlib stream to inflate into a buffer of the size the second byte picks.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/check.h"
#include "png/png_codec.h"
#include "png/zlib_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const uint8_t* in = data + 1;
  const size_t n = size - 1;
  const int effort = 1 + (mode >> 1) % 9;
  if ((mode & 1) == 0) {
    std::vector<uint8_t> file_in(in, in + n);
    if (mode & 16) {
      for (size_t at = 8; at + 12 <= file_in.size();) {
        const uint8_t* c = file_in.data() + at;
        const size_t length = size_t{c[0]} << 24 | size_t{c[1]} << 16 | size_t{c[2]} << 8 | c[3];
        if (length > file_in.size() - at - 12) break;
        const uint32_t crc = png::crc32(0, c + 4, length + 4);
        for (int k = 0; k < 4; ++k)
          file_in[at + 8 + length + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
        at += length + 12;
      }
    }
    png::Image img;
    if (!png::read(file_in.data(), file_in.size(), 1u << 20, img).ok()) return 0;
    FUZZ_CHECK(img.rgba.size() == size_t{img.width} * img.height * 4);
    std::vector<uint8_t> file;
    FUZZ_CHECK(
        png::write(img.rgba.data(), img.rgba.size(), img.width, img.height, effort, file).ok());
    png::Image back;
    FUZZ_CHECK(png::read(file.data(), file.size(), 1u << 20, back).ok());
    FUZZ_CHECK(back.width == img.width && back.height == img.height && back.rgba == img.rgba);
    return 0;
  }
  std::vector<uint8_t> z;
  png::deflate_zlib(in, n, effort, z);
  std::vector<uint8_t> back(n);
  FUZZ_CHECK(png::inflate_zlib(z.data(), z.size(), back.data(), back.size()).ok());
  FUZZ_CHECK(n == 0 || std::memcmp(back.data(), in, n) == 0);
  if (n < 1) return 0;
  // Exact-size buffers, so that any read or write past them is a finding.
  std::vector<uint8_t> stream(in + 1, in + n);
  std::vector<uint8_t> out(size_t{in[0]} * 97 + 1);
  png::inflate_zlib(stream.data(), stream.size(), out.data(), out.size());
  return 0;
}
