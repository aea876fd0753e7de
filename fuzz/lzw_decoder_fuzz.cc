// fuzz/lzw_decoder_fuzz.cc: the LZW decompressor alone, against a plain prefix-chain
// decoder written here. The first bytes pick the minimum code size, the output capacity,
// how the code stream is cut into feed() calls, and the code size of an earlier image the
// same decompressor is first run on (it is reused from image to image, keeping what it
// can); the rest is the code stream. Every piece is
// fed from an allocation of its own exact size and the output buffer has exactly the
// capacity, so any read or write past either is a sanitizer report. Indices, the point of
// an invalid code and the end-code state must match the reference.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/check.h"
#include "gif/lzw_decoder.h"

namespace {

// The textbook form: each code is a prefix code plus one byte, strings are rebuilt by
// walking the prefixes backwards. Same reading rules as the decompressor: widths grow
// once the next free code no longer fits, counted after every code but a clear; past the
// capacity only clears and the end code are looked at.
struct Reference {
  unsigned min_size;
  uint32_t capacity;
  std::vector<uint8_t> out;
  bool ended = false;
  bool invalid = false;

  uint16_t prefix[gif::LzwDecoder::kTableSize];
  uint8_t suffix[gif::LzwDecoder::kTableSize];
  uint8_t first[gif::LzwDecoder::kTableSize];
  uint32_t clear, next;
  unsigned width;
  int prev = -1;

  Reference(unsigned m, uint32_t cap) : min_size(m), capacity(cap) {
    clear = 1u << min_size;
    for (uint32_t c = 0; c < clear; ++c) {
      suffix[c] = static_cast<uint8_t>(c);
      first[c] = static_cast<uint8_t>(c);
    }
    reset();
  }

  void reset() {
    width = min_size + 1;
    next = clear + 2;
    prev = -1;
  }

  void emit(uint32_t code) {
    uint8_t stack[gif::LzwDecoder::kTableSize];
    size_t n = 0;
    for (uint32_t c = code;; c = prefix[c]) {
      stack[n++] = suffix[c];
      if (c < clear) break;
    }
    while (n > 0 && out.size() < capacity) out.push_back(stack[--n]);
  }

  void code(uint32_t c) {
    if (ended || invalid) return;
    if (c == clear) {
      reset();
      return;
    }
    if (c == clear + 1) {
      ended = true;
      return;
    }
    if (out.size() < capacity) {
      const bool defined = c < next;
      if (!defined && !(c == next && prev >= 0)) {
        invalid = true;
        return;
      }
      if (prev >= 0 && next < gif::LzwDecoder::kTableSize) {
        prefix[next] = static_cast<uint16_t>(prev);
        suffix[next] = defined ? first[c] : first[prev];
        first[next] = first[prev];
        ++next;
      }
      emit(c);
    } else if (prev >= 0 && next < gif::LzwDecoder::kTableSize) {
      ++next;
    }
    prev = static_cast<int>(c);
    if (next >= (1u << width) && width < gif::LzwDecoder::kMaxCodeBits) ++width;
  }

  void run(const uint8_t* p, size_t n) {
    uint64_t acc = 0;
    unsigned bits = 0;
    for (size_t i = 0; i < n && !ended && !invalid; ++i) {
      acc |= uint64_t{p[i]} << bits;
      bits += 8;
      while (bits >= width && !ended && !invalid) {
        const uint32_t c = static_cast<uint32_t>(acc) & ((1u << width) - 1);
        acc >>= width;
        bits -= width;
        code(c);
      }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const unsigned min_size = 1 + data[0] % 11;
  const uint32_t capacity = uint32_t{data[1]} | uint32_t{data[2]} << 8;
  uint32_t cut = data[3];                 // 0: one feed call; else the seed of the piece lengths
  const unsigned earlier = data[4] % 12;  // 0: a fresh decompressor
  const uint8_t* stream = data + 5;
  const size_t len = size - 5;

  std::unique_ptr<uint8_t[]> out(new uint8_t[capacity]);
  auto lzw = std::make_unique<gif::LzwDecoder>();
  if (earlier != 0) {
    // The same stream as an earlier image of another code size, its table entries left
    // behind for the real run to ignore.
    std::unique_ptr<uint8_t[]> scratch(new uint8_t[4096]);
    lzw->start(static_cast<uint8_t>(earlier), scratch.get(), 4096);
    (void)lzw->feed(stream, len);  // only its leftovers in the table matter
  }
  lzw->start(static_cast<uint8_t>(min_size), capacity == 0 ? nullptr : out.get(), capacity);

  gif::Status status;
  size_t at = 0;
  while (at < len || (at == 0 && len == 0)) {
    size_t piece = len - at;
    if (cut != 0) {
      cut = cut * 1103515245u + 12345u;
      piece = std::min<size_t>(piece, (cut >> 16) % 300);  // 0 included: empty feeds
    }
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[piece]);  // a real pointer even when empty
    if (piece != 0) std::memcpy(chunk.get(), stream + at, piece);
    status = lzw->feed(chunk.get(), piece);
    at += piece;
    FUZZ_CHECK(lzw->produced() <= capacity);
    if (!status.ok() || len == 0) break;
  }

  Reference ref(min_size, capacity);
  ref.run(stream, len);
  FUZZ_CHECK(status.ok() == !ref.invalid);
  if (!status.ok()) FUZZ_CHECK(status.text == gif::err::kInvalidCode);
  FUZZ_CHECK(lzw->produced() == ref.out.size());
  FUZZ_CHECK(std::equal(ref.out.begin(), ref.out.end(), out.get()));
  if (status.ok()) {
    FUZZ_CHECK(lzw->ended() == ref.ended);
    FUZZ_CHECK(lzw->full() == (ref.out.size() == capacity));
  }
  return 0;
}
