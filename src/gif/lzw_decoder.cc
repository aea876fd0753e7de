// gif/lzw_decoder.cc: the LZW decompression loop and its end-code scan.
#include "gif/lzw_decoder.h"

#include <algorithm>
#include <cstring>

namespace gif {

namespace {

// Eight input bytes as a little-endian number: the first byte in the low bits, which is
// how GIF packs its codes.
inline uint64_t load_le64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

// The byte value of every literal code (truncated to a byte above 255, for minimum code
// sizes 9-11), with 8 bytes of slack so that a literal can be copied like a string.
struct LiteralBytes {
  uint8_t v[LzwDecoder::kTableSize / 2 + 8];
  constexpr LiteralBytes() : v() {
    for (size_t i = 0; i < sizeof v; ++i) v[i] = static_cast<uint8_t>(i);
  }
};
constexpr LiteralBytes kLiterals{};

// Copies n bytes of a string that ends at or before dst. Eight bytes at a time when the
// distance allows it and the room after dst takes the overshoot, which later output
// overwrites.
inline void copy_string(uint8_t* dst, const uint8_t* src, uint32_t n, uint32_t room) {
  // Compared as addresses: a literal's bytes live outside the output.
  const uintptr_t distance = reinterpret_cast<uintptr_t>(dst) - reinterpret_cast<uintptr_t>(src);
  if (distance >= 8 && ((n + 7u) & ~7u) <= room) {
    for (uint32_t i = 0; i < n; i += 8) std::memcpy(dst + i, src + i, 8);
  } else {
    for (uint32_t i = 0; i < n; ++i) dst[i] = src[i];
  }
}

}  // namespace

void LzwDecoder::start(uint8_t min_code_size, uint8_t* out, uint32_t capacity) {
  out_ = out;
  capacity_ = capacity;
  pos_ = 0;
  acc_ = 0;
  nbits_ = 0;
  min_size_ = min_code_size;
  ended_ = false;
  reset_table();
  // Decoding writes only entries above the clear code, so the literal entries of earlier
  // images stay valid; only a larger minimum code size needs more of them.
  for (uint32_t c = literals_set_; c < clear_; ++c) {
    src_of_[c] = kLiterals.v + c;
    len_of_[c] = 1;
  }
  literals_set_ = clear_;
}

void LzwDecoder::reset_table() {
  clear_ = 1u << min_size_;
  width_ = min_size_ + 1;
  next_ = clear_ + 2;
  prev_len_ = 0;
}

Status LzwDecoder::feed(const uint8_t* p, size_t len) {
  const uint8_t* const end = p + len;
  if (ended_) return {};
  if (full()) {
    scan(p, end);
    return {};
  }

  uint64_t acc = acc_;
  unsigned nbits = nbits_;
  unsigned width = width_;
  uint32_t mask = (1u << width) - 1;
  uint32_t next = next_;
  uint32_t pos = pos_;
  const uint8_t* prev_src = prev_src_;
  uint32_t prev_len = prev_len_;
  const uint32_t clear = clear_;
  const uint32_t cap = capacity_;
  uint8_t* const out = out_;
  Status status;

  for (;;) {
    if (nbits < width) {
      if (end - p >= 8) {
        // Take as many whole bytes as fit below bit 64 in one load.
        acc |= load_le64(p) << nbits;
        p += (63 - nbits) >> 3;
        nbits |= 56;
        acc &= (uint64_t{1} << nbits) - 1;
      } else {
        while (nbits < width && p != end) {
          acc |= uint64_t{*p++} << nbits;
          nbits += 8;
        }
        if (nbits < width) break;
      }
    }
    const uint32_t code = static_cast<uint32_t>(acc) & mask;
    acc >>= width;
    nbits -= width;

    uint8_t* const dst = out + pos;
    const uint32_t room = cap - pos;
    uint32_t n;
    if (code < next && code - clear >= 2u) {
      // A literal or a defined code: the common case, one branch-free copy when short.
      const uint8_t* src = src_of_[code];
      n = len_of_[code];
      if (prev_len != 0 && next < kTableSize) {
        src_of_[next] = prev_src;
        len_of_[next] = static_cast<uint16_t>(prev_len + 1);
        ++next;
      }
      if (n <= 8 && room >= 8) {
        // The string ends before dst, so loading before storing is exact for its n bytes.
        uint64_t v;
        std::memcpy(&v, src, 8);
        std::memcpy(dst, &v, 8);
      } else {
        if (n > room) n = room;  // indices beyond the image are dropped
        copy_string(dst, src, n, room);
      }
    } else if (code == clear) {
      width = min_size_ + 1;
      mask = (1u << width) - 1;
      next = clear + 2;
      prev_len = 0;
      continue;
    } else if (code == clear + 1) {
      ended_ = true;
      break;
    } else if (code == next && prev_len != 0) {
      // The code being defined right now: the previous string plus its own first byte.
      if (next < kTableSize) {
        src_of_[next] = prev_src;
        len_of_[next] = static_cast<uint16_t>(prev_len + 1);
        ++next;
      }
      n = prev_len + 1;
      if (n > room) n = room;
      copy_string(dst, prev_src, std::min(n, prev_len), room);
      if (n == prev_len + 1) dst[prev_len] = prev_src[0];
    } else {
      status = {err::kInvalidCode};
      break;
    }
    prev_src = dst;
    prev_len = n;
    pos += n;
    // Codes are as wide as the next free code needs, counted after every code, the first
    // after a clear included: with minimum code size 1 the second code may already be 4.
    if (next > mask && width < kMaxCodeBits) {
      ++width;
      mask = (mask << 1) | 1;
    }
    if (pos == cap) break;
  }

  acc_ = acc;
  nbits_ = nbits;
  width_ = width;
  next_ = next;
  pos_ = pos;
  prev_src_ = prev_src;
  prev_len_ = prev_len;
  if (status.ok() && !ended_ && full()) scan(p, end);
  return status;
}

// Past the last index only the code widths matter: count codes as the table would grow,
// follow clears, and stop at the end code. Codes are not checked here.
void LzwDecoder::scan(const uint8_t* p, const uint8_t* end) {
  while (!ended_) {
    while (nbits_ < width_ && p != end) {
      acc_ |= uint64_t{*p++} << nbits_;
      nbits_ += 8;
    }
    if (nbits_ < width_) return;
    const uint32_t code = static_cast<uint32_t>(acc_) & ((1u << width_) - 1);
    acc_ >>= width_;
    nbits_ -= width_;
    if (code == clear_) {
      reset_table();
      continue;
    }
    if (code == clear_ + 1) {
      ended_ = true;
      return;
    }
    if (prev_len_ != 0 && next_ < kTableSize) ++next_;
    prev_len_ = 1;
    if (next_ >= (1u << width_) && width_ < kMaxCodeBits) ++width_;
  }
}

}  // namespace gif
