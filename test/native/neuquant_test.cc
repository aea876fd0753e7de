// test/native/neuquant_test.cc: the NeuQuant quantiser: colour-map shape, training
// quality, exactness of the nearest search and of its whole-image form, and the edges
// of its input (trailing bytes, tiny and empty images, out-of-range arguments).
#include "color/neuquant.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "rng.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Smooth colour gradients with a little noise; alpha either opaque or a third ramp.
Bytes gradient_image(int w, int h, bool vary_alpha, uint32_t seed = 7) {
  Rng rng{seed};
  Bytes px;
  px.reserve(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int n = int(rng.next() % 9) - 4;
      px.push_back(uint8_t(std::clamp(x * 255 / std::max(w - 1, 1) + n, 0, 255)));
      px.push_back(uint8_t(std::clamp(y * 255 / std::max(h - 1, 1) - n, 0, 255)));
      px.push_back(uint8_t(std::clamp((x + y) * 127 / std::max(w + h - 2, 1) + 64 + n, 0, 255)));
      px.push_back(vary_alpha ? uint8_t((x * 7 + y * 3) & 255) : uint8_t{255});
    }
  }
  return px;
}

Bytes noise_image(size_t pixels, uint32_t seed) {
  Rng rng{seed};
  Bytes px(pixels * 4);
  for (uint8_t& b : px) b = uint8_t(rng.next() >> 24);
  return px;
}

Bytes map_of(const gif::NeuQuant& q) {
  Bytes out(q.size() * 4);
  q.color_map_rgba(out.data());
  return out;
}

int distance(const uint8_t* a, const uint8_t* b) {
  int d = 0;
  for (int c = 0; c < 4; ++c) d += (a[c] - b[c]) * (a[c] - b[c]);
  return d;
}

// The nearest entry by exhaustive scan, ties to the lowest index.
size_t brute_nearest(const gif::NeuQuant& q, const uint8_t* p) {
  size_t best = 0;
  int best_d = INT_MAX;
  for (size_t i = 0; i < q.size(); ++i) {
    const int d = distance(q.entry(i), p);
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

uint64_t fnv1a(const Bytes& b) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t v : b) h = (h ^ v) * 1099511628211ull;
  return h;
}

TEST(NeuQuantMap, HasExactlyColorsEntriesInEveryForm) {
  const Bytes photo = gradient_image(40, 30, false);
  // Counts around the eight-neuron step of the contest, the byte-index limit and the
  // upper bound.
  for (size_t colors : {1, 2, 7, 8, 9, 16, 255, 256, 257, 1000, 4096}) {
    SCOPED_TRACE("colors " + std::to_string(colors));
    gif::NeuQuant q(photo.data(), photo.size(), colors, 1);
    ASSERT_EQ(q.size(), colors);
    const Bytes rgba = map_of(q);
    Bytes rgb(colors * 3);
    q.color_map_rgb(rgb.data());
    for (size_t i = 0; i < colors; ++i) {
      for (size_t c = 0; c < 3; ++c) ASSERT_EQ(rgb[i * 3 + c], rgba[i * 4 + c]) << "entry " << i;
      for (size_t c = 0; c < 4; ++c) ASSERT_EQ(q.entry(i)[c], rgba[i * 4 + c]) << "entry " << i;
    }
  }
}

TEST(NeuQuantMap, OutOfRangeArgumentsAreClamped) {
  const Bytes photo = gradient_image(8, 8, false);
  struct Case {
    size_t colors;
    int sample_factor;
    size_t want_size;
  };
  const Case cases[] = {{0, 1, 1},         {5000, 1, gif::NeuQuant::kMaxColors},
                        {16, 0, 16},       {16, -5, 16},
                        {16, INT_MIN, 16}, {16, INT_MAX, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE("colors " + std::to_string(c.colors) + " factor " +
                 std::to_string(c.sample_factor));
    gif::NeuQuant q(photo.data(), photo.size(), c.colors, c.sample_factor);
    EXPECT_EQ(q.size(), c.want_size);
    const uint8_t* p = photo.data();
    EXPECT_LT(q.nearest(p[0], p[1], p[2], p[3]), q.size());
  }
}

// A broken network (no learning, a wrong move, a swapped or ignored channel) fails
// this: each of 16 flat blocks must find an entry close to its own colour. The blocks
// are the corners of an RGBA hypercube (levels 40 and 215), so every channel, alpha
// included, separates them. Small networks need many samples to settle, hence the
// large blocks and small sample factors.
TEST(NeuQuantQuality, SixteenFlatBlocksMapNearThemselves) {
  uint8_t colours[16][4];
  for (int i = 0; i < 16; ++i) {
    for (int c = 0; c < 4; ++c) colours[i][c] = (i >> c & 1) ? 215 : 40;
  }
  const int kBlock = 64, kSide = 4 * kBlock;
  Bytes img(size_t(kSide) * kSide * 4);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const uint8_t* c = colours[(y / kBlock) * 4 + x / kBlock];
      std::copy(c, c + 4, &img[(size_t(y) * kSide + size_t(x)) * 4]);
    }
  }
  for (int factor : {1, 2, 5}) {
    SCOPED_TRACE("sample factor " + std::to_string(factor));
    gif::NeuQuant q(img.data(), img.size(), 16, factor);
    for (const auto& c : colours) {
      const uint8_t* e = q.entry(q.nearest(c[0], c[1], c[2], c[3]));
      EXPECT_LE(distance(e, c), 4 * 3 * 3)  // within 3 per channel
          << int(c[0]) << "," << int(c[1]) << "," << int(c[2]) << "," << int(c[3]) << " -> "
          << int(e[0]) << "," << int(e[1]) << "," << int(e[2]) << "," << int(e[3]);
    }
  }
}

