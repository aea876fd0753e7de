// test/native/animation_writer_test.cc: animations written by gif::AnimationWriter and read
// back through gif::Decoder and a plain compositor: every frame must show exactly as given
// when it has at most 256 colours, in every palette mode, with and without optimize; identical
// frames merge; disposal makes pixels turn transparent; the serial, piecewise and parallel
// forms give the same bytes.
#include "gif/animation/animation_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "composite.h"
#include "gif/animation/animation_colors.h"
#include "rng.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Draws small animations from pixel formulas, encodes them, plays the bytes back and compares
// screens and delays with what the same input should show. A formula goes through make, then
// encode, then expect_plays_as_given, which works out the wanted screens itself. Screens are
// 32-bit values with red in the low byte, where 0 stands for a transparent pixel. Other tests look
// below the screens, at image rectangles, disposals, table sizes, error texts and raw bytes. The
// parallel form needs its calls in order: plan for each frame, plan_end, encode_image, append for
// each image, then end.
struct Anim {
  uint16_t width = 0;
  uint16_t height = 0;
  std::vector<Bytes> frames;   // RGBA
  std::vector<double> delays;  // ms
};

// Frames drawn by f(frame, x, y) -> RGBA.
Anim make(uint16_t w, uint16_t h, int count, const std::function<uint32_t(int, int, int)>& f,
          double delay = 100) {
  Anim a{w, h, {}, {}};
  for (int k = 0; k < count; ++k) {
    // Starting the product with size_t keeps it out of int, which a large canvas times 4 would
    // overflow.
    Bytes px(size_t{w} * h * 4);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint32_t c = f(k, x, y);
        uint8_t* p = px.data() + (size_t(y) * w + x) * 4;
        // Unpacks red from the low byte up to alpha in the high one, so a formula that returns 0u
        // gives a pixel with alpha 0.
        p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16), p[3] = uint8_t(c >> 24);
      }
    }
    a.frames.push_back(std::move(px));
    a.delays.push_back(delay);
  }
  return a;
}

// Alpha is fixed at 255, so black is 0xFF000000 and stays distinct from the transparent 0.
// Arguments are not masked: a value over 255 would spill into the next channel.
constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) {
  return r | g << 8 | b << 16 | 0xFF000000u;
}

// Width and height are overwritten from the animation, so callers set just the other options. The
// checks are EXPECT because ASSERT returns without a value and cannot be used in a function that
// returns bytes.
Bytes encode(const Anim& a, gif::AnimationSettings s = {}) {
  s.width = a.width;
  s.height = a.height;
  gif::AnimationWriter w(s);
  for (size_t i = 0; i < a.frames.size(); ++i) {
    EXPECT_TRUE(w.add(a.frames[i].data(), a.frames[i].size(), a.delays[i]).ok());
  }
  EXPECT_TRUE(w.finish().ok());
  return w.take_bytes();
}

// The input frames as the screen shows them: transparent pixels 0, others opaque.
std::vector<uint32_t> screen_of(const Bytes& rgba) {
  std::vector<uint32_t> out(rgba.size() / 4);
  for (size_t i = 0; i < out.size(); ++i) {
    const uint8_t* p = rgba.data() + i * 4;
    out[i] = p[3] == 0 ? 0 : rgb(p[0], p[1], p[2]);
  }
  return out;
}

// The frames that should come back: consecutive repeats merged when optimize is on.
void expect_plays_as_given(const Anim& a, const Bytes& file, bool merged) {
  const gif_test::Composited c = gif_test::composite(file);
  ASSERT_EQ(c.error, "");
  ASSERT_EQ(c.width, a.width);
  ASSERT_EQ(c.height, a.height);
  std::vector<std::vector<uint32_t>> want;
  std::vector<double> want_delay;
  for (size_t i = 0; i < a.frames.size(); ++i) {
    auto f = screen_of(a.frames[i]);
    // Compares with the last kept screen, so A, A, B, A leaves three frames; the merged frame's
    // delay grows by that of the one dropped.
    if (merged && !want.empty() && want.back() == f) {
      want_delay.back() += a.delays[i];
      continue;
    }
    want.push_back(std::move(f));
    want_delay.push_back(a.delays[i]);
  }
  // The counts must agree before the loop below indexes the decoded frames by the wanted ones.
  ASSERT_EQ(c.frames.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(c.frames[i] == want[i]) << "frame " << i;
    // Delays go in as milliseconds and come back as hundredths, and a merged delay is rounded
    // after summing: 10 + 25 = 35 ms is 3.5, which lround takes to 4.
    EXPECT_EQ(c.delays[i], std::lround(want_delay[i] / 10)) << "frame " << i;
  }
}

