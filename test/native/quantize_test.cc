// test/native/quantize_test.cc: the effort quantiser: exact palettes below 257 colours,
// the alpha rule, the nearest search and the Lloyd pass against brute force, determinism
// across threads, stability of ordered dithering, the shared histogram and bad settings.
#include "color/quantize/quantize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "color/quantize/nearest.h"
#include "color/quantize/palette_build.h"
#include "rng.h"

namespace {

using Bytes = std::vector<uint8_t>;
using gif::quant::Point;

// A smooth two-dimensional gradient with noise: far more than 256 colours.
Bytes photo(uint32_t w, uint32_t h, uint32_t seed = 3) {
  Rng rng{seed};
  Bytes px;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      px.push_back(static_cast<uint8_t>(x * 255 / (w - 1) / 2 + rng.next() % 24));
      px.push_back(static_cast<uint8_t>(y * 255 / (h - 1) / 2 + rng.next() % 24));
      px.push_back(static_cast<uint8_t>(200 - x * 100 / w + rng.next() % 16));
      px.push_back(255);
    }
  return px;
}

// `count` distinct opaque colours, each used by several pixels in a scrambled order.
Bytes few_colors(size_t count, size_t pixels, uint32_t seed = 5) {
  Rng rng{seed};
  Bytes px;
  for (size_t i = 0; i < pixels; ++i) {
    const uint32_t c = static_cast<uint32_t>(i < count ? i : rng.next() % count) * 2654435761u;
    px.insert(px.end(), {static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16),
                         static_cast<uint8_t>(c >> 24), 255});
  }
  return px;
}

Bytes entry_of(const gif::Palette& pal, uint8_t i) {
  return {pal.rgb[i * 3u], pal.rgb[i * 3u + 1], pal.rgb[i * 3u + 2]};
}

gif::Quantized quantize(const Bytes& px, uint32_t w, uint32_t h, int colors = 256, float dither = 0,
                        gif::DitherKind kind = gif::DitherKind::Diffusion) {
  gif::QuantizeSettings s;
  s.colors = colors;
  s.dither = {dither, kind};
  gif::Quantized q;
  EXPECT_TRUE(gif::quantize(px.data(), w, h, s, q).ok());
  return q;
}

TEST(Quantize, AtMostColorsDistinctGivesTheExactSortedPalette) {
  struct Case {
    size_t distinct;
    int colors;
  };
  for (const Case c : {Case{1, 256}, Case{2, 2}, Case{17, 17}, Case{200, 256}, Case{256, 256}}) {
    const Bytes px = few_colors(c.distinct, 1000);
    for (float dither : {0.0f, 1.0f}) {
      const gif::Quantized q = quantize(px, 40, 25, c.colors, dither);
      ASSERT_EQ(q.palette.size(), c.distinct);
      EXPECT_FALSE(q.palette.transparent);
      for (size_t i = 0; i < 1000; ++i)
        ASSERT_EQ(entry_of(q.palette, q.indices[i]),
                  Bytes(px.begin() + i * 4, px.begin() + i * 4 + 3));
      std::vector<std::tuple<int, int, int>> sorted;
      for (size_t i = 0; i < q.palette.size(); ++i)
        sorted.emplace_back(q.palette.rgb[i * 3], q.palette.rgb[i * 3 + 1],
                            q.palette.rgb[i * 3 + 2]);
      EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
    }
  }
}

TEST(Quantize, OneColorMoreThanThePaletteIsQuantised) {
  const Bytes px = few_colors(257, 1000);
  const gif::Quantized q = quantize(px, 40, 25);
  EXPECT_EQ(q.palette.size(), 256u);
  const Bytes px17 = few_colors(17, 1000);
  EXPECT_EQ(quantize(px17, 40, 25, 16).palette.size(), 16u);
}

