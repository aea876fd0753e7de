// color/hex.cc: hex colour parsing and writing, table-driven.
#include "color/hex.h"

namespace gif {
namespace {

// Digit value, or -1 for a byte that is not a hexadecimal digit.
constexpr int8_t digit(uint8_t c) {
  return c >= '0' && c <= '9'   ? static_cast<int8_t>(c - '0')
         : c >= 'a' && c <= 'f' ? static_cast<int8_t>(c - 'a' + 10)
         : c >= 'A' && c <= 'F' ? static_cast<int8_t>(c - 'A' + 10)
                                : -1;
}

// A pair as the standard unsigned parse reads it: two digits, or '+' and one digit.
bool parse_pair(uint8_t a, uint8_t b, uint8_t& out) {
  const int8_t hi = digit(a), lo = digit(b);
  // The second byte must be a real digit, so "+F" gives 15 while "F+" and "++" fail.
  if (lo < 0) return false;
  if (hi >= 0) {
    out = static_cast<uint8_t>(hi * 16 + lo);
    return true;
  }
  if (a != '+') return false;
  out = static_cast<uint8_t>(lo);
  return true;
}

constexpr char kUpper[] = "0123456789ABCDEF";

}  // namespace

std::string_view strip_hashes(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == '#') ++i;
  // A string of nothing but '#' leaves i equal to its size, for which substr gives an empty view.
  // The result points into the caller's bytes.
  return s.substr(i);
}

HexParse parse_hex(std::string_view s, bool with_alpha, uint8_t* out) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  uint8_t d[8];
  size_t pairs;
  switch (s.size()) {
    case 3:
    case 4:
      if (s.size() == 4 && !with_alpha) return HexParse::BadLength;
      // Doubling each digit turns "F80" into "FF8800", so both forms share the pair loop. A '+'
      // here becomes "++" and is rejected; only the long forms can accept one.
      for (size_t i = 0; i < s.size(); ++i) d[2 * i] = d[2 * i + 1] = p[i];
      pairs = s.size();
      break;
    case 6:
    case 8:
      if (s.size() == 8 && !with_alpha) return HexParse::BadLength;
      for (size_t i = 0; i < s.size(); ++i) d[i] = p[i];
      pairs = s.size() / 2;
      break;
    default:
      return HexParse::BadLength;
  }
  // Channels collect here first, so a bad digit in a later pair leaves `out` unchanged.
  uint8_t v[4];
  for (size_t i = 0; i < pairs; ++i) {
    if (!parse_pair(d[2 * i], d[2 * i + 1], v[i])) return HexParse::BadDigit;
  }
  if (pairs == 3) v[3] = 255;
  out[0] = v[0];
  out[1] = v[1];
  out[2] = v[2];
  if (with_alpha) out[3] = v[3];
  return HexParse::Ok;
}

size_t write_hex(const uint8_t* channels, bool with_alpha, bool shorthand, char* out) {
  const size_t n = with_alpha ? 4 : 3;
  bool same = shorthand;
  // One channel with unequal digits keeps the long form for all: 0xAA passes (10 and 10), 0xA8
  // does not (10 and 8).
  for (size_t i = 0; i < n; ++i) same = same && (channels[i] >> 4) == (channels[i] & 15);
  out[0] = '#';
  if (same) {
    for (size_t i = 0; i < n; ++i) out[1 + i] = kUpper[channels[i] & 15];
    // No terminating NUL is written, so the caller must use the returned length.
    return 1 + n;
  }
  for (size_t i = 0; i < n; ++i) {
    out[1 + 2 * i] = kUpper[channels[i] >> 4];
    out[2 + 2 * i] = kUpper[channels[i] & 15];
  }
  return 1 + 2 * n;
}

}  // namespace gif