// Scrambles a number with shifts and odd multipliers and keeps no state, so a formula gives the
// same picture on every run.
uint32_t noise(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352dU;
  v ^= v >> 15;
  v *= 0x846ca68bU;
  return v ^ (v >> 16);
}

// All six are opaque, and the fifth is black, which differs from a transparent pixel in alpha
// alone.
const uint32_t kFew[6] = {rgb(255, 0, 0),     rgb(0, 255, 0), rgb(0, 0, 255),
                          rgb(250, 250, 250), rgb(0, 0, 0),   rgb(128, 64, 32)};

struct Case {
  const char* name;
  Anim anim;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  out.push_back({"opaque", make(40, 30, 5, [](int k, int x, int y) {
                   // Dividing x and y by 4 gives each 4 x 4 block one colour, and k * 7 reshuffles
                   // the blocks from frame to frame.
                   return kFew[noise(uint32_t(k * 7 + (x / 4) * 131 + (y / 4) * 977)) % 6];
                 })});
  out.push_back({"transparent", make(32, 24, 4, [](int k, int x, int y) {
                   // The clear diagonals shift by one pixel a frame, so pixels change both ways:
                   // (0, 0) is clear in frame 0 and opaque in frame 1, (4, 0) the reverse.
                   if ((x + y + k) % 5 == 0) return 0u;
                   return kFew[(x / 3 + y / 5 + k) % 6];
                 })});
  out.push_back({"change in a corner", make(64, 48, 6, [](int k, int x, int y) {
                   if (x >= 56 && y >= 40) return kFew[(k + x + y) % 6];
                   return kFew[(x / 8 + y / 8) % 4];
                 })});
  // k / 3 makes frames 0 to 2 alike and 3 to 5 alike. Merged, they last 10 + 20 + 30 = 60 ms and
  // 40 + 50 + 60 = 150 ms, read back as 6 and 15.
  Anim same = make(20, 20, 6, [](int k, int x, int y) { return kFew[((k / 3) + x + y) % 5]; });
  same.delays = {10, 20, 30, 40, 50, 60};
  out.push_back({"identical frames", same});
  out.push_back({"pixels turn transparent", make(30, 30, 5, [](int k, int x, int y) {
                   // A square moving over a transparent screen, a disc fading out of an opaque one.
                   if (k < 3) {
                     // The radius is 12, 8 and 4 in frames 0 to 2, so a ring of pixels turns
                     // transparent each time.
                     const int d = (x - 15) * (x - 15) + (y - 15) * (y - 15);
                     return d < (12 - 4 * k) * (12 - 4 * k) ? kFew[(x + y) % 3] : 0u;
                   }
                   // Frame 3 fills columns 9 to 16 and frame 4 columns 12 to 19, so 9 to 11 must
                   // clear while 17 to 19 appear.
                   return (x >= 3 * k && x < 3 * k + 8 && y >= 10 && y < 18) ? kFew[3] : 0u;
                 })});
  out.push_back({"one frame", make(17, 9, 1, [](int, int x, int y) { return kFew[(x * y) % 6]; })});
  // The one pixel goes opaque, opaque, clear, opaque, so clearing covers the entire canvas.
  out.push_back({"1 x 1", make(1, 1, 4, [](int k, int, int) { return k == 2 ? 0u : kFew[k]; })});
  out.push_back({"256 colours with transparency", make(32, 16, 3, [](int k, int x, int y) {
                   // 255 opaque colours and the transparent entry fill the table.
                   if (y * 16 + x / 2 == 255) return 0u;
                   // Each number from 0 to 254 colours two neighbouring pixels. Green is 0, 50 or
                   // 100 by frame, so no colour is shared between frames and the Global mode is
                   // passed over for this case.
                   return rgb(uint32_t(y * 16 + x / 2), uint32_t(k * 50), 7);
                 })});
  // Frames 0 and 2 have no opaque pixel at all; frame 1 shows a single red column that must vanish
  // again.
  out.push_back({"all transparent",
                 make(8, 8, 3, [](int k, int x, int) { return k == 1 && x == 3 ? kFew[0] : 0u; })});
  return out;
}