// Alpha below 128 is transparent, anything else opaque with its colour unchanged; the
// transparent entry is last and no opaque pixel uses it, whichever path and dither.
TEST(Quantize, AlphaRule) {
  for (const bool many : {false, true}) {
    Bytes px = many ? photo(64, 32) : few_colors(40, 64 * 32);
    const uint8_t alphas[] = {0, 1, 127, 128, 200, 255};
    for (size_t i = 0; i < 64 * 32; ++i) px[i * 4 + 3] = alphas[i % 6];
    for (float dither : {0.0f, 1.0f}) {
      for (auto kind : {gif::DitherKind::Diffusion, gif::DitherKind::Ordered}) {
        const gif::Quantized q = quantize(px, 64, 32, 256, dither, kind);
        ASSERT_TRUE(q.palette.transparent);
        EXPECT_EQ(*q.palette.transparent, q.palette.size() - 1);
        EXPECT_EQ(entry_of(q.palette, *q.palette.transparent), Bytes({0, 0, 0}));
        for (size_t i = 0; i < 64 * 32; ++i) {
          const bool clear = px[i * 4 + 3] < 128;
          ASSERT_EQ(q.indices[i] == *q.palette.transparent, clear) << i;
          if (!many && !clear) {
            ASSERT_EQ(entry_of(q.palette, q.indices[i]),
                      Bytes(px.begin() + i * 4, px.begin() + i * 4 + 3));
          }
        }
      }
    }
  }
  // Transparent pixels count as one colour of the exact palette: 255 opaque colours and
  // transparency fit in 256 entries, exactly.
  Bytes px = few_colors(255, 600);
  px.insert(px.end(), {1, 2, 3, 0, 4, 5, 6, 0});
  const gif::Quantized q = quantize(px, 301, 2);
  EXPECT_EQ(q.palette.size(), 256u);
  EXPECT_EQ(q.indices[600], *q.palette.transparent);
  EXPECT_EQ(q.indices[601], *q.palette.transparent);
  for (size_t i = 0; i < 600; ++i)
    ASSERT_EQ(entry_of(q.palette, q.indices[i]), Bytes(px.begin() + i * 4, px.begin() + i * 4 + 3));
}

TEST(NearestSearch, MatchesBruteForceWithLowestIndexOnTies) {
  Rng rng{11};
  for (size_t n : {1u, 2u, 5u, 64u, 256u}) {
    for (int round = 0; round < 4; ++round) {
      std::vector<Point> e(n);
      // Round 1 puts entries on a coarse lattice, so ties and duplicates are common.
      for (Point& p : e) {
        const uint32_t step = round == 1 ? 512 : 1;
        p = {static_cast<int32_t>(rng.next() % (4096 / step) * step),
             static_cast<int32_t>(rng.next() % (4096 / step) * step),
             static_cast<int32_t>(rng.next() % (4096 / step) * step)};
      }
      const size_t excluded = round == 3 ? n / 2 : SIZE_MAX;
      gif::quant::NearestSearch s;
      s.reset(e.data(), n, excluded);
      for (int q = 0; q < 3000; ++q) {
        const Point p{static_cast<int32_t>(rng.next() % 4096),
                      static_cast<int32_t>(rng.next() % 4096),
                      static_cast<int32_t>(rng.next() % 4096)};
        uint32_t want = UINT32_MAX;
        for (uint32_t j = 0; j < n; ++j) {
          if (j == excluded && n > 1) continue;
          if (want == UINT32_MAX || dist2(p, e[j]) < dist2(p, e[want])) want = j;
        }
        ASSERT_EQ(s.find(p, rng.next() % static_cast<uint32_t>(n)), want) << n << " " << round;
      }
    }
  }
}

// Each Lloyd pass assigns every point its brute-force nearest centroid (of the centroids
// the pass started from) and moves each centroid to the rounded weighted mean.
TEST(Lloyd, StepAgainstBruteForce) {
  Rng rng{21};
  std::vector<gif::quant::WeightedPoint> pts(3000);
  for (auto& p : pts) {
    // Clusters around a few centres, so centroids settle and the bounds get used.
    const int32_t cx = static_cast<int32_t>(rng.next() % 8) * 500;
    p.c = {cx + static_cast<int32_t>(rng.next() % 300), static_cast<int32_t>(rng.next() % 4096),
           cx / 2 + static_cast<int32_t>(rng.next() % 200)};
    p.w = 1 + rng.next() % 50;
  }
  std::vector<gif::quant::WeightedPoint> copy = pts;
  gif::quant::Lloyd lloyd(pts, gif::quant::median_cut(copy, 40));
  for (int pass = 0; pass < 8; ++pass) {
    const std::vector<Point> before = lloyd.centroids();
    lloyd.step();
    const std::vector<uint16_t>& a = lloyd.assignment();
    std::vector<int64_t> acc(before.size() * 4, 0);
    for (size_t i = 0; i < pts.size(); ++i) {
      uint16_t want = 0;
      for (uint16_t j = 1; j < before.size(); ++j)
        if (dist2(pts[i].c, before[j]) < dist2(pts[i].c, before[want])) want = j;
      ASSERT_EQ(a[i], want) << "pass " << pass << " point " << i;
      int64_t* s = &acc[a[i] * 4u];
      s[0] += pts[i].w;
      s[1] += int64_t{pts[i].w} * pts[i].c.r;
      s[2] += int64_t{pts[i].w} * pts[i].c.g;
      s[3] += int64_t{pts[i].w} * pts[i].c.b;
    }
    for (size_t j = 0; j < before.size(); ++j) {
      const int64_t* s = &acc[j * 4];
      if (s[0] == 0) continue;
      const Point& c = lloyd.centroids()[j];
      EXPECT_EQ(c.r, (s[1] + s[0] / 2) / s[0]);
      EXPECT_EQ(c.g, (s[2] + s[0] / 2) / s[0]);
      EXPECT_EQ(c.b, (s[3] + s[0] / 2) / s[0]);
    }
  }
}

