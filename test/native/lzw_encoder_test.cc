// test/native/lzw_encoder_test.cc: the LZW encoder against the independent reference
// decoder: pinned small streams, round trips at every code size, piecewise feeding, and
// streams long enough to fill the table and clear it.
#include "gif/lzw_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gif_reference.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes encode(int min_code_size, const Bytes& symbols) {
  gif::LzwEncoder lzw;
  lzw.begin(min_code_size);
  lzw.add(symbols.data(), symbols.size());
  lzw.finish();
  return Bytes(lzw.data(), lzw.data() + lzw.size());
}

Bytes random_symbols(size_t n, int bits, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng() & ((1u << bits) - 1));
  return out;
}

// Runs of random length and colour: what flat artwork looks like to the coder.
Bytes runs(size_t n, int bits, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < n) {
    const uint8_t v = static_cast<uint8_t>(rng() & ((1u << bits) - 1));
    const size_t len = 1 + rng() % 40;
    for (size_t k = 0; k < len && out.size() < n; ++k) out.push_back(v);
  }
  return out;
}

struct Pinned {
  const char* name;
  int min_code_size;
  Bytes symbols;
  Bytes want;
};

// Worked by hand: codes LSB first. Clear 4 and end 5 at 3 bits; {0} is 100 000 101.
const Pinned kPinned[] = {
    {"empty stream: clear, end", 2, {}, {0x2C}},
    {"one symbol", 2, {0}, {0x44, 0x01}},
    // Codes 4, 1, 6, 5 at 3 bits: the second and third 1 are sent as the new string 6.
    {"repeated symbol uses the new string", 2, {1, 1, 1}, {0x8C, 0x0B}},
    // Code size 8: clear 256 and end 257 at 9 bits around the literal 255.
    {"code size 8", 8, {255}, {0x00, 0xFF, 0x05, 0x04}},
};

TEST(LzwEncoder, PinnedStreams) {
  for (const auto& c : kPinned) {
    EXPECT_EQ(encode(c.min_code_size, c.symbols), c.want) << c.name;
  }
}

TEST(LzwEncoder, RoundTripsAtEveryCodeSize) {
  const size_t lengths[] = {0, 1, 2, 3, 7, 64, 255, 1000, 5000, 70000};
  for (int bits = 2; bits <= 8; ++bits) {
    for (size_t n : lengths) {
      for (int pattern = 0; pattern < 2; ++pattern) {
        const Bytes in = pattern == 0
                             ? random_symbols(n, bits, static_cast<uint32_t>(n * 31 + bits))
                             : runs(n, bits, static_cast<uint32_t>(n * 17 + bits));
        const Bytes code = encode(bits, in);
        const auto out = gifref::lzw_decode(bits, code.data(), code.size());
        ASSERT_TRUE(out.ok) << "bits " << bits << " n " << n << ": " << out.error;
        EXPECT_EQ(out.symbols, in) << "bits " << bits << " n " << n << " pattern " << pattern;
      }
    }
  }
}

// Every stream length around the width changes, so that the final code and the end code
// land on both sides of each change (the decoder widens after reading the last code too).
TEST(LzwEncoder, EveryShortLengthDecodes) {
  for (int bits : {2, 3, 8}) {
    const Bytes all = random_symbols(1200, bits, 99u + static_cast<uint32_t>(bits));
    for (size_t n = 0; n <= all.size(); ++n) {
      const Bytes in(all.begin(), all.begin() + static_cast<long>(n));
      const Bytes code = encode(bits, in);
      const auto out = gifref::lzw_decode(bits, code.data(), code.size());
      ASSERT_TRUE(out.ok) << "bits " << bits << " n " << n << ": " << out.error;
      ASSERT_EQ(out.symbols, in) << "bits " << bits << " n " << n;
    }
  }
}

TEST(LzwEncoder, FillsTheTableThenClears) {
  struct Case {
    const char* name;
    int bits;
    Bytes in;
  };
  const Case cases[] = {
      {"random 8-bit", 8, random_symbols(200000, 8, 1)},
      {"random 2-bit", 2, random_symbols(300000, 2, 2)},
      {"runs", 4, runs(400000, 4, 3)},
  };
  for (const auto& c : cases) {
    const Bytes code = encode(c.bits, c.in);
    const auto out = gifref::lzw_decode(c.bits, code.data(), code.size());
    ASSERT_TRUE(out.ok) << c.name << ": " << out.error;
    EXPECT_EQ(out.symbols, c.in) << c.name;
    EXPECT_GT(out.clears, 1) << c.name;
    EXPECT_EQ(out.max_width, 12) << c.name;
  }
}

TEST(LzwEncoder, PiecewiseFeedingGivesTheSameStream) {
  const Bytes in = runs(50000, 6, 7);
  const Bytes whole = encode(6, in);
  for (size_t piece : {1, 2, 3, 480, 4097}) {
    gif::LzwEncoder lzw;
    lzw.begin(6);
    for (size_t at = 0; at < in.size(); at += piece) {
      lzw.add(in.data() + at, std::min(piece, in.size() - at));
    }
    lzw.finish();
    EXPECT_EQ(Bytes(lzw.data(), lzw.data() + lzw.size()), whole) << "piece " << piece;
  }
}

TEST(LzwEncoder, ReusedEncoderStartsAfresh) {
  gif::LzwEncoder lzw;
  const Bytes big = random_symbols(100000, 8, 5);
  lzw.begin(8);
  lzw.add(big.data(), big.size());
  lzw.finish();
  const Bytes small = {0};
  lzw.begin(2);
  lzw.add(small.data(), small.size());
  lzw.finish();
  EXPECT_EQ(Bytes(lzw.data(), lzw.data() + lzw.size()), (Bytes{0x44, 0x01}));
}

}  // namespace
