// fuzz/hex_fuzz.cc: the hex colour parser on arbitrary bytes, and the writer/parser round trip.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "color/hex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);
  uint8_t out[4] = {1, 2, 3, 4};
  const std::string_view digits = gif::strip_hashes(s);
  gif::parse_hex(digits, true, out);
  gif::parse_hex(digits, false, out);

  // Whatever four bytes came in, writing them and reading them back gives the same colour.
  if (size >= 4) {
    char text[9];
    for (int flags = 0; flags < 4; ++flags) {
      const bool alpha = flags & 1, shorthand = flags & 2;
      const size_t n = gif::write_hex(data, alpha, shorthand, text);
      uint8_t back[4] = {0, 0, 0, 0};
      if (gif::parse_hex(gif::strip_hashes({text, n}), true, back) != gif::HexParse::Ok) abort();
      if (std::memcmp(back, data, 3) != 0) abort();
      if (back[3] != (alpha ? data[3] : 255)) abort();
    }
  }
  return 0;
}
