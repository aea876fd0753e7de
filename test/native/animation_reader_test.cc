// test/native/animation_reader_test.cc: gif::AnimationReader and gif::Compositor against the
// plain reference compositor on random hand-built animations (rectangles on and off the
// screen, every disposal field, transparency, indices past the table, local tables,
// interlacing), and the reader's limits, loop count, image count and failure stages.
#include "gif/animation/animation_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "composite.h"
#include "gif/decoder.h"
#include "gif/reader.h"
#include "gif_builder.h"

namespace {

using gif_test::Bytes;
using gif_test::Gce;
using gif_test::GifBuilder;
using gif_test::Image;

std::string text(gif::Status s) { return s.ok() ? "ok" : s.text; }

size_t images_of(const Bytes& file) {
  size_t n = 0;
  EXPECT_TRUE(gif::count_images(file.data(), file.size(), &n).ok());
  return n;
}

Bytes random_animation(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const uint16_t w = static_cast<uint16_t>(1 + pick(24)), h = static_cast<uint16_t>(1 + pick(24));
  const bool global = pick(4) != 0;
  GifBuilder b;
  b.header(w, h, global ? pick(4) : -1);
  const int images = 1 + pick(8);
  for (int k = 0; k < images; ++k) {
    Gce g;
    g.disposal = pick(8);
    g.transparent = pick(2) != 0;
    g.transparent_index = static_cast<uint8_t>(pick(8));
    g.delay = static_cast<uint16_t>(pick(100));
    if (pick(5) != 0) b.gce(g);
    Image im;
    im.left = static_cast<uint16_t>(pick(w + 4));
    im.top = static_cast<uint16_t>(pick(h + 4));
    im.width = static_cast<uint16_t>(1 + pick(w + 2));
    im.height = static_cast<uint16_t>(1 + pick(h + 2));
    im.interlaced = pick(3) == 0;
    im.local_size_field = (!global || pick(3) == 0) ? pick(3) : -1;
    im.min_code_size = 3;
    im.indices.resize(size_t{im.width} * im.height);
    for (auto& v : im.indices) v = static_cast<uint8_t>(pick(8));  // up to 8 entries past a table
    b.image(im);
  }
  return b.trailer().bytes;
}

TEST(AnimationReader, CompositesAsThePlainCompositorOnRandomAnimations) {
  std::mt19937 rng(12345);
  for (int n = 0; n < 400; ++n) {
    const Bytes file = random_animation(rng);
    gif::AnimationReader reader(file, {});
    ASSERT_EQ(text(reader.open()), "ok");
    gif::Decoder images(file, {});
    ASSERT_TRUE(images.open().ok());
    gif_test::PlainCompositor plain(reader.width(), reader.height());
    for (uint32_t k = 0;; ++k) {
      bool done = false;
      ASSERT_EQ(text(reader.next(&done)), "ok") << "file " << n;
      std::optional<gif::FrameData> f;
      ASSERT_TRUE(images.read_next_frame(f).ok());
      ASSERT_EQ(done, !f);
      if (done) break;
      plain.draw(*f, f->pixels.data(), f->palette ? *f->palette : *images.global_palette(),
                 images.stored_disposal());
      ASSERT_EQ(Bytes(reader.canvas(), reader.canvas() + reader.canvas_size()), plain.canvas())
          << "file " << n << " frame " << k;
      EXPECT_EQ(reader.frame().index, k);
      EXPECT_EQ(reader.frame().delay, f->delay);
      EXPECT_EQ(reader.frame().dispose,
                gif_test::PlainCompositor::applied(*f, images.stored_disposal()));
    }
    EXPECT_EQ(images_of(file), reader.frames_read());
  }
}

TEST(AnimationReader, LimitsLoopAndFailureStages) {
  GifBuilder b;
  b.header(100, 50).netscape(7);
  for (int i = 0; i < 3; ++i) b.image({});
  const Bytes file = b.trailer().bytes;

  gif::AnimationReader small(file, {4999, 1});
  EXPECT_EQ(text(small.open()), gif::err::kScreenOverPixelLimit);
  EXPECT_EQ(small.failed_at(), gif::AnimationReader::Stage::Open);

  // The file, the canvas and one image's index, then 20000 pixel bytes and 100 more a frame.
  const uint64_t held = file.size() + 20000 + 1;
  gif::AnimationReader r(file, {5000, held + 3 * 20100, 100});
  ASSERT_EQ(text(r.open()), "ok");
  EXPECT_EQ(r.loop(), 8u);
  EXPECT_EQ(r.frame_bytes(), 20000u);
  EXPECT_EQ(r.cost(3), held + 3 * 20100);
  EXPECT_TRUE(r.fits_in_memory(3));
  EXPECT_FALSE(r.fits_in_memory(4));
  EXPECT_FALSE(r.fits_in_memory(uint64_t{1} << 62));  // no wrap in the product
  // Not even one frame at a time: refused when opened.
  gif::AnimationReader tight(file, {5000, held + 20099, 100});
  EXPECT_EQ(text(tight.open()), gif::err::kOverMemoryLimit);
  EXPECT_EQ(r.canvas_size(), 0u) << "the canvas waits for the first frame";
  EXPECT_EQ(images_of(file), 3u);

  // Cut in the second image: two images counted (the failure shows when it is read), one
  // frame composited, and the failure reported as a frame's.
  Bytes cut(file.begin(), file.end() - 12);  // the last image is 15 bytes, the trailer 1
  EXPECT_EQ(images_of(cut), 2u);
  gif::AnimationReader t(cut, {});
  ASSERT_EQ(text(t.open()), "ok");
  bool done = false;
  ASSERT_EQ(text(t.next(&done)), "ok");
  ASSERT_EQ(text(t.next(&done)), "ok");
  EXPECT_NE(text(t.next(&done)), "ok");
  EXPECT_EQ(t.failed_at(), gif::AnimationReader::Stage::Frame);
  EXPECT_EQ(t.frames_read(), 2u);

  Bytes bad = {'G', 'I', 'F', '8', '9', 'b'};
  gif::AnimationReader h(bad, {});
  EXPECT_EQ(text(h.open()), gif::err::kBadHeader);
  EXPECT_EQ(images_of(bad), 0u);
}

// The survey finds what reading will hold before any of it is allocated: the largest image's
// indices (not an image over max_pixels, which is refused before its indices are made) and the
// largest rectangle disposal 3 saves, cut to the screen.
TEST(AnimationReader, SurveyOfWhatReadingHolds) {
  GifBuilder b;
  b.header(100, 50);
  Gce restore;
  restore.disposal = 3;
  b.image({0, 0, 30, 20}).gce(restore).image({90, 40, 20, 20}).image({0, 0, 80, 80});
  const Bytes file = b.trailer().bytes;
  gif::ImageSurvey s;
  ASSERT_TRUE(gif::survey_images(file.data(), file.size(), 5000, &s).ok());
  EXPECT_EQ(s.images, 3u);
  EXPECT_EQ(s.index_bytes, 600u);          // 30 x 20; 80 x 80 is over 5000 pixels
  EXPECT_EQ(s.saved_bytes, 10u * 10 * 4);  // 20 x 20 at 90,40 on a 100 x 50 screen
  ASSERT_TRUE(gif::survey_images(file.data(), file.size(), 6400, &s).ok());
  EXPECT_EQ(s.index_bytes, 6400u);

  gif::AnimationReader r(file, {5000, gif::AnimationLimits::kDefaultMemoryLimit, 0});
  ASSERT_EQ(text(r.open()), "ok");
  EXPECT_EQ(r.cost(0), file.size() + 20000 + 400 + 600);
}

}  // namespace