TEST(Quantize, SameResultOnEveryThread) {
  const Bytes px = photo(160, 90);
  for (auto kind : {gif::DitherKind::Diffusion, gif::DitherKind::Ordered}) {
    const gif::Quantized want = quantize(px, 160, 90, 200, 0.75f, kind);
    std::vector<gif::Quantized> got(4);
    std::vector<std::thread> threads;
    for (auto& g : got)
      threads.emplace_back([&px, &g, kind] { g = quantize(px, 160, 90, 200, 0.75f, kind); });
    for (auto& t : threads) t.join();
    for (const auto& g : got) {
      EXPECT_EQ(g.palette.rgb, want.palette.rgb);
      EXPECT_EQ(g.indices, want.indices);
    }
  }
}

// Ordered dithering: a pixel whose colour did not change between two frames keeps its index
// under the same palette, while the changed area is dithered.
TEST(ApplyPalette, OrderedDitherIsStableWhereColoursDoNotChange) {
  const uint32_t w = 96, h = 64;
  Bytes a = photo(w, h, 1), b = a;
  for (uint32_t y = 10; y < 40; ++y)
    for (uint32_t x = 20; x < 70; ++x)
      b[(y * w + x) * 4] = static_cast<uint8_t>(b[(y * w + x) * 4] ^ 0x55);
  const gif::Quantized q = quantize(a, w, h, 16);
  Bytes ia, ib;
  const gif::DitherSettings d{1.0f, gif::DitherKind::Ordered};
  ASSERT_TRUE(gif::apply_palette(a.data(), w, h, q.palette, d, ia).ok());
  ASSERT_TRUE(gif::apply_palette(b.data(), w, h, q.palette, d, ib).ok());
  size_t changed_px = 0, changed_idx = 0;
  for (size_t i = 0; i < size_t{w} * h; ++i) {
    if (std::equal(a.begin() + i * 4, a.begin() + i * 4 + 4, b.begin() + i * 4)) {
      ASSERT_EQ(ia[i], ib[i]) << i;
    } else {
      ++changed_px;
      changed_idx += ia[i] != ib[i];
    }
  }
  EXPECT_GT(changed_idx, changed_px / 4);
  // The dithered form really dithers: it differs from the plain one.
  Bytes plain;
  ASSERT_TRUE(gif::apply_palette(a.data(), w, h, q.palette, {}, plain).ok());
  EXPECT_NE(plain, ia);
}

// Error diffusion keeps the mean: a grey ramp mapped to black and white averages to the
// ramp over each block of rows, where the plain mapping is off by up to half the range.
TEST(ApplyPalette, DiffusionKeepsTheLocalMean) {
  const uint32_t w = 256, h = 32;
  Bytes px;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) px.insert(px.end(), {uint8_t(x), uint8_t(x), uint8_t(x), 255});
  gif::Palette bw{{0, 0, 0, 255, 255, 255}, std::nullopt};
  Bytes idx;
  ASSERT_TRUE(
      gif::apply_palette(px.data(), w, h, bw, {1.0f, gif::DitherKind::Diffusion}, idx).ok());
  for (uint32_t x0 = 0; x0 < w; x0 += 16) {
    double sum = 0, want = 0;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = x0; x < x0 + 16; ++x) {
        sum += idx[y * w + x] * 255.0;
        want += x;
      }
    EXPECT_NEAR(sum / (16 * h), want / (16 * h), 6.0) << x0;
  }
}

TEST(ApplyPalette, ExactColoursAndTheTransparentEntry) {
  // Entry 2 repeats entry 0: the lowest index wins. Entry 3 is transparent.
  gif::Palette pal{{10, 20, 30, 200, 100, 0, 10, 20, 30, 0, 0, 0}, uint8_t{3}};
  const Bytes px = {10, 20, 30, 255, 200, 100, 0, 128, 0, 0, 0, 255, 0, 0, 0, 127, 9, 20, 30, 255};
  for (auto kind : {gif::DitherKind::Diffusion, gif::DitherKind::Ordered}) {
    Bytes idx;
    ASSERT_TRUE(gif::apply_palette(px.data(), 5, 1, pal, {1.0f, kind}, idx).ok());
    EXPECT_EQ(idx, Bytes({0, 1, 0, 3, 0}));
  }
  // Without a transparent entry alpha is ignored.
  pal.transparent.reset();
  Bytes idx;
  ASSERT_TRUE(gif::apply_palette(px.data(), 5, 1, pal, {}, idx).ok());
  EXPECT_EQ(idx, Bytes({0, 1, 3, 3, 0}));
}