// Sorts the first screen so that each later colour can be found by binary search. Transparent
// pixels are skipped, as they need no colour. Needs at least one frame.
bool first_has_all(const Anim& a) {
  const auto first = screen_of(a.frames[0]);
  std::vector<uint32_t> have(first.begin(), first.end());
  std::sort(have.begin(), have.end());
  for (const Bytes& f : a.frames) {
    for (uint32_t c : screen_of(f)) {
      if (c != 0 && !std::binary_search(have.begin(), have.end(), c)) return false;
    }
  }
  return true;
}

TEST(AnimationWriter, RoundTripsExactly) {
  for (const Case& c : cases()) {
    for (bool optimize : {true, false}) {
      for (auto mode :
           {gif::PaletteMode::Auto, gif::PaletteMode::Global, gif::PaletteMode::Local}) {
        // One table made from the first frame holds every colour only when that frame does.
        if (mode == gif::PaletteMode::Global && !first_has_all(c.anim)) continue;
        // The assertions sit in a shared helper, so the trace is what tells which case, setting
        // and mode failed.
        SCOPED_TRACE(std::string(c.name) + (optimize ? " optimized" : " whole") + " mode " +
                     std::to_string(int(mode)));
        gif::AnimationSettings s;
        s.optimize = optimize;
        s.palette = mode;
        // Passing optimize as merged expects repeats to stay separate frames when it is off.
        expect_plays_as_given(c.anim, encode(c.anim, s), optimize);
      }
    }
  }
}

TEST(AnimationWriter, OptimizeCutsFramesAndMerges) {
  const Anim corner = make(64, 48, 6, [](int k, int x, int y) {
    if (x >= 56 && y >= 40) return kFew[(k + x + y) % 6];
    return kFew[(x / 8 + y / 8) % 4];
  });
  const auto c = gif_test::composite(encode(corner));
  ASSERT_EQ(c.images.size(), 6u);
  // Starts at 1, since the first image has no earlier screen to be cut against.
  for (size_t i = 1; i < c.images.size(); ++i) {
    EXPECT_GE(c.images[i].left, 56);
    EXPECT_GE(c.images[i].top, 40);
    EXPECT_EQ(c.images[i].dispose, gif::Disposal::Keep);
  }
  gif::AnimationSettings whole;
  whole.optimize = false;
  // Beyond the first image, a whole frame codes 64 x 48 = 3072 pixels where the changing corner
  // has 64, hence less than half the size.
  EXPECT_LT(encode(corner).size() * 2, encode(corner, whole).size());

  Anim same = make(20, 20, 4, [](int k, int x, int) { return kFew[(k / 2 + x) % 3]; });
  same.delays = {10, 25, 40, 5};
  const auto m = gif_test::composite(encode(same));
  // Frames 0 and 1 are alike, as are 2 and 3: 10 + 25 = 35 ms and 40 + 5 = 45 ms round up to 4 and
  // 5 hundredths.
  ASSERT_EQ(m.delays, (std::vector<uint16_t>{4, 5}));
}

TEST(AnimationWriter, TurningTransparentClearsOnlyWhereNeeded) {
  // Frame 1 removes a dot from an opaque frame 0: frame 0 is disposed with 2 over the dot.
  const Anim a = make(16, 16, 2, [](int k, int x, int y) {
    if (k == 1 && x == 5 && y == 6) return 0u;
    return kFew[(x + y) % 2];
  });
  const auto c = gif_test::composite(encode(a));
  ASSERT_EQ(c.images.size(), 2u);
  // Drawing a transparent pixel leaves the canvas as it was, so image 1 cannot erase the dot; the
  // disposal of image 0 has to do it before image 1 is drawn.
  EXPECT_EQ(c.images[0].dispose, gif::Disposal::Background);
  EXPECT_EQ(c.images[1].dispose, gif::Disposal::Keep);
  expect_plays_as_given(a, encode(a), true);
}

