// test/native/lzw_encoder_test.cc: the LZW encoder against the independent reference
// decoder: pinned small streams, round trips at every code size, piecewise feeding, and
// streams long enough to fill the table and clear it.
#include "gif/lzw_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gif/lossy.h"
#include "gif_reference.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes encode(int min_code_size, const Bytes& symbols,
             gif::ClearRule rule = gif::ClearRule::WhenFull,
             const gif::NearSymbols* near = nullptr) {
  gif::LzwEncoder lzw;
  lzw.begin(min_code_size, rule);
  if (near) {
    lzw.add_lossy(symbols.data(), symbols.size(), *near);
  } else {
    lzw.add(symbols.data(), symbols.size());
  }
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

// A deferred clear keeps the full table: streams whose strings recur throughout (noise) come
// out smaller, and one whose content changes half way clears all the same; a measured stream
// says which (clear_hurt). Every stream, whatever happened to its table, decodes to its
// symbols.
TEST(LzwEncoder, DeferredClearKeepsATableThatPays) {
  Bytes shift = random_symbols(150000, 3, 11);
  const Bytes tail = runs(150000, 8, 12);
  shift.insert(shift.end(), tail.begin(), tail.end());
  struct Case {
    const char* name;
    int bits;
    Bytes in;
    bool smaller;  // than clearing when full
    bool hurt;     // the first clear, which falls in the noise where there is noise
  };
  const Case cases[] = {
      {"random 3-bit", 3, random_symbols(300000, 3, 9), true, true},
      {"random 8-bit", 8, random_symbols(200000, 8, 10), false, false},
      {"noise, then runs of other symbols", 8, shift, false, true},
  };
  for (const auto& c : cases) {
    const Bytes full = encode(c.bits, c.in);
    // Measured writes what WhenFull writes, and tells whether the first clear cost.
    gif::LzwEncoder measured;
    measured.begin(c.bits, gif::ClearRule::Measured);
    measured.add(c.in.data(), c.in.size());
    measured.finish();
    EXPECT_EQ(Bytes(measured.data(), measured.data() + measured.size()), full) << c.name;
    EXPECT_EQ(measured.clear_hurt(c.in.data()), c.hurt) << c.name;
    const Bytes code = encode(c.bits, c.in, gif::ClearRule::Deferred);
    const auto out = gifref::lzw_decode(c.bits, code.data(), code.size());
    ASSERT_TRUE(out.ok) << c.name << ": " << out.error;
    EXPECT_EQ(out.symbols, c.in) << c.name;
    if (c.smaller) {
      EXPECT_LT(code.size() * 100, full.size() * 99) << c.name;
    }
  }
  // The second half is new to a table learnt on the first: it must be cleared for it.
  const Bytes code = encode(8, shift, gif::ClearRule::Deferred);
  EXPECT_GT(gifref::lzw_decode(8, code.data(), code.size()).clears, 1);
}

// Lossy: every decoded symbol is the one given or one of its stand-ins, and stand-ins buy
// longer strings.
TEST(LzwEncoder, LossyStaysWithinTheStandIns) {
  // 16 grey levels 4 apart, with noise of one level either way around a slow ramp.
  Bytes rgb;
  for (int v = 0; v < 16; ++v)
    rgb.insert(rgb.end(), {uint8_t(v * 4), uint8_t(v * 4), uint8_t(v * 4)});
  std::mt19937 rng(4);
  Bytes in(120000);
  for (size_t i = 0; i < in.size(); ++i) {
    const int base = static_cast<int>((i / 997) % 14) + 1;
    in[i] = static_cast<uint8_t>(base + static_cast<int>(rng() % 3) - 1);
  }
  for (int max_error : {8, 12}) {
    gif::NearSymbols near;
    ASSERT_TRUE(gif::near_symbols(rgb.data(), 16, std::nullopt, max_error, near));
    const Bytes code = encode(4, in, gif::ClearRule::WhenFull, &near);
    const auto out = gifref::lzw_decode(4, code.data(), code.size());
    ASSERT_TRUE(out.ok) << out.error;
    ASSERT_EQ(out.symbols.size(), in.size());
    size_t changed = 0;
    for (size_t i = 0; i < in.size(); ++i) {
      const int d = std::abs(int(out.symbols[i]) - int(in[i])) * 4;
      ASSERT_LE(d, max_error) << "symbol " << i;
      changed += out.symbols[i] != in[i];
    }
    EXPECT_GT(changed, 0u);
    EXPECT_LT(code.size() * 10, encode(4, in).size() * 9) << "max error " << max_error;
  }
}

TEST(LzwEncoder, StandInsAreNearestFirstAndNeverTheTransparentEntry) {
  const Bytes rgb = {10, 10, 10, 12, 10, 10, 10, 10, 10, 30, 10, 10, 16, 16, 16, 11, 10, 10};
  gif::NearSymbols near;
  ASSERT_TRUE(gif::near_symbols(rgb.data(), 6, uint8_t{5}, 6, near));
  // Entry 0: its twin 2 (distance 0), then 1 (2 in red); 4 is 6 off in all three channels
  // (beyond 1.22 times 6 together), 3 is 20 off, 5 is transparent.
  ASSERT_EQ(near.count[0], 2);
  EXPECT_EQ(near.list[0][0], 2);
  EXPECT_EQ(near.list[0][1], 1);
  EXPECT_EQ(near.count[5], 0);
  EXPECT_EQ(near.count[3], 0);
  EXPECT_FALSE(gif::near_symbols(rgb.data(), 6, uint8_t{5}, 0, near));
  EXPECT_EQ(gif::lossy_max_error(0), 0);
  EXPECT_EQ(gif::lossy_max_error(1), 1);
  EXPECT_EQ(gif::lossy_max_error(100), 34);
}

Bytes encode_choice(int min_code_size, const Bytes& symbols, const Bytes& alt, Bytes& chosen,
                    const gif::NearSymbols* near = nullptr) {
  gif::LzwEncoder lzw;
  lzw.begin(min_code_size);
  chosen.assign(symbols.size(), 0xFF);
  lzw.add_choice(symbols.data(), alt.data(), chosen.data(), symbols.size(), near);
  lzw.finish();
  return Bytes(lzw.data(), lzw.data() + lzw.size());
}

// A second symbol allowed per position (a pixel already on screen, transparent or its own
// colour): with none, the stream is the plain coder's; with some, every decoded symbol is one
// of the two and is the one reported, and the choice buys shorter streams.
TEST(LzwEncoder, ChoiceWritesOneOfTheTwoSymbols) {
  struct Case {
    const char* name;
    int bits;
    Bytes in;
  };
  const Case cases[] = {
      {"one symbol", 2, {1}},
      {"runs, table cleared many times", 4, runs(200000, 4, 11)},
      {"noise", 8, random_symbols(60000, 8, 12)},
      {"one long run", 2, Bytes(30000, 3)},
  };
  for (const Case& c : cases) {
    Bytes chosen;
    EXPECT_EQ(encode_choice(c.bits, c.in, c.in, chosen), encode(c.bits, c.in)) << c.name;
    EXPECT_EQ(chosen, c.in) << c.name;
  }
  // Screen-like: text of runs 1 to 3; the second frame changes bands, and outside them a
  // pixel may be its own colour or the transparent 0 (left: all of those transparent). And the
  // same with the kept pixels scattered one in three, where their own colours make the longer
  // strings. Neither choice always wins (long transparent runs pay most when taken from the
  // start), which is why the image step compresses the plain form as well.
  const Bytes screen = runs(120000, 2, 13);
  Bytes own(screen.size());
  Bytes bands(screen.size());
  Bytes scattered(screen.size());
  std::mt19937 rng(14);
  for (size_t i = 0; i < screen.size(); ++i) {
    own[i] = static_cast<uint8_t>(1 + screen[i] % 3);
    bands[i] = (i / 640) % 50 < 5 ? own[i] : 0;
    scattered[i] = rng() % 3 == 0 ? 0 : own[i];
  }
  for (const Bytes* left : {&bands, &scattered}) {
    for (const bool transparent_first : {true, false}) {
      const Bytes& first = transparent_first ? *left : own;
      const Bytes& second = transparent_first ? own : *left;
      Bytes chosen;
      const Bytes code = encode_choice(2, first, second, chosen);
      const auto out = gifref::lzw_decode(2, code.data(), code.size());
      ASSERT_TRUE(out.ok) << out.error;
      ASSERT_EQ(out.symbols, chosen);
      for (size_t i = 0; i < screen.size(); ++i) {
        ASSERT_TRUE(chosen[i] == (*left)[i] || chosen[i] == own[i]) << "symbol " << i;
      }
      if (left == &scattered) {
        EXPECT_LT(code.size() * 2, encode(2, scattered).size());
      }
    }
  }
}

// With stand-ins as well, a decoded symbol is the given one, its alternative or a stand-in.
TEST(LzwEncoder, ChoiceWithStandInsStaysWithinThem) {
  Bytes rgb;
  for (int v = 0; v < 15; ++v)
    rgb.insert(rgb.end(), {uint8_t(v * 4), uint8_t(v * 4), uint8_t(v * 4)});
  rgb.insert(rgb.end(), {255, 0, 255});  // 15: transparent
  gif::NearSymbols near;
  ASSERT_TRUE(gif::near_symbols(rgb.data(), 16, uint8_t{15}, 8, near));
  std::mt19937 rng(5);
  Bytes in(50000);
  Bytes alt(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    in[i] = static_cast<uint8_t>(1 + (i / 701) % 12 + rng() % 3 - 1);
    alt[i] = (i / 3000) % 2 ? 15 : in[i];
  }
  Bytes chosen;
  const Bytes code = encode_choice(4, in, alt, chosen, &near);
  const auto out = gifref::lzw_decode(4, code.data(), code.size());
  ASSERT_TRUE(out.ok) << out.error;
  ASSERT_EQ(out.symbols, chosen);
  for (size_t i = 0; i < in.size(); ++i) {
    if (chosen[i] == alt[i]) continue;
    ASSERT_LE(std::abs(int(chosen[i]) - int(in[i])) * 4, 8) << "symbol " << i;
  }
  // A table larger than the stream's code size (an image of a global table's first colours):
  // stand-ins past the code size are never written. Entries 16 and up repeat 0 to 15 exactly,
  // so each symbol's nearest stand-in is out of range.
  Bytes wide(rgb.begin(), rgb.begin() + 16 * 3);
  wide.insert(wide.end(), rgb.begin(), rgb.begin() + 16 * 3);
  ASSERT_TRUE(gif::near_symbols(wide.data(), 32, std::nullopt, 8, near));
  ASSERT_GE(near.list[3][0], 16);
  const Bytes narrow(in.begin(), in.end());
  const Bytes code16 = encode_choice(4, narrow, narrow, chosen, &near);
  const auto out16 = gifref::lzw_decode(4, code16.data(), code16.size());
  ASSERT_TRUE(out16.ok) << out16.error;
  ASSERT_EQ(out16.symbols, chosen);
  for (size_t i = 0; i < in.size(); ++i) {
    ASSERT_LT(chosen[i], 16) << "symbol " << i;
    ASSERT_LE(std::abs(int(chosen[i]) - int(in[i])) * 4, 8) << "symbol " << i;
  }
  EXPECT_LT(code16.size(), encode(4, narrow).size());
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