TEST(ColorHistogram, OrderOfFramesDoesNotMatterAndFewColoursStayExact) {
  // Both counting paths: thousands of exact colours, and bins for a noisy photo.
  for (const bool noisy : {false, true}) {
    const Bytes a = noisy ? photo(80, 40, 1) : few_colors(3000, 3200, 1);
    const Bytes b = noisy ? photo(80, 40, 2) : few_colors(3000, 3200, 2);
    gif::ColorHistogram ab, ba;
    ASSERT_TRUE(ab.add(a.data(), 3200).ok());
    ASSERT_TRUE(ab.add(b.data(), 3200).ok());
    ASSERT_TRUE(ba.add(b.data(), 3200).ok());
    ASSERT_TRUE(ba.add(a.data(), 3200).ok());
    gif::Palette pa, pb;
    ASSERT_TRUE(ab.build(64, 5, pa).ok());
    ASSERT_TRUE(ba.build(64, 5, pb).ok());
    EXPECT_EQ(pa.rgb, pb.rgb);
    EXPECT_EQ(pa.size(), 64u);
    EXPECT_FALSE(pa.transparent);
  }

  Bytes f1 = few_colors(30, 500, 1), f2 = few_colors(30, 500, 1);
  f2[3] = 0;
  gif::ColorHistogram h;
  ASSERT_TRUE(h.add(f1.data(), 500).ok());
  ASSERT_TRUE(h.add(f2.data(), 500).ok());
  gif::Palette p;
  ASSERT_TRUE(h.build(256, 5, p).ok());
  EXPECT_EQ(p.size(), 31u);
  EXPECT_EQ(p.transparent, std::optional<uint8_t>(30));
  const gif::Quantized q = quantize(f2, 25, 20);
  EXPECT_EQ(q.palette.rgb, p.rgb);

  gif::ColorHistogram empty;
  ASSERT_TRUE(empty.build(256, 5, p).ok());
  EXPECT_EQ(p.rgb, Bytes({0, 0, 0}));
}

TEST(Quantize, BadSettingsAreRefused) {
  const Bytes px = photo(8, 8);
  gif::Quantized q;
  for (const gif::QuantizeSettings s :
       {gif::QuantizeSettings{0, 5, {}}, gif::QuantizeSettings{257, 5, {}},
        gif::QuantizeSettings{256, 0, {}}, gif::QuantizeSettings{256, 11, {}},
        gif::QuantizeSettings{256, 5, {-0.1f}}, gif::QuantizeSettings{256, 5, {1.5f}}}) {
    EXPECT_STREQ(gif::quantize(px.data(), 8, 8, s, q).text, gif::err::kQuantizeSettings);
    EXPECT_TRUE(q.indices.empty());
  }
  Bytes idx;
  const gif::DitherSettings none;
  for (const gif::Palette& p :
       {gif::Palette{{}, std::nullopt}, gif::Palette{{1, 2, 3, 4}, std::nullopt},
        gif::Palette{Bytes(257 * 3, 0), std::nullopt}, gif::Palette{{1, 2, 3}, uint8_t{1}}})
    EXPECT_STREQ(gif::apply_palette(px.data(), 8, 8, p, none, idx).text,
                 gif::err::kQuantizeSettings);
  gif::ColorHistogram h;
  gif::Palette p;
  EXPECT_STREQ(h.build(0, 5, p).text, gif::err::kQuantizeSettings);
}

// The animation writer asks for one colour when it keeps the other entry of a two-colour
// table for transparency.
TEST(Quantize, OneColourForACallerThatKeepsAnEntry) {
  const Bytes px = photo(8, 8);
  gif::Quantized q;
  ASSERT_TRUE(gif::quantize(px.data(), 8, 8, gif::QuantizeSettings{1, 5, {}}, q).ok());
  EXPECT_EQ(q.palette.size(), 1u);
  EXPECT_EQ(q.indices, Bytes(64, 0));
  gif::ColorHistogram h;
  ASSERT_TRUE(h.add(px.data(), 64).ok());
  gif::Palette p;
  ASSERT_TRUE(h.build(1, 5, p).ok());
  EXPECT_EQ(p.size(), 1u);
}

// A GIF needs a palette even for no pixels.
TEST(Quantize, EmptyImageGetsOneBlackEntry) {
  const gif::Quantized q = quantize({}, 0, 0);
  EXPECT_TRUE(q.indices.empty());
  EXPECT_EQ(q.palette.rgb, Bytes({0, 0, 0}));
}

}  // namespace