TEST(AnimationWriter, ManyColoursAreQuantisedClosely) {
  const Anim a = make(64, 64, 3, [](int k, int x, int y) {
    // Red and green alone tell every pixel apart, so a frame has 4096 colours and no table of 256
    // can hold them. Closeness is measured instead of equality.
    return rgb(uint32_t(x * 4), uint32_t(y * 4), uint32_t((x + y + k * 3) % 256));
  });
  for (auto mode : {gif::PaletteMode::Auto, gif::PaletteMode::Global, gif::PaletteMode::Local}) {
    gif::AnimationSettings s;
    s.palette = mode;
    const auto c = gif_test::composite(encode(a, s));
    ASSERT_EQ(c.error, "");
    ASSERT_EQ(c.frames.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
      const auto want = screen_of(a.frames[k]);
      double err = 0;
      for (size_t i = 0; i < want.size(); ++i) {
        for (int sh : {0, 8, 16}) {
          const double d = double((want[i] >> sh) & 0xFF) - double((c.frames[k][i] >> sh) & 0xFF);
          err += d * d;
        }
        // No input pixel is transparent, so none may come back transparent; the error sum leaves
        // alpha out.
        ASSERT_EQ(c.frames[k][i] >> 24, 0xFFu);
      }
      const double psnr =
          10 * std::log10(255.0 * 255.0 / (err / static_cast<double>(want.size() * 3)));
      // 28 dB means a mean squared error of about 103, or roughly 10 levels a channel. An error of
      // 0 gives infinity, which passes.
      EXPECT_GT(psnr, 28) << "mode " << int(mode) << " frame " << k;
    }
  }
}

TEST(AnimationWriter, ColorsCapTheTable) {
  const Anim a = make(16, 16, 2, [](int k, int x, int y) { return kFew[(x + y + k) % 6]; });
  gif::AnimationSettings s;
  s.colors = 4;
  const auto c = gif_test::composite(encode(a, s));
  ASSERT_EQ(c.error, "");
  for (const auto& img : c.images) {
    if (img.palette) {
      // 12 bytes are four RGB triplets. Images that use the global table carry no palette and are
      // passed over.
      EXPECT_LE(img.palette->size(), 12u);
    }
  }
}

TEST(AnimationWriter, LoopBlock) {
  const Anim a = make(2, 2, 2, [](int k, int x, int) { return kFew[k + x]; });
  const struct {
    // Counts every showing, with 0 for endless, while the decoder reports repeats after the first:
    // 5 plays read back as 4, and a single play needs no block.
    uint32_t plays;
    int16_t loops;  // gif::Decoder's reading: -1 for ever, 0 no block
  } cases[] = {{0, -1}, {1, 0}, {2, 1}, {5, 4}};
  for (const auto& c : cases) {
    gif::AnimationSettings s;
    s.loop = c.plays;
    EXPECT_EQ(gif_test::composite(encode(a, s)).loops, c.loops) << c.plays;
  }
}