// The green-pruned search stops early; it must still return the exhaustive answer.
TEST(NeuQuantSearch, NearestIsTheExhaustiveNearestWithLowestIndexOnTies) {
  struct Case {
    const char* name;
    Bytes train;
    size_t colors;
  };
  const Case cases[] = {
      {"gradient, 256", gradient_image(64, 64, false), 256},
      {"gradient with alpha, 256", gradient_image(64, 64, true), 256},
      {"noise, 16", noise_image(3000, 3), 16},
      {"noise, 1000", noise_image(3000, 4), 1000},
      // Few pixels and many neurons: many entries stay equal, so ties are common.
      {"three pixels, 64", Bytes{10, 20, 30, 255, 10, 20, 30, 255, 200, 0, 0, 9}, 64},
      {"no pixels, 256", Bytes{}, 256},
  };
  const Bytes probes = noise_image(20000, 99);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gif::NeuQuant q(c.train.data(), c.train.size(), c.colors, 1);
    for (size_t i = 0; i < probes.size(); i += 4) {
      const uint8_t* p = &probes[i];
      ASSERT_EQ(q.nearest(p[0], p[1], p[2], p[3]), brute_nearest(q, p))
          << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << "," << int(p[3]);
    }
  }
}

// Both forms of map_pixels (per-pixel search for small images, cell lists for large
// ones) must give exactly nearest()'s indices.
TEST(NeuQuantSearch, MapPixelsEqualsNearest) {
  struct Case {
    const char* name;
    Bytes image;
    size_t colors;
  };
  const Case cases[] = {
      {"small gradient", gradient_image(50, 40, false), 256},
      {"large gradient", gradient_image(400, 300, false), 256},
      {"large gradient, alpha ramp", gradient_image(400, 300, true), 256},
      {"large noise, 256", noise_image(200000, 5), 256},
      {"large noise, 16", noise_image(100000, 6), 16},
      {"large noise, 1 colour", noise_image(70000, 8), 1},
      {"large flat runs", Bytes(300000 * 4, 77), 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gif::NeuQuant q(c.image.data(), c.image.size(), c.colors, 10);
    const size_t n = c.image.size() / 4;
    Bytes out(n, 0xEE);
    q.map_pixels(c.image.data(), n, out.data());
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* p = &c.image[i * 4];
      ASSERT_EQ(out[i], q.nearest(p[0], p[1], p[2], p[3])) << "pixel " << i;
    }
  }
}

TEST(NeuQuantSearch, MapPixelsWritesOnlyNIndices) {
  const Bytes img = gradient_image(300, 300, false);
  gif::NeuQuant q(img.data(), img.size(), 256, 10);
  for (size_t n : {size_t{0}, size_t{1}, size_t{90000}}) {
    Bytes out(n + 8, 0xAB);
    q.map_pixels(img.data(), n, out.data());
    for (size_t i = n; i < out.size(); ++i) EXPECT_EQ(out[i], 0xAB) << "n " << n;
  }
}

TEST(NeuQuantInput, TrailingBytesAreNotRead) {
  const Bytes base = gradient_image(30, 30, true);
  const gif::NeuQuant want(base.data(), base.size(), 64, 1);
  for (size_t extra = 1; extra <= 3; ++extra) {
    Bytes longer = base;
    for (size_t i = 0; i < extra; ++i) longer.push_back(uint8_t(0x5A + i));
    gif::NeuQuant q(longer.data(), longer.size(), 64, 1);
    EXPECT_EQ(map_of(q), map_of(want)) << extra << " trailing bytes";
  }
}