// Images decoded apart from the reader (decode_image_data at the offsets image_data finds, in
// reverse order, as other threads would) give next_decoded the frames next() gives, and the same
// failure where the file is cut or damaged; an image it cannot take (interlaced, or its indices
// missing) is decoded by the reader itself.
TEST(AnimationReader, ImagesDecodedApartGiveTheSameFrames) {
  std::mt19937 rng(2121);
  for (int n = 0; n < 300; ++n) {
    Bytes file = random_animation(rng);
    if (n % 3 == 1) file.resize(file.size() - 1 - rng() % (file.size() / 2));
    if (n % 3 == 2) file[13 + rng() % (file.size() - 13)] ^= static_cast<uint8_t>(1 + rng() % 255);
    gif::AnimationReader plain(file, {}), apart(file, {});
    if (!plain.open().ok()) continue;
    ASSERT_TRUE(apart.open().ok()) << "file " << n;
    std::vector<gif::ImageData> data;
    ASSERT_TRUE(apart.image_data(data).ok());
    std::vector<Bytes> indices(data.size());
    std::vector<bool> ok(data.size());
    for (size_t j = data.size(); j-- > 0;) {
      indices[j].resize(data[j].count);
      ok[j] = gif::decode_image_data(file.data(), file.size(), data[j].offset, data[j].code_size,
                                     indices[j].data(), data[j].count)
                  .ok() &&
              j % 5 != 4;  // and every fifth left to the reader
    }
    for (size_t k = 0;; ++k) {
      bool done_plain = false, done_apart = false;
      const std::string a = text(plain.next(&done_plain));
      const bool known = k < data.size();
      const std::string b = text(apart.next_decoded(known && ok[k] ? indices[k].data() : nullptr,
                                                    known ? data[k].offset : 0,
                                                    known ? data[k].count : 0, &done_apart));
      ASSERT_EQ(a, b) << "file " << n << " frame " << k;
      if (a != "ok") break;
      ASSERT_EQ(done_plain, done_apart);
      if (done_plain) break;
      ASSERT_EQ(Bytes(plain.canvas(), plain.canvas() + plain.canvas_size()),
                Bytes(apart.canvas(), apart.canvas() + apart.canvas_size()))
          << "file " << n << " frame " << k;
      EXPECT_EQ(plain.frame().dispose, apart.frame().dispose);
      EXPECT_EQ(plain.frame().interlaced, apart.frame().interlaced);
    }
  }
}