TEST(AnimationWriter, SameBytesInPiecesAndInParallel) {
  const Anim a = make(48, 40, 12, [](int k, int x, int y) {
    if (k % 4 == 3 && x < 10) return 0u;
    // Frames 7 to 11 have far more than 256 colours and the earlier ones at most six and
    // transparency, so the byte comparison covers both exact and quantised tables.
    if (k > 6) return rgb(uint32_t(x * 5 + k), uint32_t(y * 6), uint32_t(x * y % 256));
    return kFew[(x / 5 + y / 7 + (x > 30 ? k : 0)) % 6];
  });
  const Bytes whole = encode(a);

  gif::AnimationSettings s;
  s.width = a.width;
  s.height = a.height;
  gif::AnimationWriter pieces(s);
  Bytes joined;
  for (size_t i = 0; i < a.frames.size(); ++i) {
    ASSERT_TRUE(pieces.add(a.frames[i].data(), a.frames[i].size(), a.delays[i]).ok());
    // Draining after each add must not disturb what the writer remembers of earlier frames. How
    // much comes out at each step is left open; the joined bytes are what count.
    const Bytes part = pieces.take_bytes();
    joined.insert(joined.end(), part.begin(), part.end());
  }
  ASSERT_TRUE(pieces.finish().ok());
  const Bytes last = pieces.take_bytes();
  joined.insert(joined.end(), last.begin(), last.end());
  EXPECT_EQ(joined, whole);

  // Plans first, images on several threads, joined in order.
  gif::AnimationWriter planner(s);
  std::vector<gif::ImagePlan> plans;
  for (size_t i = 0; i < a.frames.size(); ++i)
    ASSERT_TRUE(planner.plan(a.frames[i].data(), a.frames[i].size(), a.delays[i], plans).ok());
  ASSERT_TRUE(planner.plan_end(plans).ok());
  // Sized after plan_end, when the number of plans is final, and before the threads start, so the
  // vector does not move while they write.
  std::vector<Bytes> images(plans.size());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Thread t takes plans t, t + 4, t + 8 and so on. No two threads touch the same slot, so no
      // lock is needed.
      for (size_t i = size_t(t); i < plans.size(); i += 4)
        ASSERT_TRUE(gif::encode_image(plans[i], images[i]).ok());
    });
  }
  for (auto& t : threads) t.join();
  // Images may finish in any order, but they are appended in the order of their plans.
  for (const Bytes& img : images) ASSERT_TRUE(planner.append(img).ok());
  ASSERT_TRUE(planner.end().ok());
  EXPECT_EQ(planner.take_bytes(), whole);
}

// The shared colour cache changes no index: images mapped onto a table through one cache, on
// several threads at once, get what the search gives them alone. Tables with and without a
// transparent entry, with repeated colours and black; pixels transparent, black and repeated.
TEST(AnimationWriter, CachedMappingMatchesTheSearch) {
  Rng rng{12345};
  for (int round = 0; round < 6; ++round) {
    gif::ColorTable table;
    // Gives 2 to 256 entries, so the black entry at index 1 exists and the last index fits in a
    // byte.
    const size_t entries = 2 + rng.next() % 255;
    for (size_t j = 0; j < entries; ++j) {
      // Entries 3, 10, 17 and so on share one grey, so a pixel can have several equally near
      // entries and the cache must give the one the search picks.
      const uint32_t c = j == 1 ? 0 : (j % 7 == 3 ? 0x404040u : rng.next());
      table.rgb.insert(table.rgb.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
    }
    if (round % 2 == 1) table.transparent = uint8_t(entries - 1);
    gif::AnimationSettings s;
    s.width = 64;
    s.height = 48;
    const size_t n = size_t{s.width} * s.height;
    std::vector<std::vector<uint32_t>> images(8, std::vector<uint32_t>(n));
    for (auto& img : images) {
      for (uint32_t& p : img) {
        // Of the remainders by 11, 0 gives a transparent pixel and 1 opaque black. The others
        // spread 4096 values over the colour bits; the largest product, 4095 * 4099, passes 24
        // bits, but the carry falls into alpha bits that are already set.
        const uint32_t r = rng.next();
        // Few colours in some images (so the cache fills and hits), any in others.
        p = (r % 11 == 0) ? 0
                          : (r % 11 == 1 ? 0xFF000000u : (0xFF000000u | (r >> 8) % 4096 * 4099));
      }
    }
    // Made anew each round, because a remembered index means something just for the table it was
    // found in.
    gif::MapCache cache(n);
    std::vector<Bytes> cached(images.size());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (size_t i = size_t(t); i < images.size(); i += 4)
          gif::map_image(images[i].data(), s.width, s.height, table, s, cached[i], &cache);
      });
    }
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < images.size(); ++i) {
      Bytes alone;
      gif::map_image(images[i].data(), s.width, s.height, table, s, alone);
      EXPECT_EQ(cached[i], alone) << "round " << round << " image " << i;
      Bytes again;
      // Runs after the threads have filled the cache from all eight images, so remembered answers
      // are checked as well as first lookups.
      gif::map_image(images[i].data(), s.width, s.height, table, s, again, &cache);
      EXPECT_EQ(again, alone) << "round " << round << " image " << i << ", warm";
    }
  }
}

