// test/native/lzw_decoder_test.cc: LZW decompression on its own: code widths (minimum
// code size 1 included), table-full streams with and without clear codes, input split at
// every kind of boundary, invalid codes, and what happens past the last index.
#include "gif/lzw_decoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "gif_builder.h"

namespace {

using gif_test::Bytes;
using gif_test::lzw_encode;
using gif_test::LzwOptions;

struct Decoded {
  gif::Status status;
  Bytes out;
  uint32_t produced = 0;
  bool ended = false;
};

// Feeds data in chunks of `chunk` bytes, as sub-blocks would arrive.
Decoded decode(const Bytes& data, int min_code_size, size_t capacity, size_t chunk = 255) {
  auto lzw = std::make_unique<gif::LzwDecoder>();
  Decoded d;
  d.out.assign(capacity, 0xEE);
  lzw->start(static_cast<uint8_t>(min_code_size), d.out.data(), static_cast<uint32_t>(capacity));
  for (size_t i = 0; i < data.size() && d.status.ok(); i += chunk) {
    d.status = lzw->feed(data.data() + i, std::min(chunk, data.size() - i));
  }
  d.produced = lzw->produced();
  d.ended = lzw->ended();
  return d;
}

Bytes random_indices(size_t n, int bits, uint32_t seed, int runs = 0) {
  std::mt19937 rng(seed);
  Bytes v(n);
  uint8_t cur = 0;
  for (size_t i = 0; i < n; ++i) {
    // With runs > 0, values repeat for a while, so long strings and the table limit come up.
    if (runs == 0 || rng() % runs == 0) cur = static_cast<uint8_t>(rng() & ((1u << bits) - 1));
    v[i] = cur;
  }
  return v;
}

TEST(LzwDecoder, RoundTripsEveryCodeSizeAndBoundary) {
  struct Shape {
    const char* what;
    size_t n;
    int runs;
    LzwOptions opt;
  };
  const Shape shapes[] = {
      {"one index", 1, 0, {}},
      {"short noise", 50, 0, {}},
      {"noise past a full table", 20000, 0, {}},
      {"runs past a full table", 60000, 7, {}},
      {"full table, no clear (deferred)", 30000, 3, {true, true, false, 0}},
      {"clear every 61 codes", 5000, 2, {true, true, true, 61}},
      {"no clear code at the start", 3000, 0, {false, true, true, 0}},
  };
  for (int min = 1; min <= 11; ++min) {
    const int bits = std::min(min, 8);  // indices are bytes
    for (const Shape& s : shapes) {
      const Bytes idx = random_indices(s.n, bits, static_cast<uint32_t>(min * 1000 + s.n), s.runs);
      const Bytes data = lzw_encode(idx, min, s.opt);
      for (size_t chunk : {size_t{1}, size_t{3}, size_t{255}, data.size() + 1}) {
        SCOPED_TRACE(std::string(s.what) + " min " + std::to_string(min) + " chunk " +
                     std::to_string(chunk));
        const Decoded d = decode(data, min, idx.size(), chunk);
        ASSERT_TRUE(d.status.ok()) << d.status.text;
        EXPECT_EQ(d.produced, idx.size());
        EXPECT_TRUE(d.ended);
        EXPECT_EQ(d.out, idx);
      }
    }
  }
}

// Minimum code size 1: clear 2, end 3, first free code 4, which needs 3 bits at once:
// clear(2 bits) 0(2 bits) 4(3 bits, the code being defined) end(3 bits).
TEST(LzwDecoder, MinimumCodeSizeOneWidensAfterTheFirstCode) {
  const Decoded d = decode({0xC2, 0x01}, 1, 3);
  ASSERT_TRUE(d.status.ok());
  EXPECT_EQ(d.out, (Bytes{0, 0, 0}));
  EXPECT_TRUE(d.ended);
}

TEST(LzwDecoder, InvalidCodes) {
  struct Case {
    const char* name;
    Bytes data;
    int min;
  };
  // Minimum code size 2: clear 4, end 5, 3-bit codes at first.
  const Case cases[] = {
      // clear, then 6: no previous code, so 6 cannot be the code being defined.
      {"defined code right after a clear", {0x34, 0x00}, 2},
      // 1, then 7 while the next free code is 6.
      {"code beyond the next free one", {0x39, 0x00}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = decode(c.data, c.min, 16);
    EXPECT_STREQ(d.status.text, gif::err::kInvalidCode);
  }
}

TEST(LzwDecoder, PastTheLastIndex) {
  const Bytes idx = random_indices(500, 4, 7);
  struct Case {
    const char* name;
    size_t capacity;
    LzwOptions opt;
    bool ended;
  };
  const Case cases[] = {
      {"more indices than room: extras dropped, end code still found", 300, {}, true},
      {"no end code", 500, {true, false, true, 0}, false},
      {"nothing wanted, the end code is found by scanning", 0, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = decode(lzw_encode(idx, 4, c.opt), 4, c.capacity, 5);
    ASSERT_TRUE(d.status.ok());
    EXPECT_EQ(d.produced, c.capacity);
    EXPECT_EQ(d.ended, c.ended);
    EXPECT_TRUE(std::equal(d.out.begin(), d.out.end(), idx.begin()));
  }
}

TEST(LzwDecoder, DataAfterTheEndCodeIsIgnored) {
  const Bytes idx = random_indices(100, 3, 9);
  Bytes data = lzw_encode(idx, 3);
  for (int i = 0; i < 40; ++i) data.push_back(0xFF);  // would be invalid codes
  const Decoded d = decode(data, 3, idx.size(), 7);
  ASSERT_TRUE(d.status.ok());
  EXPECT_EQ(d.out, idx);
  EXPECT_TRUE(d.ended);
}

TEST(LzwDecoder, EndingEarlyLeavesTheCountShort) {
  const Bytes idx = random_indices(100, 3, 11);
  const Decoded d = decode(lzw_encode(idx, 3), 3, 150);
  ASSERT_TRUE(d.status.ok());
  EXPECT_EQ(d.produced, 100u);
  EXPECT_TRUE(d.ended);
}

}  // namespace

namespace {

// One decompressor reused across images of different minimum code sizes, as the reader
// does: literal entries left by an earlier image must not leak into a later one.
TEST(LzwDecoder, ReusedAcrossCodeSizes) {
  auto lzw = std::make_unique<gif::LzwDecoder>();
  int round = 0;
  for (int min : {8, 2, 8, 11, 1, 5, 8, 3, 3, 8}) {
    SCOPED_TRACE("min " + std::to_string(min));
    const Bytes idx = random_indices(3000, std::min(min, 8), static_cast<uint32_t>(++round), 3);
    const Bytes data = lzw_encode(idx, min);
    Bytes out(idx.size());
    lzw->start(static_cast<uint8_t>(min), out.data(), static_cast<uint32_t>(out.size()));
    ASSERT_TRUE(lzw->feed(data.data(), data.size()).ok());
    EXPECT_TRUE(lzw->ended());
    EXPECT_EQ(out, idx);
  }
}

}  // namespace
