// test/native/decoder_test.cc: reading hand-built GIF streams through gif::Decoder: the
// outcome of creation and of each frame call (header, truncation, limits, unknown blocks,
// end-code check, hostile sizes), the file values, the frame fields, pixel order and RGBA.
#include "gif/decoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gif_builder.h"

namespace {

using gif_test::Bytes;
using gif_test::Gce;
using gif_test::GifBuilder;
using gif_test::Image;
using gif_test::LzwOptions;
using gif_test::table_of;

// Takes the settings by value, so it can add a colour output to a prepared set, such as the
// end-code check, without changing the original.
gif::DecodeSettings with_output(gif::ColorOutput out, gif::DecodeSettings s = {}) {
  s.color_output = out;
  return s;
}
const gif::DecodeSettings kRgba = with_output(gif::ColorOutput::Rgba);

// Makes success and failure comparable as plain strings in the expected lists.
std::string text(gif::Status s) { return s.ok() ? "ok" : s.text; }

// Creates a decoder and makes one call per letter of `calls` ('r' read_next_frame, 'i'
// next_frame_info): "frame", "null" or the error text of each step.
std::vector<std::string> run(const Bytes& file, const gif::DecodeSettings& s,
                             const std::string& calls) {
  auto dec = std::make_unique<gif::Decoder>(file, s);
  // The first entry is the outcome of open(), so a full run has one entry more than there are
  // letters in calls.
  std::vector<std::string> out{text(dec->open())};
  // After a failed creation no frame call is made, and the list holds just that one error.
  if (out[0] != "ok") return out;
  for (char c : calls) {
    std::optional<gif::FrameData> f;
    const gif::Status st = c == 'i' ? dec->next_frame_info(f) : dec->read_next_frame(f);
    // The status is tested before the frame, so an error is reported as such whatever f holds. The
    // loop goes on after it, which lets cases state what the following call returns.
    out.push_back(!st.ok() ? st.text : f ? "frame" : "null");
  }
  return out;
}

// The bytes in between land after the first image's data, where only a later frame call reaches
// them. The same bytes before the first image would be met by open() instead.
Bytes two_images(const Bytes& between = {}, gif_test::Image second = {}) {
  GifBuilder g;
  g.header(4, 4).image({}).raw(between).image(second).trailer();
  return g.bytes;
}

// Works on its own copy, so one good file can serve many cuts. Keep must not exceed the size,
// since resize would then pad with zeros instead of cutting.
Bytes cut(Bytes b, size_t keep) {
  b.resize(keep);
  return b;
}

// Image data whose LZW stream holds `pixels` zeros and then the end code, in sub-blocks.
Bytes data_for(size_t pixels, int min = 2, LzwOptions opt = {}, size_t block = 255) {
  return gif_test::sub_blocks(gif_test::lzw_encode(Bytes(pixels, 0), min, opt), block);
}

// One row of the outcome table. The want list starts with the result of creation and continues
// with one entry per letter of calls, unless creation fails.
struct OutcomeCase {
  const char* name;
  Bytes file;
  gif::DecodeSettings settings;
  const char* calls;
  std::vector<std::string> want;
};

// Builds the whole table on each call. Image holds only a pointer to hand-made data, so such data
// has to live at least until the file bytes have been built.
std::vector<OutcomeCase> outcome_cases() {
  using gif::err::kBadHeader;
  using gif::err::kControlLength;
  using gif::err::kEof;
  using gif::err::kInvalidCode;
  using gif::err::kMemoryLimit;
  using gif::err::kMinCodeSize;
  using gif::err::kNoColorTable;
  using gif::err::kNoEndCode;
  using gif::err::kOutOfBounds;
  using gif::err::kTooLarge;
  using gif::err::kTruncated;
  using gif::err::kUnknownBlock;
  std::vector<OutcomeCase> v;
  const Bytes good = two_images();
  // Starts from the defaults and lets the lambda change one switch, so each named set below
  // differs from the defaults in just that point.
  auto settings = [](auto f) {
    gif::DecodeSettings s;
    f(s);
    return s;
  };
  const auto allow = settings([](auto& s) { s.allow_unknown_blocks = true; });
  const auto end_check = settings([](auto& s) { s.check_lzw_end_code = true; });
  const auto consistent = settings([](auto& s) { s.check_frame_consistency = true; });
  // Puts a memory limit on top of other settings; limit(3, allow) keeps unknown blocks allowed.
  auto limit = [&](uint64_t n, gif::DecodeSettings s = {}) {
    s.memory_limit = n;
    return s;
  };

  // Header and truncation.
  v.push_back({"empty input", {}, {}, "", {kEof}});
  // Four bytes are fewer than the six of the signature, so this counts as the end of the file and
  // not as a bad header.
  v.push_back({"cut inside the signature", cut(good, 4), {}, "", {kEof}});
  v.push_back(
      {"GIF89b", GifBuilder().header(4, 4, 1, 0, "GIF89b").trailer().bytes, {}, "", {kBadHeader}});
  v.push_back({"PNG signature", {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0}, {}, "", {kBadHeader}});
  // Creation does not stop after the screen descriptor but reads on to the first image or the
  // trailer, so a file that ends here already fails in open().
  v.push_back(
      {"cut after the screen descriptor", GifBuilder().header(4, 4, -1).bytes, {}, "", {kEof}});
  // The signature takes 6 bytes and the screen descriptor 7. Five more reach into the 12-byte
  // table of 4 entries.
  v.push_back({"cut inside the global table", cut(good, 13 + 5), {}, "", {kEof}});
  v.push_back({"header, screen and trailer only: null for ever",
               GifBuilder().header(4, 4).trailer().bytes,
               {},
               "rir",
               {"ok", "null", "null", "null"}});
  v.push_back({"two images then null for ever",
               good,
               {},
               "rrrr",
               {"ok", "frame", "frame", "null", "null"}});
  // Creation and the first image are unaffected; the error appears only when the second call looks
  // for the descriptor behind the lone 0x2C.
  v.push_back({"cut after an image's 0x2C byte",
               GifBuilder().header(4, 4).image({}).raw({0x2C}).bytes,
               {},
               "rr",
               {"ok", "frame", kEof}});
  // The last byte is the trailer. Both images still read, and the third call finds neither another
  // block nor the end mark.
  v.push_back(
      {"no trailer", cut(good, good.size() - 1), {}, "rrr", {"ok", "frame", "frame", kEof}});
  {
    Bytes mid = GifBuilder().header(4, 4).image({0, 0, 40, 40}).bytes;
    // The builder added no trailer here, so dropping three bytes removes the block terminator and
    // reaches back into the image data.
    v.push_back(
        {"cut in the middle of the image data", cut(mid, mid.size() - 3), {}, "r", {"ok", kEof}});
    // Frame information is returned before the image data is touched. The second call has to pass
    // over that data to find the next image, and only then meets the cut.
    v.push_back({"settings still come back when the data is cut",
                 cut(mid, mid.size() - 3),
                 {},
                 "ii",
                 {"ok", "frame", kEof}});
  }
  {
    Bytes after = good;
    // If these were read, 0x21 0x42 would be an extension with an unknown label and give an error,
    // so the null results show that reading stopped at the trailer.
    for (uint8_t b : {uint8_t{0x21}, uint8_t{0x42}, uint8_t{0xFF}, uint8_t{0x2C}, uint8_t{0x01}})
      after.push_back(b);
    v.push_back({"bytes after the trailer are never read",
                 after,
                 {},
                 "rrrr",
                 {"ok", "frame", "frame", "null", "null"}});
  }

  // Memory limit on extensions: the NETSCAPE2.0 block collects 1 + 11 + 3 = 15 bytes.
  const Bytes looped = GifBuilder().header(4, 4).netscape(0).image({}).trailer().bytes;
  // The limit is inclusive, as the pair 14 and 15 shows. The block stands before the first image,
  // so exceeding the limit fails creation itself.
  v.push_back({"NETSCAPE block over a limit of 14", looped, limit(14), "", {kMemoryLimit}});
  v.push_back({"NETSCAPE block at a limit of 15", looped, limit(15), "r", {"ok", "frame"}});
  // This block sits between two images, so a limit that is too small shows up at the second frame
  // call and leaves creation alone.
  const Bytes commented =
      GifBuilder().header(4, 4).image({}).comment(std::string(100, 'c')).image({}).trailer().bytes;
  v.push_back({"comment of 1 + 100 bytes at a limit of 101",
               commented,
               limit(101),
               "rrr",
               {"ok", "frame", "frame", "null"}});
  v.push_back({"comment of 1 + 100 bytes over a limit of 100",
               commented,
               limit(100),
               "rr",
               {"ok", "frame", kMemoryLimit}});

  // Unknown blocks and labels.
  const Bytes stray = two_images({0x99, 0x03, 0xAA, 0xBB, 0xCC, 0x00});
  v.push_back({"stray block", stray, {}, "rr", {"ok", "frame", kUnknownBlock}});
  v.push_back({"stray block, unknown blocks allowed",
               stray,
               allow,
               "rrr",
               {"ok", "frame", "frame", "null"}});
  // The payload is three bytes and would fit an inclusive limit of 3. The expected error means
  // that more than the payload is counted, as with the comment's 1 + 100.
  v.push_back({"stray block over the memory limit",
               stray,
               limit(3, allow),
               "rr",
               {"ok", "frame", kMemoryLimit}});
  const Bytes label42 = two_images({0x21, 0x42, 0x01, 0x00, 0x00});
  v.push_back({"extension label 0x42", label42, {}, "rr", {"ok", "frame", kUnknownBlock}});
  // Allowing unknown blocks covers stray block types such as 0x99 above but not unknown extension
  // labels, so the result is the same as without the setting.
  v.push_back({"extension label 0x42, unknown blocks allowed",
               label42,
               allow,
               "rr",
               {"ok", "frame", kUnknownBlock}});
  // Placed before the first image, the label is met by open(), and no frame call follows.
  v.push_back({"extension label 0x42 in the header part",
               GifBuilder().header(4, 4).raw({0x21, 0x42, 0x00}).bytes,
               {},
               "",
               {kUnknownBlock}});

  // Graphic control extension length.
  Gce five;
  // A graphic control extension has a fixed block size of 4, so 5 must be refused with its own
  // error text and not be read as a longer block.
  five.size = 5;
  v.push_back({"graphic control of 5 bytes between images",
               two_images(GifBuilder().gce(five).bytes),
               {},
               "rr",
               {"ok", "frame", kControlLength}});
  v.push_back({"graphic control of 5 bytes in the header part",
               GifBuilder().header(4, 4).gce(five).image({}).trailer().bytes,
               {},
               "",
               {kControlLength}});

  // Minimum code size.
  for (int min : {0, 12, 255}) {
    Image im;
    im.min_code_size = min;
    // Hand-made data stands in for encoded pixels. It is local to the loop body, which is enough
    // because the file is built before the iteration ends.
    const Bytes data = {1, 0, 0};
    im.raw_data = &data;
    v.push_back({min == 0    ? "minimum code size 0"
                 : min == 12 ? "minimum code size 12"
                             : "minimum code size 255",
                 two_images({}, im),
                 {},
                 "rr",
                 {"ok", "frame", kMinCodeSize}});
  }
  for (int min : {1, 11}) {
    Image im;
    im.min_code_size = min;
    v.push_back({min == 1 ? "minimum code size 1" : "minimum code size 11",
                 two_images({}, im),
                 {},
                 "rrr",
                 {"ok", "frame", "frame", "null"}});
  }

  // Data that ends early, bad codes.
  {
    // Only 32 of the 64 pixels are encoded, yet the sub-blocks are properly closed. The result is
    // therefore a truncated image and not an end of file, and the next image can still be read.
    static const Bytes half = data_for(8 * 4, 2, {true, false, true, 0}, 255);
    Image im{0, 0, 8, 8};
    im.raw_data = &half;
    const Bytes f = GifBuilder().header(8, 8).image(im).image({}).trailer().bytes;
    v.push_back({"sub-blocks end after half the pixels; the next image follows",
                 f,
                 {},
                 "rrr",
                 {"ok", kTruncated, "frame", "null"}});
  }
  {
    // With a minimum size of 2, codes are 3 bits wide and taken from the low end: 0x39 gives 001,
    // then 111. Code 6 would still be legal as the entry about to be made, but 7 is past it.
    static const Bytes bad = {2, 0x39, 0x00, 0};  // 1, then 7 with 6 the next free code
    Image im{0, 0, 4, 4};
    im.raw_data = &bad;
    v.push_back({"undefined LZW code",
                 GifBuilder().header(4, 4).image(im).trailer().bytes,
                 {},
                 "r",
                 {"ok", kInvalidCode}});
  }

  // Colour tables.
  {
    Image local;
    // A size field of n means 2^(n+1) entries, so 1 gives 4. The image without any table fails on
    // its own, and the next one reads with its local table.
    local.local_size_field = 1;
    const Bytes f = GifBuilder().header(4, 4, -1).image({}).image(local).trailer().bytes;
    v.push_back({"no colour table, then an image with a local one",
                 f,
                 {},
                 "rrr",
                 {"ok", kNoColorTable, "frame", "null"}});
  }

  // Memory limit on images, checked before anything is allocated or decoded.
  {
    // The image is refused for its size although its data is also far too short. Getting kTooLarge
    // and not a data error proves that the size is tested first.
    static const Bytes tiny = {2, 0x4C, 0x01, 0};  // not enough data for the image
    // As RGBA this needs 4000 * 4000 * 4 = 64000000 bytes, which is over the default limit.
    Image big{0, 0, 4000, 4000};
    big.raw_data = &tiny;
    const Bytes f = GifBuilder().header(4000, 4000).image(big).image({}).trailer().bytes;
    v.push_back({"4000 x 4000 as RGBA, then the next image",
                 f,
                 kRgba,
                 "rrr",
                 {"ok", kTooLarge, "frame", "null"}});
    Image huge{0, 0, 65535, 65535};
    huge.raw_data = &tiny;
    const Bytes h = GifBuilder().header(65535, 65535).image(huge).image({}).trailer().bytes;
    v.push_back({"65535 x 65535 as indices", h, {}, "rr", {"ok", kTooLarge, "frame"}});
    // The limit concerns pixel memory, and asking only for frame information needs none.
    v.push_back({"65535 x 65535 settings alone are fine", h, {}, "ii", {"ok", "frame", "frame"}});
    // The bytes 0x4C 0x01 do hold an end code: in 3-bit steps they read 4 (clear), 1, 5 (end). The
    // check still fails on the next call, because the refused image was passed over without being
    // decoded.
    v.push_back({"skipped data fails the end-code check",
                 f,
                 with_output(gif::ColorOutput::Rgba, end_check),
                 "rr",
                 {"ok", kTooLarge, kNoEndCode}});
  }
  {
    // 100 * 100 pixels of 4 bytes make exactly 40000, which is allowed; 39999 is not. The same
    // image as indices takes 10000 bytes and fits easily.
    Image im{0, 0, 100, 100};
    const Bytes f = GifBuilder().header(100, 100).image(im).trailer().bytes;
    v.push_back(
        {"image of exactly the limit", f, limit(40000, kRgba), "rr", {"ok", "frame", "null"}});
    v.push_back({"image one byte over the limit", f, limit(39999, kRgba), "r", {"ok", kTooLarge}});
    v.push_back({"the same image as indices", f, limit(39999), "r", {"ok", "frame"}});
  }

  // Frame consistency.
  {
    // The second image spans columns 1 to 10 on a screen whose last column is 9. Without the
    // consistency check such an image is accepted.
    const Bytes right =
        GifBuilder().header(10, 10).image({0, 0, 10, 10}).image({1, 0, 10, 10}).trailer().bytes;
    v.push_back(
        {"one pixel past the right edge", right, {}, "rrr", {"ok", "frame", "frame", "null"}});
    v.push_back({"one pixel past the right edge, checked",
                 right,
                 consistent,
                 "rr",
                 {"ok", "frame", kOutOfBounds}});
    // Row 9 plus a height of 2 gives 11, one more than the 10 rows of the screen, while the width
    // fits. This tests the vertical side alone.
    const Bytes below = GifBuilder().header(10, 10).image({0, 9, 10, 2}).trailer().bytes;
    v.push_back({"one row past the bottom, checked", below, consistent, "r", {"ok", kOutOfBounds}});
    const Bytes wide = GifBuilder().header(10, 10).image({0, 0, 11, 1}).trailer().bytes;
    v.push_back({"wider than the screen, checked", wide, consistent, "r", {"ok", kOutOfBounds}});
    // 3 + 7 and 4 + 6 are both exactly 10, so the far edges may coincide with those of the screen.
    const Bytes inside = GifBuilder().header(10, 10).image({3, 4, 7, 6}).trailer().bytes;
    v.push_back(
        {"touching both edges, checked", inside, consistent, "rr", {"ok", "frame", "null"}});
  }

  // LZW end code.
  v.push_back({"settings of one, pixels of the next, end code checked",
               good,
               end_check,
               "ir",
               {"ok", "frame", kNoEndCode}});
  v.push_back(
      {"settings of one, pixels of the next", good, {}, "irr", {"ok", "frame", "frame", "null"}});
  v.push_back(
      {"end codes present, checked", good, end_check, "rrr", {"ok", "frame", "frame", "null"}});
  {
    Image im;
    // The pixels are all present and only the final code is left out, so the default settings
    // accept the image and the check alone tells the two cases apart.
    im.lzw.end_code = false;
    const Bytes f = GifBuilder().header(4, 4).image(im).trailer().bytes;
    v.push_back({"no end code", f, {}, "rr", {"ok", "frame", "null"}});
    v.push_back({"no end code, checked", f, end_check, "r", {"ok", kNoEndCode}});
  }
  {
    // The stream is complete before the junk starts, so decoding has to stop at the end code and
    // step over the remaining sub-blocks to reach the trailer.
    Bytes junk = gif_test::lzw_encode(Bytes(16, 0), 2);
    for (int i = 0; i < 300; ++i) junk.push_back(0xFF);
    // Being static, the buffer outlives the call, and it is assigned anew each time the table is
    // built.
    static Bytes data;
    data = gif_test::sub_blocks(junk, 100);
    Image im{0, 0, 4, 4};
    im.raw_data = &data;
    const Bytes f = GifBuilder().header(4, 4).image(im).trailer().bytes;
    v.push_back({"junk after the end code, checked", f, end_check, "rr", {"ok", "frame", "null"}});
  }

  // Zero-size images read as empty frames.
  for (auto out : {gif::ColorOutput::Rgba, gif::ColorOutput::IndexedPixels}) {
    // One image lacks width and the other height, the latter interlaced so that row reordering
    // also meets zero rows. The ordinary image after them shows that their data was consumed
    // properly.
    Image w0{0, 0, 0, 5};
    Image h0{0, 0, 5, 0};
    h0.interlaced = true;
    const Bytes f = GifBuilder().header(5, 5).image(w0).image(h0).image({}).trailer().bytes;
    v.push_back({out == gif::ColorOutput::Rgba ? "zero-size images, RGBA" : "zero-size images",
                 f,
                 with_output(out),
                 "rrrr",
                 {"ok", "frame", "frame", "frame", "null"}});
  }
  return v;
}

TEST(Decoder, Outcomes) {
  for (const OutcomeCase& c : outcome_cases()) {
    SCOPED_TRACE(c.name);
    // Whole lists are compared, so a run that stops early or makes an extra step fails as well.
    // The trace adds the case name to the message.
    EXPECT_EQ(run(c.file, c.settings, c.calls), c.want);
  }
}

// --- file values ---

struct LoopCase {
  const char* name;
  Bytes file;
  // Signed and 16 bits wide, like the value the decoder reports, so large counts appear as
  // negative numbers.
  int16_t loops;
};

TEST(Decoder, Loops) {
  // Writes one loop block per count, all of them before the first image, where open() collects
  // them. An empty list gives a file with no loop block.
  auto with = [](std::initializer_list<int> counts) {
    GifBuilder g;
    g.header(4, 4);
    for (int c : counts) g.netscape(static_cast<uint16_t>(c));
    return g.image({}).trailer().bytes;
  };
  // The payload has the right length, but its first byte is 2 where a loop count needs 1, so the
  // count of 5 must be ignored.
  Bytes id2 = GifBuilder().header(4, 4).application("NETSCAPE2.0", {2, 5, 0}).image({}).bytes;
  // No block gives 0 and a stored 0 gives -1. Other counts are taken as signed 16-bit values:
  // 40000 - 65536 = -25536. A stored 65535 therefore cannot be told from looping for ever.
  const LoopCase cases[] = {
      {"no loop block", with({}), 0},
      {"count 0 is for ever", with({0}), -1},
      {"count 5", with({5}), 5},
      {"count 40000 wraps", with({40000}), -25536},
      {"count 65535 wraps to -1", with({65535}), -1},
      {"the last block wins", with({2, 15}), 15},
      {"another identifier",
       GifBuilder().header(4, 4).application("ANIMEXTS1.0", {1, 5, 0}).image({}).bytes, 0},
      {"sub-block id 2", id2, 0},
      {"a block after the first image does not count",
       GifBuilder().header(4, 4).image({}).netscape(7).image({}).trailer().bytes, 0},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    gif::Decoder d(c.file, {});
    ASSERT_TRUE(d.open().ok());
    // The value is read right after creation, with no frame call made, so blocks behind the first
    // image have not been reached.
    EXPECT_EQ(d.loops(), c.loops);
  }
}

// A background index is dropped when it lies outside the global table: with 4 entries, 3 is kept
// and 4 is not. With no global table there is nothing to compare with, and even 200 is passed on.
TEST(Decoder, BackgroundAndGlobalTable) {
  struct Case {
    const char* name;
    int gct_field;
    uint8_t bg;
    std::optional<uint8_t> want;
  };
  const Case cases[] = {
      {"4 entries, index 4", 1, 4, std::nullopt},
      {"4 entries, index 3", 1, 3, 3},
      {"no global table, index 200", -1, 200, 200},
      {"256 entries, index 255", 7, 255, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gif::Decoder d(GifBuilder().header(7, 9, c.gct_field, c.bg).trailer().bytes, {});
    ASSERT_TRUE(d.open().ok());
    EXPECT_EQ(d.bg_color(), c.want);
    EXPECT_EQ(d.width(), 7);
    EXPECT_EQ(d.height(), 9);
    if (c.gct_field < 0) {
      EXPECT_FALSE(d.global_palette());
      EXPECT_EQ(d.palette(), nullptr);
    } else {
      ASSERT_TRUE(d.global_palette());
      // Three bytes per entry and 2^(field+1) entries: field 1 gives 3 << 2 = 12 bytes, field 7
      // gives 768.
      EXPECT_EQ(d.global_palette()->size(), size_t{3} << (c.gct_field + 1));
      // Compares addresses, not contents: palette() must point at the decoder's own global table.
      EXPECT_EQ(d.palette(), &*d.global_palette());  // before the first image
    }
  }
}

// The two files differ in the version text and one header byte, neither of which may influence the
// pixels or the position.
TEST(Decoder, Gif87aReadsLikeGif89a) {
  GifBuilder a, b;
  Image im{1, 2, 5, 3};
  im.indices = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2};
  a.header(8, 8, 1, 2, "GIF87a").image(im).trailer();
  b.header(8, 8, 1, 2, "GIF89a").image(im).trailer();
  // Byte 12 is the last of the 13 bytes of signature and screen descriptor.
  b.bytes[12] = 49;  // pixel aspect ratio
  for (auto out : {gif::ColorOutput::Rgba, gif::ColorOutput::IndexedPixels}) {
    gif::Decoder da(a.bytes, with_output(out)), db(b.bytes, with_output(out));
    ASSERT_TRUE(da.open().ok());
    ASSERT_TRUE(db.open().ok());
    std::optional<gif::FrameData> fa, fb;
    ASSERT_TRUE(da.read_next_frame(fa).ok());
    ASSERT_TRUE(db.read_next_frame(fb).ok());
    EXPECT_EQ(fa->pixels, fb->pixels);
    EXPECT_EQ(fa->left, 1);
    EXPECT_EQ(fa->top, 2);
  }
}

// --- frames ---

TEST(Decoder, GraphicControlFields) {
  struct Case {
    const char* name;
    // The braces below list disposal, user input flag, transparency flag, transparent index and
    // delay, in that order.
    Gce gce;
    gif::Disposal dispose;
    std::optional<uint8_t> transparent;
  };
  // The disposals 4, 5 and 7 are reported as Any. A transparent index counts only when its flag is
  // set, so the 7 in the last row is ignored, and the delay there is the largest 16-bit value.
  const Case cases[] = {
      {"disposal 0", {0, false, false, 0, 10}, gif::Disposal::Any, std::nullopt},
      {"disposal 1", {1, false, false, 0, 10}, gif::Disposal::Keep, std::nullopt},
      {"disposal 2", {2, true, false, 0, 10}, gif::Disposal::Background, std::nullopt},
      {"disposal 3", {3, false, true, 3, 10}, gif::Disposal::Previous, 3},
      {"disposal 4 reads as 0", {4, false, false, 0, 10}, gif::Disposal::Any, std::nullopt},
      {"disposal 5 reads as 0", {5, false, false, 0, 10}, gif::Disposal::Any, std::nullopt},
      {"disposal 7 reads as 0", {7, false, false, 0, 10}, gif::Disposal::Any, std::nullopt},
      {"index byte without the flag",
       {1, false, false, 7, 65535},
       gif::Disposal::Keep,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gif::Decoder d(GifBuilder().header(4, 4).gce(c.gce).image({}).trailer().bytes, {});
    ASSERT_TRUE(d.open().ok());  // the graphic control is in the header part
    std::optional<gif::FrameData> f;
    ASSERT_TRUE(d.read_next_frame(f).ok());
    EXPECT_EQ(f->dispose, c.dispose);
    // The decoder keeps the number as stored next to the reduced enum value, so 4 remains
    // distinguishable from 0 here although both frames say Any.
    EXPECT_EQ(d.stored_disposal(), c.gce.disposal);  // what the compositor reads 4 by
    EXPECT_EQ(f->transparent, c.transparent);
    EXPECT_EQ(f->delay, c.gce.delay);
    EXPECT_EQ(f->needs_user_input, c.gce.user_input);
  }
}

// A graphic control applies to the next image only. All its fields are set to something other than
// the defaults, so any value leaking into the second frame would be noticed.
TEST(Decoder, ImageWithoutGraphicControlGetsDefaults) {
  Gce g{2, true, true, 1, 50};
  gif::Decoder d(GifBuilder().header(4, 4).gce(g).image({}).image({}).trailer().bytes, {});
  ASSERT_TRUE(d.open().ok());
  std::optional<gif::FrameData> first, second;
  ASSERT_TRUE(d.read_next_frame(first).ok());
  ASSERT_TRUE(d.read_next_frame(second).ok());
  EXPECT_EQ(first->delay, 50);
  EXPECT_EQ(second->delay, 0);
  // The default is Keep, although the stored number checked below is 0, a value that reads as Any
  // when it comes from a real graphic control.
  EXPECT_EQ(second->dispose, gif::Disposal::Keep);
  EXPECT_EQ(d.stored_disposal(), 0);
  EXPECT_FALSE(second->transparent);
  EXPECT_FALSE(second->needs_user_input);
}

// The later block replaces the earlier one as a whole instead of being merged with it. Its flags
// are off, so the transparency and user input of the first must vanish, and the comment between
// them changes nothing.
TEST(Decoder, LaterGraphicControlReplacesEarlier) {
  Gce a{2, true, true, 1, 50};
  Gce b{3, false, false, 9, 7};
  gif::Decoder d(GifBuilder().header(4, 4).gce(a).comment("x").gce(b).image({}).trailer().bytes,
                 {});
  ASSERT_TRUE(d.open().ok());
  std::optional<gif::FrameData> f;
  ASSERT_TRUE(d.read_next_frame(f).ok());
  EXPECT_EQ(f->delay, 7);
  EXPECT_EQ(f->dispose, gif::Disposal::Previous);
  EXPECT_FALSE(f->transparent);
  EXPECT_FALSE(f->needs_user_input);
}

TEST(Decoder, FrameFieldsAfterInfoAndAfterRead) {
  // Arguments are left, top, width and height. They are all different, so swapped fields would
  // show up.
  Image im{2, 3, 5, 4};
  im.interlaced = true;
  im.local_size_field = 2;
  const Bytes file = GifBuilder().header(10, 10).image(im).image(im).image({}).trailer().bytes;
  for (auto out : {gif::ColorOutput::Rgba, gif::ColorOutput::IndexedPixels}) {
    gif::Decoder d(file, with_output(out));
    ASSERT_TRUE(d.open().ok());
    // Both sizes describe the current frame, so they are zero until a frame call has been made.
    EXPECT_EQ(d.line_length(), 0u);
    EXPECT_EQ(d.buffer_size(), 0u);
    std::optional<gif::FrameData> info, read, plain;
    // Three images serve three calls: information for the first, pixels for the second, and a
    // third image that has no local table.
    ASSERT_TRUE(d.next_frame_info(info).ok());
    ASSERT_TRUE(d.read_next_frame(read).ok());
    ASSERT_TRUE(d.read_next_frame(plain).ok());
    const uint8_t bpp = out == gif::ColorOutput::Rgba ? 4 : 1;
    const auto kind =
        out == gif::ColorOutput::Rgba ? gif::PixelKind::Rgba : gif::PixelKind::Indexed;
    EXPECT_TRUE(info->pixels.empty());
    EXPECT_TRUE(info->interlaced);
    EXPECT_FALSE(read->interlaced);
    EXPECT_EQ(read->pixels.size(), 20u * bpp);
    // The information frame must agree with the decoded one in every field here, including the
    // pixel kind, even though it carries no pixels.
    for (const auto* f : {&*info, &*read}) {
      EXPECT_EQ(f->left, 2);
      EXPECT_EQ(f->top, 3);
      EXPECT_EQ(f->width, 5);
      EXPECT_EQ(f->height, 4);
      EXPECT_EQ(f->kind, kind);
      EXPECT_FALSE(f->speed);
      ASSERT_TRUE(f->palette);
      EXPECT_EQ(*f->palette, table_of(8));
    }
    EXPECT_FALSE(plain->palette);  // the global table is never copied into a frame
    // The last image is a single pixel, so both sizes equal the bytes per pixel and no longer
    // reflect the earlier 5 x 4 images.
    EXPECT_EQ(d.line_length(), 1u * bpp);
    EXPECT_EQ(d.buffer_size(), 1u * bpp);
  }
}

// A line is the width times the bytes per pixel, and the buffer is that times the height: 10 * 4 =
// 40 and 40 * 3 = 120 for RGBA.
TEST(Decoder, LineLengthAndBufferSize) {
  Image im{0, 0, 10, 3};
  gif::Decoder ix(GifBuilder().header(10, 3).image(im).trailer().bytes, {});
  gif::Decoder rgba(GifBuilder().header(10, 3).image(im).trailer().bytes, kRgba);
  std::optional<gif::FrameData> f;
  ASSERT_TRUE(ix.open().ok());
  ASSERT_TRUE(rgba.open().ok());
  ASSERT_TRUE(ix.read_next_frame(f).ok());
  ASSERT_TRUE(rgba.read_next_frame(f).ok());
  EXPECT_EQ(ix.line_length(), 10u);
  EXPECT_EQ(ix.buffer_size(), 30u);
  EXPECT_EQ(rgba.line_length(), 40u);
  EXPECT_EQ(rgba.buffer_size(), 120u);

  // 65535 * 4 * 65535 = 17179344900, modulo 2^32.
  static const Bytes tiny = {0};
  Image huge{0, 0, 65535, 65535};
  huge.raw_data = &tiny;
  gif::Decoder h(GifBuilder().header(1, 1).image(huge).trailer().bytes, kRgba);
  ASSERT_TRUE(h.open().ok());
  ASSERT_TRUE(h.next_frame_info(f).ok());
  EXPECT_EQ(h.line_length(), 262140u);
  // The buffer size is a 32-bit value and wraps: three times 2^32 is taken off, leaving
  // 4294443012. It is therefore no measure of the memory such a frame would need.
  EXPECT_EQ(h.buffer_size(), static_cast<uint32_t>(17179344900ull));
}

// Follows palette() across calls: a local table of 2 entries, then the global one of 4 for the
// image that has none of its own.
TEST(Decoder, PaletteOfTheCurrentFrame) {
  Image local;
  local.local_size_field = 0;
  gif::Decoder d(GifBuilder().header(4, 4).image(local).image({}).trailer().bytes, {});
  ASSERT_TRUE(d.open().ok());
  std::optional<gif::FrameData> f;
  ASSERT_TRUE(d.next_frame_info(f).ok());
  ASSERT_NE(d.palette(), nullptr);
  EXPECT_EQ(*d.palette(), table_of(2));
  ASSERT_TRUE(d.next_frame_info(f).ok());
  EXPECT_EQ(*d.palette(), table_of(4));
  ASSERT_TRUE(d.next_frame_info(f).ok());
  EXPECT_FALSE(f);  // end: the current frame stays the last image
  EXPECT_EQ(*d.palette(), table_of(4));
}

// Display rows of an interlaced image, worked out pass by pass: row k of the stream is
// the k-th row listed.
std::vector<uint32_t> display_rows(uint32_t h) {
  // The four passes start at rows 0, 4, 2 and 1 with steps of 8, 8, 4 and 2. For 10 rows this
  // gives 0, 8, 4, 2, 6, 1, 3, 5, 7, 9. In low images the later passes may be empty.
  std::vector<uint32_t> rows;
  for (uint32_t r = 0; r < h; r += 8) rows.push_back(r);
  for (uint32_t r = 4; r < h; r += 8) rows.push_back(r);
  for (uint32_t r = 2; r < h; r += 4) rows.push_back(r);
  for (uint32_t r = 1; r < h; r += 2) rows.push_back(r);
  return rows;
}

TEST(Decoder, InterlacedRowsComeOutInDisplayOrder) {
  {
    Image im{0, 0, 1, 10};
    im.interlaced = true;
    // Indices up to 9 need 4 bits, so a smaller minimum code size could not express them.
    im.min_code_size = 4;
    im.indices = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    gif::Decoder d(GifBuilder().header(1, 10).image(im).trailer().bytes, {});
    ASSERT_TRUE(d.open().ok());
    std::optional<gif::FrameData> f;
    ASSERT_TRUE(d.read_next_frame(f).ok());
    // Stream row 1 belongs to display row 8, stream row 2 to row 4, and stream row 5 to row 1.
    // That is why the second value is 5 and the ninth is 1.
    EXPECT_EQ(f->pixels, (Bytes{0, 5, 3, 6, 2, 7, 4, 8, 1, 9}));
  }
  // Starting at height 1 covers images in which some passes have no rows, such as the second pass
  // for heights up to 4.
  for (uint32_t h = 1; h <= 40; ++h) {
    SCOPED_TRACE("height " + std::to_string(h));
    const uint32_t w = 3;
    Image im{0, 0, static_cast<uint16_t>(w), static_cast<uint16_t>(h)};
    im.interlaced = true;
    im.min_code_size = 8;
    for (uint32_t r = 0; r < h; ++r)
      for (uint32_t x = 0; x < w; ++x) im.indices.push_back(static_cast<uint8_t>(r * 3 + x));
    const std::vector<uint32_t> rows = display_rows(h);
    for (auto out : {gif::ColorOutput::Rgba, gif::ColorOutput::IndexedPixels}) {
      // The full table of 256 entries gives every index a colour, so the RGBA comparison never
      // meets a missing entry. The largest index is 39 * 3 + 2 = 119.
      gif::Decoder d(GifBuilder().header(3, 40, 7).image(im).trailer().bytes, with_output(out));
      ASSERT_TRUE(d.open().ok());
      std::optional<gif::FrameData> f;
      ASSERT_TRUE(d.read_next_frame(f).ok());
      const size_t bpp = out == gif::ColorOutput::Rgba ? 4 : 1;
      for (uint32_t k = 0; k < h; ++k) {
        for (uint32_t x = 0; x < w; ++x) {
          const uint8_t idx = static_cast<uint8_t>(k * 3 + x);
          // Row k of the stream is looked up at its display position, so the test checks where
          // each row went and not merely that all values are present.
          const uint8_t* px = &f->pixels[(rows[k] * w + x) * bpp];
          EXPECT_EQ(px[0], idx);  // entry i of table_of is (i, 2i, 3i)
          if (bpp == 4) {
            EXPECT_EQ(px[1], static_cast<uint8_t>(2 * idx));
          }
        }
      }
    }
  }
}

TEST(Decoder, RgbaExpansion) {
  // Global table of 16 entries; a local table of 4 on the second image.
  Gce g{1, false, true, 2, 0};
  Image first{0, 0, 4, 1};
  // Eight bits let the stream carry indices beyond the colour table. Index 200 is valid as data
  // but has no colour among 16 entries.
  first.min_code_size = 8;
  first.indices = {1, 2, 15, 200};
  Image second = first;
  second.local_size_field = 1;
  second.indices = {0, 3, 4, 2};
  const Bytes file =
      GifBuilder().header(4, 1, 3).gce(g).image(first).gce(g).image(second).trailer().bytes;
  gif::Decoder d(file, kRgba);
  ASSERT_TRUE(d.open().ok());
  std::optional<gif::FrameData> a, b;
  ASSERT_TRUE(d.read_next_frame(a).ok());
  ASSERT_TRUE(d.read_next_frame(b).ok());
  // Index 2 is transparent: it keeps its colour 2, 4, 6 and only its alpha becomes 0. Index 200
  // has no entry and comes out as four zeros.
  EXPECT_EQ(a->pixels, (Bytes{1, 2, 3, 255, 2, 4, 6, 0, 15, 30, 45, 255, 0, 0, 0, 0}));
  // Index 4 has no entry in the 4-entry local table; 2 is transparent in it too.
  EXPECT_EQ(b->pixels, (Bytes{0, 0, 0, 255, 3, 6, 9, 255, 0, 0, 0, 0, 2, 4, 6, 0}));

  gif::Decoder ix(file, {});
  ASSERT_TRUE(ix.open().ok());
  ASSERT_TRUE(ix.read_next_frame(a).ok());
  // Index output neither applies transparency nor replaces values outside the table; the
  // transparent index is handed over separately.
  EXPECT_EQ(a->pixels, (Bytes{1, 2, 15, 200}));
  EXPECT_EQ(a->transparent, 2);
}

TEST(Decoder, LongRunsAndFullTables) {
  // 300 x 200 of slowly changing indices: long strings, a table that fills, with a clear
  // code each time and with none (deferred clear), in sub-blocks of odd sizes.
  Image im{0, 0, 300, 200};
  im.min_code_size = 8;
  // The value changes every 7 columns and every 5 rows and reaches at most 42 + 39 = 81, which
  // gives the encoder long repeated strings.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) im.indices.push_back(static_cast<uint8_t>((x / 7 + y / 5) % 256));
  for (bool deferred : {false, true}) {
    // With a block size of 1 each data byte has its own length byte, so codes regularly cross
    // sub-block borders. The other sizes move those borders around.
    for (size_t block : {size_t{1}, size_t{2}, size_t{3}, size_t{254}}) {
      SCOPED_TRACE(std::to_string(deferred) + " " + std::to_string(block));
      Image cur = im;
      cur.lzw.clear_when_full = !deferred;
      cur.block = block;
      gif::Decoder d(GifBuilder().header(300, 200, 7).image(cur).trailer().bytes, {});
      ASSERT_TRUE(d.open().ok());
      std::optional<gif::FrameData> f;
      ASSERT_TRUE(d.read_next_frame(f).ok());
      EXPECT_EQ(f->pixels, im.indices);
    }
  }
}

// An empty frame still reports its stored height of 5, so callers cannot conclude from one zero
// side that both are zero.
TEST(Decoder, ZeroSizeImagesAreEmptyFrames) {
  Image w0{0, 0, 0, 5};
  gif::Decoder d(GifBuilder().header(5, 5).image(w0).trailer().bytes, kRgba);
  ASSERT_TRUE(d.open().ok());
  std::optional<gif::FrameData> f;
  ASSERT_TRUE(d.read_next_frame(f).ok());
  EXPECT_TRUE(f->pixels.empty());
  EXPECT_EQ(f->width, 0);
  EXPECT_EQ(f->height, 5);
}

TEST(Decoder, RawFramesWhenDecodingIsSkipped) {
  gif::DecodeSettings s;
  // Instead of pixels the frame then holds the minimum code size followed by the compressed bytes,
  // with the sub-block lengths removed. Blocks of 5 bytes make sure there are several pieces to
  // join.
  s.skip_frame_decoding = true;
  Image im{0, 0, 6, 6};
  im.interlaced = true;
  im.block = 5;
  const Bytes file = GifBuilder().header(6, 6).image(im).image(im).trailer().bytes;
  gif::Decoder d(file, s);
  ASSERT_TRUE(d.open().ok());
  std::optional<gif::FrameData> f;
  ASSERT_TRUE(d.read_next_frame(f).ok());
  Bytes want{2};
  const Bytes zeros = gif_test::lzw_encode(Bytes(36, 0), 2);
  want.insert(want.end(), zeros.begin(), zeros.end());
  EXPECT_EQ(f->pixels, want);
  EXPECT_TRUE(f->interlaced);  // still compressed, so still in stream order

  // The limit also covers raw data and includes the leading code size byte. With one byte too
  // little both images fail, each with its own error, since the decoder moves on after the first.
  s.memory_limit = want.size() - 1;
  EXPECT_EQ(run(file, s, "rr"),
            (std::vector<std::string>{"ok", gif::err::kMemoryLimit, gif::err::kMemoryLimit}));
  s.memory_limit = want.size();
  // The end-code check does not reject raw frames, although their data is handed over without
  // being decoded.
  s.check_lzw_end_code = true;
  EXPECT_EQ(run(file, s, "rrr"), (std::vector<std::string>{"ok", "frame", "frame", "null"}));
}

// The caller's buffer is wiped between construction and open(), so the test passes only if the
// constructor took its own copy of the bytes.
TEST(Decoder, CallerBytesAreCopied) {
  Bytes file = GifBuilder().header(4, 4).image({}).trailer().bytes;
  gif::Decoder d(file, {});
  std::fill(file.begin(), file.end(), 0);
  ASSERT_TRUE(d.open().ok());
  std::optional<gif::FrameData> f;
  EXPECT_TRUE(d.read_next_frame(f).ok());
}

// Every cut of a file with extensions, tables and several images ends in "unexpected end
// of file", at creation or at some frame call, and never reads past the copy (ASan).
TEST(Decoder, EveryTruncationEndsCleanly) {
  // The image has 9 * 11 = 99 pixels, the number of indices filled in below. A minimum size of 3
  // and a local table of 8 entries cover their values 0 to 7.
  Image il{1, 1, 9, 11};
  il.interlaced = true;
  il.local_size_field = 2;
  il.min_code_size = 3;
  for (int i = 0; i < 99; ++i) il.indices.push_back(static_cast<uint8_t>(i % 8));
  il.block = 7;
  const Bytes file = GifBuilder()
                         .header(12, 12, 2, 1)
                         .netscape(3)
                         .comment("hello")
                         .gce({2, false, true, 1, 5})
                         .image(il)
                         .application("XMP DataXMP", {1, 2, 3})
                         .gce({1, false, false, 0, 5})
                         .image({0, 0, 12, 12})
                         .trailer()
                         .bytes;
  for (auto out : {gif::ColorOutput::Rgba, gif::ColorOutput::IndexedPixels}) {
    // The file has two images, so three calls reach the end. The call patterns make a cut fall
    // into data that is being decoded as well as data that is being passed over.
    for (const char* calls : {"rrr", "iii", "iri"}) {
      // The uncut file must end in null; otherwise the errors expected below would say nothing
      // about the cuts.
      EXPECT_EQ(run(file, with_output(out), calls).back(), "null");
      for (size_t keep = 0; keep < file.size(); ++keep) {
        SCOPED_TRACE(keep);
        // Only the last outcome is compared, since the step that first meets the cut depends on
        // its position. The error therefore also has to persist through the calls that follow it.
        EXPECT_EQ(run(cut(file, keep), with_output(out), calls).back(), gif::err::kEof);
      }
    }
  }
}

// Random damage to a valid file never crashes or reads outside it; errors are codec texts.
TEST(Decoder, DamagedFilesFailCleanly) {
  Image im{0, 0, 20, 20};
  // Five bits match the indices 0 to 31, and both the global table and the local one have 32
  // entries.
  im.min_code_size = 5;
  for (int i = 0; i < 400; ++i) im.indices.push_back(static_cast<uint8_t>((i * 7) % 32));
  Image il = im;
  il.interlaced = true;
  il.local_size_field = 4;
  const Bytes file = GifBuilder()
                         .header(20, 20, 4)
                         .netscape(0)
                         .gce({1, false, true, 3, 4})
                         .image(im)
                         .image(il)
                         .trailer()
                         .bytes;
  // The fixed seed makes each run test the same damaged files, so a failing round can be repeated.
  std::mt19937 rng(1234);
  for (int round = 0; round < 3000; ++round) {
    Bytes b = file;
    // Between one and four bytes are overwritten. A position may be hit twice, and a new value may
    // equal the old one, so some rounds change less.
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < flips; ++i) b[rng() % b.size()] = static_cast<uint8_t>(rng());
    gif::DecodeSettings s =
        with_output(round % 2 ? gif::ColorOutput::Rgba : gif::ColorOutput::IndexedPixels);
    // The range from 1 to 100000 lies on both sides of the 20 * 20 * 4 = 1600 bytes an undamaged
    // RGBA frame needs, so some rounds run into the limit.
    s.memory_limit = 1 + rng() % 100000;
    s.allow_unknown_blocks = rng() % 2;
    s.check_lzw_end_code = rng() % 2;
    s.check_frame_consistency = rng() % 2;
    s.skip_frame_decoding = rng() % 5 == 0;
    for (const std::string& step : run(b, s, "rrirrr")) {
      // Damage can leave a file readable, so no particular outcome is expected. The test demands
      // only that every step returns some text, and otherwise relies on the run not crashing.
      EXPECT_FALSE(step.empty());
    }
  }
}

}  // namespace