// Fewer than 4 bytes hold no pixel: nothing is trained and the map is the initial grey
// ramp, still `colors` entries long.
TEST(NeuQuantInput, NoWholePixelGivesTheUntrainedRamp) {
  const uint8_t bytes[3] = {1, 2, 3};
  for (size_t len = 0; len < 4; ++len) {
    gif::NeuQuant q(len == 0 ? nullptr : bytes, len, 16, 1);
    ASSERT_EQ(q.size(), 16u);
    for (size_t i = 0; i < 16; ++i) {
      const uint8_t v = uint8_t(i * 16);  // i * 256 / 16, channels alike
      const uint8_t want[4] = {v, v, v, v};
      EXPECT_EQ(distance(q.entry(i), want), 0) << "len " << len << " entry " << i;
    }
  }
}

// A neuron that reaches a colour exactly is moved only toward that same colour after,
// so an image of one colour, however small, keeps it exactly.
TEST(NeuQuantInput, OneColourImagesKeepTheirColour) {
  const uint8_t colour[4] = {250, 3, 128, 77};
  for (size_t pixels : {1, 2, 7, 300, 600}) {
    Bytes img;
    for (size_t i = 0; i < pixels; ++i) img.insert(img.end(), colour, colour + 4);
    for (size_t colors : {1, 16, 256, 4096}) {
      SCOPED_TRACE(std::to_string(pixels) + " pixels, " + std::to_string(colors) + " colours");
      gif::NeuQuant q(img.data(), img.size(), colors, 30);
      ASSERT_EQ(q.size(), colors);
      EXPECT_EQ(distance(q.entry(q.nearest(250, 3, 128, 77)), colour), 0);
    }
  }
}

// Fewer pixels than colours: a full map, every pixel answered by a valid entry, and the
// batch and single searches agreeing.
TEST(NeuQuantInput, FewerPixelsThanColours) {
  const Bytes img = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 0};
  for (size_t colors : {5, 16, 256}) {
    SCOPED_TRACE(std::to_string(colors) + " colours");
    gif::NeuQuant q(img.data(), img.size(), colors, 1);
    ASSERT_EQ(q.size(), colors);
    Bytes out(4);
    q.map_pixels(img.data(), 4, out.data());
    for (size_t i = 0; i < 4; ++i) {
      const uint8_t* p = &img[i * 4];
      EXPECT_EQ(out[i], q.nearest(p[0], p[1], p[2], p[3]));
      EXPECT_LT(out[i], colors);
    }
  }
}

// Below the smallest prime stride every pixel is sampled, whatever the factor.
TEST(NeuQuantInput, SmallImagesIgnoreTheSampleFactor) {
  const Bytes img = gradient_image(20, 20, false);  // 400 pixels
  const gif::NeuQuant every(img.data(), img.size(), 32, 1);
  for (int factor : {2, 10, 30}) {
    gif::NeuQuant q(img.data(), img.size(), 32, factor);
    EXPECT_EQ(map_of(q), map_of(every)) << "factor " << factor;
  }
}

TEST(NeuQuantDeterminism, SameInputSameMap) {
  const Bytes img = gradient_image(90, 70, true);
  for (int factor : {1, 10}) {
    const gif::NeuQuant a(img.data(), img.size(), 256, factor);
    const gif::NeuQuant b(img.data(), img.size(), 256, factor);
    EXPECT_EQ(map_of(a), map_of(b)) << "factor " << factor;
  }
}

// Pins the exact arithmetic: the vector and scalar contest, and every platform, must
// produce these maps. A deliberate change to training updates the hashes here.
TEST(NeuQuantDeterminism, PinnedMaps) {
  struct Case {
    const char* name;
    Bytes image;
    size_t colors;
    int factor;
    uint64_t hash;
  };
  const Case cases[] = {
      {"gradient 90x70, 256, factor 1", gradient_image(90, 70, false), 256, 1,
       17272830351248513785ull},
      {"gradient 90x70 alpha, 256, factor 10", gradient_image(90, 70, true), 256, 10,
       7661382508238104524ull},
      {"noise, 13 colours, factor 3", noise_image(5000, 11), 13, 3, 2910880983154020608ull},
  };
  for (const Case& c : cases) {
    gif::NeuQuant q(c.image.data(), c.image.size(), c.colors, c.factor);
    EXPECT_EQ(fnv1a(map_of(q)), c.hash) << c.name;
  }
}

}  // namespace