TEST(AnimationWriter, Refusals) {
  gif::AnimationSettings s;
  s.width = 4;
  s.height = 4;
  gif::AnimationWriter w(s);
  // This refusal does not end the writer: the add of a full frame below still succeeds.
  EXPECT_STREQ(w.finish().text, gif::err::kNoFrames);
  Bytes px(64, 255);
  // A 4 x 4 RGBA frame takes 64 bytes, so 63 is one short.
  EXPECT_STREQ(w.add(px.data(), 63, 10).text, gif::err::kFrameSize);
  EXPECT_TRUE(w.add(px.data(), 64, 10).ok());
  EXPECT_TRUE(w.finish().ok());
  EXPECT_STREQ(w.add(px.data(), 64, 10).text, gif::err::kFinished);
  EXPECT_STREQ(w.finish().text, gif::err::kFinished);

  // The parallel form's calls out of their stage are refused and change nothing: the file
  // written around them is the serial one.
  const Bytes serial = w.take_bytes();
  gif::AnimationWriter p(s);
  std::vector<gif::ImagePlan> plans;
  EXPECT_STREQ(p.append(Bytes{1, 2}).text, gif::err::kOutOfOrder);  // before a plan
  EXPECT_STREQ(p.end().text, gif::err::kOutOfOrder);
  ASSERT_TRUE(p.plan(px.data(), 64, 10, plans).ok());
  EXPECT_STREQ(p.end().text, gif::err::kOutOfOrder);  // before plan_end
  ASSERT_TRUE(p.plan_end(plans).ok());
  // plan_end closes planning, so plan and plan_end now report finished, while append and end are
  // still open.
  EXPECT_STREQ(p.plan_end(plans).text, gif::err::kFinished);
  EXPECT_STREQ(p.plan(px.data(), 64, 10, plans).text, gif::err::kFinished);
  ASSERT_EQ(plans.size(), 1u);
  Bytes image;
  ASSERT_TRUE(gif::encode_image(plans[0], image).ok());
  ASSERT_TRUE(p.append(image).ok());
  ASSERT_TRUE(p.end().ok());
  EXPECT_STREQ(p.end().text, gif::err::kFinished);
  EXPECT_STREQ(p.append(image).text, gif::err::kFinished);
  EXPECT_EQ(p.take_bytes(), serial);
}

// Every file of the shared corpus, composited, written again from its frames and read back,
// shows the same frames. Skips without the corpus.
TEST(AnimationWriter, CorpusFramesComeBack) {
  const std::filesystem::path dir = "../shared/corpus/gifs";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no corpus at " << dir;
  size_t files = 0, original = 0, written = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto c = gif_test::composite(file);
    // Files that do not decode to the end, or have no frames, are left out of the check and the
    // totals.
    if (!c.error.empty() || c.frames.empty()) continue;
    SCOPED_TRACE(entry.path().filename().string());
    Anim a{c.width, c.height, {}, {}};
    for (size_t k = 0; k < c.frames.size(); ++k) {
      Bytes px(c.frames[k].size() * 4);
      for (size_t i = 0; i < c.frames[k].size(); ++i) {
        const uint32_t v = c.frames[k][i];
        px[i * 4] = uint8_t(v), px[i * 4 + 1] = uint8_t(v >> 8), px[i * 4 + 2] = uint8_t(v >> 16),
               px[i * 4 + 3] = uint8_t(v >> 24);
      }
      a.frames.push_back(std::move(px));
      // Hundredths become the milliseconds that add takes, so 7 goes in as 70 and is expected back
      // as 7.
      a.delays.push_back(c.delays[k] * 10.0);
    }
    const Bytes again = encode(a);
    expect_plays_as_given(a, again, true);
    if (getenv("SIZES"))
      std::printf("%-70s %6zu %6zu %zu frames\n", entry.path().filename().c_str(), file.size(),
                  again.size(), c.frames.size());
    ++files;
    original += file.size();
    written += again.size();
  }
  std::printf("corpus: %zu files, %zu bytes written, originals %zu\n", files, written, original);
}

}  // namespace
