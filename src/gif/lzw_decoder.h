// gif/lzw_decoder.h: GIF's variable-length-code LZW decompression (codes packed least
// significant bit first, widening up to 12 bits, clear and end-of-information codes).
// Owns the code table and the bit accumulator; knows nothing of sub-blocks, frames or JS.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/status.h"

namespace gif {

class LzwDecoder {
 public:
  static constexpr unsigned kMaxCodeBits = 12;
  static constexpr uint32_t kTableSize = 1u << kMaxCodeBits;

  // Restarts for one image. min_code_size is 1..11 (the caller checks the byte). Indices
  // go to out[0..capacity); once capacity indices are out the decoder goes on reading
  // codes without output, only to notice the end-of-information code. capacity 0 means
  // scanning only. Images are at most 65535 x 65535 pixels, so capacity fits 32 bits.
  void start(uint8_t min_code_size, uint8_t* out, uint32_t capacity);

  // Decodes every code that data[0..len) completes; a code split across calls is kept in
  // the accumulator. After the end code further data is ignored. Fails only on a code
  // that is not valid at its place while indices are still being produced.
  Status feed(const uint8_t* data, size_t len);

  uint32_t produced() const { return pos_; }
  bool full() const { return pos_ == capacity_; }
  bool ended() const { return ended_; }

 private:
  // The bytes after the output are only looked at for the end code.
  void scan(const uint8_t* p, const uint8_t* end);
  void reset_table();

  // Every string a code stands for has been written to out_ before, whole and in one
  // piece: code c's string is src_of_[c][0 .. len_of_[c]). So decoding a code is a copy
  // from earlier output, and no prefix chains are walked. Literal codes (below the clear
  // code) point into a constant table of their own byte values, so they take the same path.
  // Left uninitialised: literals are set by start(), other entries before any use.
  const uint8_t* src_of_[kTableSize];
  uint16_t len_of_[kTableSize];
  uint32_t literals_set_ = 0;  // entries 0 .. literals_set_ - 1 hold literals

  uint8_t* out_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t pos_ = 0;                   // indices produced so far
  uint64_t acc_ = 0;                   // pending input bits, next code in the low bits
  unsigned nbits_ = 0;                 // valid bits in acc_, < 64
  unsigned min_size_ = 2;              // 1..11
  unsigned width_ = 3;                 // current code width, min_size_ + 1 .. 12
  uint32_t clear_ = 4;                 // 1 << min_size_; the end code is clear_ + 1
  uint32_t next_ = 6;                  // next free code; kTableSize = table full, wait for a clear
  const uint8_t* prev_src_ = nullptr;  // where the previous code's string starts in out_
  uint32_t prev_len_ = 0;              // its length; 0 right after a clear (no previous code)
  bool ended_ = false;
};

}  // namespace gif
