// test/native/alloc/alloc_failure_test.cc: the codec's memory policy (base/status.h) with
// every allocation of an operation failing in turn: gif::Encoder and gif::Decoder report
// err::kOutOfMemory, throw nothing, and stay usable; the encoder's stream is left exactly as
// it was, so the file finally written equals one written with no failure, and a decoder
// whose read failed reads the rest of the file (that one frame lost); gif::AnimationWriter
// keeps the error, failing every later call the same way (an image may be lost);
// gif::AnimationReader
// and the image count report err::kOutOfMemory from the step that failed (a reader that
// failed is done: the frames after a lost one could not be composited right). Its own program:
// it replaces the global operator new, which fails the Nth allocation once armed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "color/quantize/quantize.h"
#include "gif/animation/animation_reader.h"
#include "gif/animation/animation_writer.h"
#include "gif/decoder.h"
#include "gif/encoder.h"

namespace {

long g_countdown = 0;  // > 0: the allocation that brings it to 0 fails

void* allocate(std::size_t n) {
  if (g_countdown > 0 && --g_countdown == 0) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
// Callers of the non-throwing forms (std::stable_sort's buffer, say) cope with a null
// result by design: those are never failed.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Bytes = std::vector<uint8_t>;

// Runs op with its kth allocation failing, for k = 1, 2, ... until it runs with none
// failing; each failed run must report kOutOfMemory and pass `unchanged`.
template <class Op, class Check>
int fail_each_allocation(const char* what, Op&& op, Check&& unchanged) {
  for (int k = 1; k < 100000; ++k) {
    g_countdown = k;
    const gif::Status s = op();
    const bool failed = g_countdown == 0;
    g_countdown = 0;
    if (!failed) {
      EXPECT_TRUE(s.ok()) << (s.text ? s.text : "");
      return k - 1;
    }
    EXPECT_EQ(s.text, gif::err::kOutOfMemory) << "allocation " << k << " of " << what;
    unchanged();
  }
  ADD_FAILURE() << what << " never ran without a failure";
  return -1;
}

std::vector<gif::FrameData> frames() {
  std::mt19937 rng(9);
  std::vector<gif::FrameData> out(3);
  for (auto& f : out) {
    f.width = 24;
    f.height = 17;
  }
  out[0].kind = gif::PixelKind::Rgba;  // over 256 colours: NeuQuant
  out[0].pixels.resize(24 * 17 * 4);
  for (auto& b : out[0].pixels) b = static_cast<uint8_t>(rng());
  out[1].kind = gif::PixelKind::Rgb;  // a few colours: the exact palette
  out[1].pixels.resize(24 * 17 * 3);
  for (auto& b : out[1].pixels) b = static_cast<uint8_t>(rng() % 3 * 100);
  out[1].interlaced = true;
  out[2].kind = gif::PixelKind::Indexed;  // with a local palette
  out[2].pixels.resize(24 * 17);
  for (auto& b : out[2].pixels) b = static_cast<uint8_t>(rng() % 5);
  out[2].palette = Bytes(15, 200);
  out[2].transparent = 1;
  return out;
}

TEST(AllocationFailure, EncoderStaysAsItWasAndWritesTheSameFile) {
  const Bytes global = {1, 2, 3, 4, 5, 6};
  gif::Encoder reference;
  ASSERT_TRUE(reference.begin(24, 17, global.data(), global.size()).ok());
  ASSERT_TRUE(reference.loop(0).ok());
  for (const auto& f : frames()) ASSERT_TRUE(reference.add_frame(f).ok());
  ASSERT_TRUE(reference.finish().ok());

  gif::Encoder enc;
  int points = fail_each_allocation(
      "begin", [&] { return enc.begin(24, 17, global.data(), global.size()); }, [&] {});
  EXPECT_GT(points, 0);
  Bytes before = enc.bytes();
  auto same = [&] { EXPECT_EQ(enc.bytes(), before); };
  EXPECT_GT(fail_each_allocation(
                "loop", [&] { return enc.loop(0); }, same),
            0);
  int frame_points = 0;
  for (const auto& f : frames()) {
    before = enc.bytes();
    frame_points += fail_each_allocation(
        "add_frame", [&] { return enc.add_frame(f); }, same);
  }
  EXPECT_GT(frame_points, 10);
  before = enc.bytes();
  Bytes copy;
  EXPECT_GT(fail_each_allocation(
                "copy_finished", [&] { return enc.copy_finished(copy); }, same),
            0);
  fail_each_allocation(
      "finish", [&] { return enc.finish(); }, same);
  EXPECT_EQ(enc.bytes(), reference.bytes());
  EXPECT_EQ(copy.size() + 0, reference.bytes().size());
}

TEST(AllocationFailure, DecoderReportsAndCarriesOn) {
  const Bytes global = {1, 2, 3, 4, 5, 6};
  gif::Encoder enc;
  ASSERT_TRUE(enc.begin(24, 17, global.data(), global.size()).ok());
  for (const auto& f : frames()) ASSERT_TRUE(enc.add_frame(f).ok());
  ASSERT_TRUE(enc.finish().ok());
  const Bytes file = enc.bytes();

  for (const auto output : {gif::ColorOutput::IndexedPixels, gif::ColorOutput::Rgba}) {
    gif::DecodeSettings settings;
    settings.color_output = output;
    // Opening fails at each allocation in turn; a fresh decoder opens each time.
    fail_each_allocation(
        "open",
        [&] {
          gif::Decoder d(file.data(), file.size(), settings);
          return d.open();
        },
        [] {});
    // Reading the whole file fails at each allocation in turn; after the failed step the
    // decoder goes on: it reads what is left of the file, one frame fewer at most, and ends.
    int points = 0;
    for (int k = 1; k < 100000; ++k) {
      gif::Decoder d(file.data(), file.size(), settings);
      ASSERT_TRUE(d.open().ok());
      std::optional<gif::FrameData> frame;
      int read = 0;
      gif::Status s;
      g_countdown = k;
      while ((s = d.read_next_frame(frame)).ok() && frame) ++read;
      const bool failed = g_countdown == 0;
      g_countdown = 0;
      if (!failed) {
        EXPECT_TRUE(s.ok());
        EXPECT_EQ(read, 3);
        break;
      }
      ++points;
      ASSERT_EQ(s.text, gif::err::kOutOfMemory) << k;
      int after = 0;
      while ((s = d.read_next_frame(frame)).ok() && frame) ++after;
      EXPECT_TRUE(s.ok()) << k << ": " << s.text;
      EXPECT_GE(read + after, 2) << k;
      EXPECT_LE(read + after, 2) << k;
    }
    EXPECT_GT(points, 3);
  }
}

TEST(AllocationFailure, AnimationReaderReportsFromTheStepThatFailed) {
  const Bytes global = {1, 2, 3, 4, 5, 6};
  gif::Encoder enc;
  ASSERT_TRUE(enc.begin(24, 17, global.data(), global.size()).ok());
  auto images = frames();
  images[1].dispose = gif::Disposal::Previous;  // the saved copy is made too
  for (const auto& f : images) ASSERT_TRUE(enc.add_frame(f).ok());
  ASSERT_TRUE(enc.finish().ok());
  const Bytes file = enc.bytes();
  int points = 0;
  for (int k = 1; k < 100000; ++k) {
    gif::AnimationReader r(file, {});
    g_countdown = k;
    gif::Status s = r.open();
    bool done = false;
    while (s.ok() && !done) s = r.next(&done);
    const bool failed = g_countdown == 0;
    g_countdown = 0;
    if (!failed) {
      EXPECT_TRUE(s.ok());
      EXPECT_EQ(r.frames_read(), 3u);
      break;
    }
    ++points;
    ASSERT_EQ(s.text, gif::err::kOutOfMemory) << k;
  }
  EXPECT_GT(points, 3);
  // Counting reports running out of memory rather than a short count.
  points = 0;
  for (int k = 1; k < 100000; ++k) {
    size_t n = 0;
    g_countdown = k;
    const gif::Status s = gif::count_images(file.data(), file.size(), &n);
    const bool failed = g_countdown == 0;
    g_countdown = 0;
    if (!failed) {
      EXPECT_TRUE(s.ok());
      EXPECT_EQ(n, 3u);
      break;
    }
    ++points;
    EXPECT_EQ(s.text, gif::err::kOutOfMemory) << k;
  }
  EXPECT_GT(points, 0);
}

// The effort quantiser: quantize, apply_palette and the shared histogram report
// kOutOfMemory with nothing half made, and then give what a run with no failure gives.
TEST(AllocationFailure, Quantizer) {
  std::mt19937 rng(4);
  Bytes px(40 * 30 * 4);
  for (auto& b : px) b = static_cast<uint8_t>(rng());
  for (size_t i = 3; i < px.size(); i += 40) px[i] = 0;  // some transparent pixels
  gif::QuantizeSettings settings;
  settings.colors = 64;
  settings.dither = {1.0f, gif::DitherKind::Diffusion};
  gif::Quantized want, got;
  ASSERT_TRUE(gif::quantize(px.data(), 40, 30, settings, want).ok());
  EXPECT_GT(fail_each_allocation(
                "quantize", [&] { return gif::quantize(px.data(), 40, 30, settings, got); },
                [&] { EXPECT_TRUE(got.indices.empty() && got.palette.rgb.empty()); }),
            3);
  EXPECT_EQ(got.palette.rgb, want.palette.rgb);
  EXPECT_EQ(got.indices, want.indices);

  Bytes idx;
  // A table the thread's search does not hold: a failure while its tables are made leaves the
  // search to be made again, and the next call gives what a call with no failure gives.
  {
    gif::Palette other = want.palette;
    std::reverse(other.rgb.begin(), other.rgb.end());
    Bytes ref;
    ASSERT_TRUE(gif::apply_palette(px.data(), 40, 30, other, {}, ref).ok());
    for (int k = 1; k < 6; ++k) {
      // Each round the search holds `other`: the failure comes as want's tables are made.
      ASSERT_TRUE(gif::apply_palette(px.data(), 40, 30, other, {}, idx).ok());
      g_countdown = k;
      const gif::Status s = gif::apply_palette(px.data(), 40, 30, want.palette, {}, idx);
      const bool failed = g_countdown == 0;
      g_countdown = 0;
      if (failed) {
        EXPECT_EQ(s.text, gif::err::kOutOfMemory);
      }
      ASSERT_TRUE(gif::apply_palette(px.data(), 40, 30, other, {}, idx).ok());
      EXPECT_EQ(idx, ref) << "after allocation " << k << " failed";
    }
  }
  for (const auto kind : {gif::DitherKind::Diffusion, gif::DitherKind::Ordered}) {
    const gif::DitherSettings d{1.0f, kind};
    Bytes ref;
    ASSERT_TRUE(gif::apply_palette(px.data(), 40, 30, want.palette, d, ref).ok());
    EXPECT_GT(fail_each_allocation(
                  "apply_palette",
                  [&] { return gif::apply_palette(px.data(), 40, 30, want.palette, d, idx); },
                  [&] { EXPECT_TRUE(idx.empty()); }),
              1);  // (the thread's nearest-entry search made for `ref` is kept: no tables made)
    EXPECT_EQ(idx, ref);
  }

  // A failed add leaves the histogram as it was: adding again gives the palette of one add.
  gif::Palette one, p;
  {
    gif::ColorHistogram h;
    ASSERT_TRUE(h.add(px.data(), 1200).ok());
    ASSERT_TRUE(h.build(64, 4, one).ok());
  }
  gif::ColorHistogram h;
  EXPECT_GT(fail_each_allocation(
                "ColorHistogram::add", [&] { return h.add(px.data(), 1200); }, [] {}),
            0);
  EXPECT_GT(fail_each_allocation(
                "ColorHistogram::build", [&] { return h.build(64, 4, p); },
                [&] { EXPECT_TRUE(p.rgb.empty()); }),
            2);
  EXPECT_EQ(p.rgb, one.rgb);
}

// Frames of the animation writer's paths: a few colours, then over 256 (quantised into a local
// table, then onto the global one), then a frame that turns pixels transparent.
TEST(AllocationFailure, AnimationWriterKeepsItsError) {
  gif::AnimationSettings s;
  s.width = 20;
  s.height = 16;
  std::mt19937 rng(4);
  std::vector<Bytes> frames(4, Bytes(20 * 16 * 4, 255));
  for (size_t i = 0; i < frames[0].size(); i += 4) frames[0][i] = static_cast<uint8_t>(rng() % 3);
  for (auto* f : {&frames[1], &frames[2]}) {
    for (size_t i = 0; i < f->size(); i += 4) {
      for (int c = 0; c < 3; ++c) (*f)[i + static_cast<size_t>(c)] = static_cast<uint8_t>(rng());
    }
  }
  for (size_t i = 0; i < frames[3].size(); i += 8) frames[3][i + 3] = 0;

  int points = 0;
  for (int k = 1; k < 100000; ++k, ++points) {
    gif::AnimationWriter w(s);
    std::vector<gif::Status> got;
    got.reserve(frames.size() + 2);
    g_countdown = k;
    for (const Bytes& f : frames) got.push_back(w.add(f.data(), f.size(), 50));
    got.push_back(w.finish());
    const bool failed = g_countdown == 0;
    g_countdown = 0;
    got.push_back(w.finish());  // with nothing failing
    if (!failed) {
      for (size_t i = 0; i + 1 < got.size(); ++i) EXPECT_TRUE(got[i].ok()) << i;
      EXPECT_STREQ(got.back().text, gif::err::kFinished);
      break;
    }
    size_t first = 0;
    while (first < got.size() && got[first].ok()) ++first;
    ASSERT_LT(first, got.size() - 1) << "allocation " << k;
    for (size_t i = first; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, gif::err::kOutOfMemory) << "allocation " << k << ", call " << i;
    }
  }
  EXPECT_GT(points, 20);
}

}  // namespace
