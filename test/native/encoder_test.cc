// test/native/encoder_test.cc: gif::Encoder driven directly: byte layouts of the written
// blocks (screen descriptor, colour tables, looping extension, graphic control extension,
// image descriptor, sub-blocks), refusals that leave the stream unchanged, whole streams read
// back by the reference reader, frames with the size check, the trailer, taking bytes, and
// images compressed on other threads then appended.
#include "gif/encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gif/frame_data.h"
#include "gif/lzw_encoder.h"
#include "gif/writer.h"
#include "gif_reference.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Values wrap modulo 256, so seq(768) runs 1 to 255, then 0, and repeats; seq(15, 100) gives 100
// to 114. Neighbouring bytes always differ, so a shifted or reordered table shows up in a
// comparison.
Bytes seq(size_t n, uint8_t from = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(from + i);
  return b;
}

// from must not exceed all.size(), as the iterator would otherwise start past the end. The tests
// pass a size noted before an append, so the result is just what that append wrote.
Bytes tail(const Bytes& all, size_t from) {
  return Bytes(all.begin() + static_cast<long>(from), all.end());
}

// The image only points into px, so px must outlive it and stay unresized. Settings not assigned
// here keep their defaults, and the tests change them afterwards.
gif::IndexedImage image_of(const Bytes& px, uint16_t w, uint16_t h) {
  gif::IndexedImage img;
  img.pixels = px.data();
  img.width = w;
  img.height = h;
  return img;
}

// A field n stands for a table of 2^(n+1) entries, and only whole colours count. 7 bytes hold 2
// colours, giving field 0; 9 bytes hold 3 colours, which need 4 entries, giving field 1; 770 bytes
// hold 256 colours, giving field 7.
TEST(Encoder, ColorTableSizeField) {
  const struct {
    size_t len;
    uint8_t want;
  } cases[] = {{0, 0},   {2, 0},   {3, 0},   {6, 0},   {7, 0},   {8, 0},  {9, 1},  {12, 1},
               {15, 2},  {24, 2},  {25, 2},  {27, 3},  {48, 3},  {51, 4}, {96, 4}, {99, 5},
               {192, 5}, {195, 6}, {384, 6}, {387, 7}, {768, 7}, {770, 7}};
  for (const auto& c : cases) EXPECT_EQ(gif::color_table_size_field(c.len), c.want) << c.len;
}

// The packed byte is 0x80 for a table present, with the size field repeated in bits 4 to 6 and
// bits 0 to 2. 5 colours need 8 entries, field 2, so 0x80 | 0x20 | 0x02 = 0xA2; 256 colours give
// 0x80 | 0x70 | 0x07 = 0xF7.
TEST(Encoder, ScreenDescriptorAndGlobalTable) {
  struct Case {
    const char* name;
    Bytes palette;
    uint8_t packed;
    Bytes table;
    bool has_global;
  };
  const Bytes p15 = seq(15);
  Bytes t15 = p15;
  // 5 colours take 15 bytes, and the 8-entry table takes 24, so 9 zero bytes fill the rest.
  t15.resize(24, 0);
  Bytes t768 = seq(768);
  // The first two cases write a table yet expect has_global to be false: the flag tells whether
  // the caller gave at least one whole colour, not whether the stream holds a table.
  const Case cases[] = {
      {"no palette: two black entries", {}, 0x80, Bytes(6, 0), false},
      {"two bytes: no whole colour", {9, 9}, 0x80, Bytes(6, 0), false},
      {"one colour padded to two", {1, 2, 3}, 0x80, {1, 2, 3, 0, 0, 0}, true},
      {"6 bytes", seq(6), 0x80, seq(6), true},
      {"7 bytes: the partial colour is dropped", seq(7), 0x80, seq(6), true},
      {"15 bytes: 5 colours in 8 entries", p15, 0xA2, t15, true},
      {"768 bytes: 256 colours", seq(768), 0xF7, t768, true},
      {"770 bytes: still 256 colours", seq(770), 0xF7, t768, true},
  };
  for (const auto& c : cases) {
    gif::Encoder w;
    ASSERT_TRUE(w.begin(0x0102, 0x0304, c.palette.data(), c.palette.size()).ok()) << c.name;
    // Width and height are stored low byte first. All four of their bytes differ, so swapped bytes
    // or swapped dimensions would fail. The two zeros after the packed byte are the background
    // index and the aspect ratio.
    Bytes want = {'G', 'I', 'F', '8', '9', 'a', 0x02, 0x01, 0x04, 0x03, c.packed, 0, 0};
    want.insert(want.end(), c.table.begin(), c.table.end());
    EXPECT_EQ(w.bytes(), want) << c.name;
    EXPECT_EQ(w.has_global_palette(), c.has_global) << c.name;
  }
}

// 6 signature bytes, 7 descriptor bytes and the 6-byte table of two black entries make 19.
TEST(Encoder, SmallestStreamIsNineteenBytes) {
  gif::Encoder w;
  ASSERT_TRUE(w.begin(1, 1, nullptr, 0).ok());
  const Bytes want = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(w.bytes(), want);
}

// 771 bytes are 257 whole colours, one more than a GIF table can hold. 770 bytes still pass,
// because the last two form no whole colour.
TEST(Encoder, RefusesAPaletteOver770Bytes) {
  gif::Encoder w;
  const Bytes p = seq(771);
  gif::Status s = w.begin(1, 1, p.data(), p.size());
  ASSERT_FALSE(s.ok());
  EXPECT_STREQ(s.text, "the image has too many colors");
  // The length is checked before the signature is written, so a refused begin leaves no partial
  // header.
  EXPECT_TRUE(w.bytes().empty());
}

TEST(Encoder, LoopingExtension) {
  // The application block has 11 identifier bytes (0x0B), then a sub-block of 3 bytes: the
  // constant 1 and the 16-bit count. The loop below adds the count and the zero terminator.
  const Bytes head = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C',
                      'A',  'P',  'E',  '2', '.', '0', 3,   1};
  // The count is stored as given, low byte first, with no adjustment by one: 300 is 0x012C and
  // becomes 0x2C, 1.
  const struct {
    uint16_t count;
    Bytes stored;
  } cases[] = {{0, {0, 0}}, {5, {5, 0}}, {1, {1, 0}}, {65535, {0xFF, 0xFF}}, {300, {0x2C, 1}}};
  for (const auto& c : cases) {
    gif::Encoder w;
    ASSERT_TRUE(w.begin(1, 1, nullptr, 0).ok());
    const size_t at = w.bytes().size();
    ASSERT_TRUE(w.loop(c.count).ok());
    Bytes want = head;
    want.insert(want.end(), c.stored.begin(), c.stored.end());
    want.push_back(0);
    EXPECT_EQ(tail(w.bytes(), at), want) << c.count;
  }
}

// The extension's flags byte is disposal << 2, plus 2 for user input, plus 1 for transparency.
// Background with both flags is 8 + 2 + 1 = 0x0B; Previous with transparency is 12 + 1 = 0x0D.
TEST(Encoder, GraphicControlAndImageDescriptor) {
  struct Case {
    const char* name;
    gif::Disposal dispose;
    bool user_input;
    // Index 0 is a valid transparent colour, so absence needs its own state: the "previous" case
    // must set the flag bit even though the index byte is 0.
    std::optional<uint8_t> transparent;
    uint16_t delay;
    bool local;
    bool interlaced;
    Bytes gce;       // the 8 bytes
    uint8_t packed;  // image descriptor's packed byte
  };
  // In the descriptor's packed byte 0x80 marks a local table, 0x40 interlacing, and the low three
  // bits hold the table size field. 5 local colours give field 2, hence 0x82, or 0xC2 when
  // interlaced as well.
  const Case cases[] = {
      {"all zero, still written",
       gif::Disposal::Any,
       false,
       std::nullopt,
       0,
       false,
       false,
       {0x21, 0xF9, 4, 0, 0, 0, 0, 0},
       0x00},
      {"keep, delay 1",
       gif::Disposal::Keep,
       false,
       std::nullopt,
       1,
       false,
       false,
       {0x21, 0xF9, 4, 0x04, 1, 0, 0, 0},
       0x00},
      {"background, user input, transparent 5",
       gif::Disposal::Background,
       true,
       5,
       0x1234,
       false,
       false,
       {0x21, 0xF9, 4, 0x0B, 0x34, 0x12, 5, 0},
       0x00},
      {"previous, transparent 0",
       gif::Disposal::Previous,
       false,
       0,
       65535,
       false,
       false,
       {0x21, 0xF9, 4, 0x0D, 0xFF, 0xFF, 0, 0},
       0x00},
      {"local table of 5 colours",
       gif::Disposal::Any,
       false,
       std::nullopt,
       0,
       true,
       false,
       {0x21, 0xF9, 4, 0, 0, 0, 0, 0},
       0x82},
      {"interlaced",
       gif::Disposal::Any,
       false,
       std::nullopt,
       0,
       false,
       true,
       {0x21, 0xF9, 4, 0, 0, 0, 0, 0},
       0x40},
      {"interlaced with a local table",
       gif::Disposal::Any,
       false,
       std::nullopt,
       0,
       true,
       true,
       {0x21, 0xF9, 4, 0, 0, 0, 0, 0},
       0xC2},
  };
  // Cases without a local table rely on this one; with no palette at all add_image would refuse
  // them.
  const Bytes global = seq(6);
  const Bytes local = seq(15, 100);
  const Bytes px = {0, 1, 0, 1, 1, 0};
  for (const auto& c : cases) {
    gif::Encoder w;
    ASSERT_TRUE(w.begin(3, 2, global.data(), global.size()).ok());
    const size_t at = w.bytes().size();
    gif::IndexedImage img = image_of(px, 3, 2);
    img.dispose = c.dispose;
    img.needs_user_input = c.user_input;
    img.transparent = c.transparent;
    img.delay = c.delay;
    // The offsets lie far outside the 3 by 2 screen and are still accepted and written as given.
    // Their four bytes differ, which exposes a wrong byte order or swapped left and top.
    img.left = 0x0506;
    img.top = 0x0708;
    img.interlaced = c.interlaced;
    if (c.local) {
      img.has_palette = true;
      img.palette = local.data();
      img.palette_len = local.size();
    }
    ASSERT_TRUE(w.add_image(img).ok()) << c.name;
    const Bytes out = tail(w.bytes(), at);
    Bytes want = c.gce;
    const Bytes desc = {0x2C, 0x06, 0x05, 0x08, 0x07, 3, 0, 2, 0, c.packed};
    want.insert(want.end(), desc.begin(), desc.end());
    // This has to be an ASSERT: the next check builds an iterator range of want.size() bytes,
    // which would overrun a shorter output.
    ASSERT_GE(out.size(), want.size()) << c.name;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(want.size())), want) << c.name;
    if (c.local) {
      Bytes table = local;
      table.resize(24, 0);
      // The extension's 8 bytes and the descriptor's 10 put the table at offset 18; its 8 entries
      // take 24 bytes and end at 42.
      EXPECT_EQ(Bytes(out.begin() + 18, out.begin() + 42), table) << c.name;
      EXPECT_EQ(out[42], 2) << c.name;  // minimum code size follows the table
    } else {
      // With no local table the code size comes right after the descriptor. It is 2 although the
      // indices 0 and 1 fit in one bit, since 2 is the lowest value used.
      EXPECT_EQ(out[18], 2) << c.name;
    }
  }
}

// The size is the number of bits the largest index needs, but at least 2: 3 gives 2, 4 gives 3,
// 128 gives 8. No pixels at all also give 2.
TEST(Encoder, MinimumCodeSize) {
  const struct {
    Bytes px;
    int want;
  } cases[] = {{{}, 2},     {{0}, 2},   {{1, 0}, 2}, {{3}, 2},         {{4}, 3},
               {{7, 1}, 3}, {{8}, 4},   {{15}, 4},   {{16}, 5},        {{63}, 6},
               {{64}, 7},   {{127}, 7}, {{128}, 8},  {{0, 0, 255}, 8}, {{200, 1}, 8}};
  for (const auto& c : cases) {
    EXPECT_EQ(gif::min_code_size_for(c.px.data(), c.px.size()), c.want);
    gif::Encoder w;
    // The first case makes a screen and an image of width 0. Both must be accepted, and the image
    // must read back with no indices.
    ASSERT_TRUE(w.begin(static_cast<uint16_t>(c.px.size()), 1, nullptr, 0).ok());
    gif::IndexedImage img = image_of(c.px, static_cast<uint16_t>(c.px.size()), 1);
    // The palette has 256 colours in every case, so the expected sizes can only come from the
    // pixels and not from the table.
    const Bytes pal = seq(768);
    img.has_palette = true;
    img.palette = pal.data();
    img.palette_len = pal.size();
    ASSERT_TRUE(w.add_image(img).ok());
    const auto g = gifref::parse(w.bytes());
    ASSERT_TRUE(g.ok) << g.error;
    EXPECT_EQ(g.images.at(0).min_code_size, c.want);
    EXPECT_EQ(g.images[0].indices, c.px);
  }
  // The largest index decides even far into a long image.
  Bytes long_px(100000, 1);
  long_px[99999] = 9;
  EXPECT_EQ(gif::min_code_size_for(long_px.data(), long_px.size()), 4);
}

// A code stream of exactly 255 bytes fills one sub-block; 256 bytes spill one byte into a
// second. The pixel counts giving those sizes are searched for, then the blocks checked.
TEST(Encoder, SubBlocksAt255And256Bytes) {
  // The fixed seed gives the same pixels on each run, so the search below finds the same counts.
  std::mt19937 rng(11);
  Bytes all(600);
  for (auto& b : all) b = static_cast<uint8_t>(rng() & 0xFF);
  // Every prefix of all starts with this 255, so add_image picks code size 8 for whatever n is
  // tried, matching lzw.begin(8). Without it a short prefix of small values could get a smaller
  // size and a different code stream.
  all[0] = 255;  // code size 8
  for (size_t target : {255, 256}) {
    bool found = false;
    // Codes here are at least 9 bits wide, so one more pixel can lengthen the stream by two bytes
    // and skip a target. The found check after the loop keeps that from passing unnoticed.
    for (size_t n = 1; n <= all.size() && !found; ++n) {
      gif::LzwEncoder lzw;
      lzw.begin(8);
      lzw.add(all.data(), n);
      lzw.finish();
      if (lzw.size() != target) continue;
      found = true;
      const Bytes code(lzw.data(), lzw.data() + lzw.size());
      const Bytes px(all.begin(), all.begin() + static_cast<long>(n));
      gif::Encoder w;
      const Bytes pal = seq(768);
      ASSERT_TRUE(w.begin(static_cast<uint16_t>(n), 1, pal.data(), pal.size()).ok());
      const size_t at = w.bytes().size();
      ASSERT_TRUE(w.add_image(image_of(px, static_cast<uint16_t>(n), 1)).ok());
      const Bytes out = tail(w.bytes(), at + 18);  // after the extension and descriptor
      // The first byte is the minimum code size, the second the length of a full sub-block.
      Bytes want = {8, 0xFF};
      want.insert(want.end(), code.begin(), code.begin() + 255);
      // At 256 bytes the last one gets a sub-block of length 1. At exactly 255 only the terminator
      // follows.
      if (target == 256) {
        want.push_back(1);
        want.push_back(code[255]);
      }
      want.push_back(0);
      EXPECT_EQ(out, want) << target;
    }
    EXPECT_TRUE(found) << "no pixel count gives a " << target << "-byte stream";
  }
}

TEST(Encoder, RefusalsLeaveTheStreamUnchanged) {
  const Bytes px = {0, 1};
  struct Case {
    const char* name;
    bool global;
    Bytes local;  // empty with use_local false: no local table
    bool use_local;
    const char* want;
  };
  // In the last case a local palette is given but too long, so the size error is expected rather
  // than the missing palette one.
  const Case cases[] = {
      {"no palette anywhere",
       false,
       {},
       false,
       "the GIF format requires a color palette but none was given"},
      {"local palette of 771 bytes", true, seq(771), true, "the image has too many colors"},
      {"771 bytes without global", false, seq(771), true, "the image has too many colors"},
  };
  for (const auto& c : cases) {
    gif::Encoder w;
    // With no palette begin still writes two black entries, but they don't count as a global
    // palette, so an image without a local one is refused.
    const Bytes g = c.global ? seq(6) : Bytes{};
    ASSERT_TRUE(w.begin(2, 1, g.data(), g.size()).ok());
    ASSERT_TRUE(w.loop(0).ok());
    const Bytes before = w.bytes();
    gif::IndexedImage img = image_of(px, 2, 1);
    img.has_palette = c.use_local;
    img.palette = c.local.data();
    img.palette_len = c.local.size();
    gif::Status s = w.add_image(img);
    ASSERT_FALSE(s.ok()) << c.name;
    EXPECT_STREQ(s.text, c.want) << c.name;
    EXPECT_EQ(w.bytes(), before) << c.name;
  }
}

// has_palette alone decides that a local table exists. With length 0 the image is not refused for
// lacking a palette; it gets two black entries and packed byte 0x80.
TEST(Encoder, EmptyLocalPaletteIsATwoEntryTable) {
  gif::Encoder w;
  ASSERT_TRUE(w.begin(1, 1, nullptr, 0).ok());
  const Bytes px = {0};
  gif::IndexedImage img = image_of(px, 1, 1);
  img.has_palette = true;
  ASSERT_TRUE(w.add_image(img).ok());
  const auto g = gifref::parse(w.bytes());
  ASSERT_TRUE(g.ok) << g.error;
  EXPECT_EQ(g.images.at(0).packed, 0x80);
  EXPECT_EQ(g.images[0].local_table, Bytes(6, 0));
}

// The passes take rows 0, 8, 16..., then 4, 12..., then 2, 6..., then the odd rows; height 5 is
// stored as 0, 4, 2, 1, 3. Low heights leave later passes empty, and 17 gives the first pass a
// third row.
TEST(Encoder, InterlacedRowsInFourPassOrder) {
  for (uint16_t h = 1; h <= 17; ++h) {
    const uint16_t width = 3;
    // Pixel values are y * 3 + x, at most 50, so each is unique and a misplaced row can't go
    // unseen.
    Bytes px(size_t{width} * h);
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < width; ++x) px[y * width + x] = static_cast<uint8_t>(y * 3 + x);
    gif::Encoder w;
    const Bytes pal = seq(768);
    ASSERT_TRUE(w.begin(width, h, pal.data(), pal.size()).ok());
    gif::IndexedImage img = image_of(px, width, h);
    img.interlaced = true;
    ASSERT_TRUE(w.add_image(img).ok());
    const auto g = gifref::parse(w.bytes());
    ASSERT_TRUE(g.ok) << g.error;
    EXPECT_EQ(g.images.at(0).packed & 0x40, 0x40);
    EXPECT_EQ(gifref::deinterlace(g.images[0].indices, width, h), px) << "height " << h;
  }
}

TEST(Encoder, WholeStreamReadsBack) {
  std::mt19937 rng(3);
  gif::Encoder w;
  const Bytes global = seq(12);
  ASSERT_TRUE(w.begin(40, 30, global.data(), global.size()).ok());
  ASSERT_TRUE(w.loop(3).ok());
  std::vector<Bytes> frames;
  for (int f = 0; f < 4; ++f) {
    Bytes px(40 * 30);
    // Frame 0 uses the 4-colour global table, so its indices stay below 4; the others stay below
    // the 200 colours of the local table.
    const uint32_t colors = f == 0 ? 4 : 200;
    for (auto& b : px) b = static_cast<uint8_t>(rng() % colors);
    frames.push_back(px);
  }
  const Bytes local = seq(600);
  for (int f = 0; f < 4; ++f) {
    gif::IndexedImage img = image_of(frames[static_cast<size_t>(f)], 40, 30);
    img.delay = static_cast<uint16_t>(f * 10);
    if (f > 0) {
      img.has_palette = true;
      img.palette = local.data();
      img.palette_len = local.size();
    }
    ASSERT_TRUE(w.add_image(img).ok());
  }
  const auto g = gifref::parse(w.bytes());
  ASSERT_TRUE(g.ok) << g.error;
  EXPECT_EQ(g.width, 40);
  EXPECT_EQ(g.height, 30);
  EXPECT_EQ(g.global_table, global);
  EXPECT_EQ(g.loops, std::vector<int>{3});
  ASSERT_EQ(g.images.size(), 4u);
  for (size_t f = 0; f < 4; ++f) {
    EXPECT_EQ(g.images[f].indices, frames[f]) << f;
    EXPECT_EQ(g.images[f].delay, f * 10) << f;
    // 200 local colours need 256 entries, field 7, so the packed byte is 0x80 | 7 = 0x87.
    EXPECT_EQ(g.images[f].packed, f == 0 ? 0x00 : 0x87) << f;
  }
}

// A frame of another size is refused before anything is written; one of the screen's size
// is converted and written as its indexed image would be.
TEST(Encoder, AddFrameChecksTheSizeThenConverts) {
  const Bytes global = seq(12);
  gif::Encoder w;
  ASSERT_TRUE(w.begin(4, 2, global.data(), global.size()).ok());
  const Bytes before = w.bytes();
  // 2 by 4 has the same 8 pixels as the 4 by 2 screen, so comparing pixel counts would not be
  // enough; 4 by 3 differs in height only, and 0 by 0 is empty.
  for (auto [fw, fh] : {std::pair<uint16_t, uint16_t>{2, 4}, {4, 3}, {0, 0}}) {
    gif::FrameData f;
    f.kind = gif::PixelKind::Indexed;
    f.width = fw;
    f.height = fh;
    // The pixel count fits the frame's own size, so the screen size check is the only reason left
    // to refuse it.
    f.pixels.assign(size_t{fw} * fh, 1);
    gif::Status s = w.add_frame(f);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.text, gif::err::kFrameDimensions);
    EXPECT_EQ(w.bytes(), before);
  }
  gif::FrameData f;
  f.kind = gif::PixelKind::Indexed;
  f.width = 4;
  f.height = 2;
  f.pixels = {0, 1, 2, 3, 3, 2, 1, 0};
  f.delay = 7;
  f.transparent = 2;
  ASSERT_TRUE(w.add_frame(f).ok());

  gif::Encoder direct;
  ASSERT_TRUE(direct.begin(4, 2, global.data(), global.size()).ok());
  gif::IndexedImage img = image_of(f.pixels, 4, 2);
  // The delay and transparent index must be carried over too, or the two streams would differ in
  // their graphic control extension.
  img.settings() = f.settings();
  ASSERT_TRUE(direct.add_image(img).ok());
  EXPECT_EQ(w.bytes(), direct.bytes());

  f.pixels.pop_back();  // the pixel count no longer matches: the converter refuses it
  const Bytes now = w.bytes();
  // The frame still claims 4 by 2 and passes the screen size check; its 7 pixels instead of 8 are
  // caught in the conversion.
  gif::Status s = w.add_frame(f);
  EXPECT_EQ(s.text, gif::err::kIndexedSize);
  EXPECT_EQ(w.bytes(), now);
}

// copy_finished adds the trailer without changing the encoder; finish adds it for good and
// refuses every later append; take_bytes hands over what is there and keeps nothing.
TEST(Encoder, TrailerAndTakingBytes) {
  const Bytes px = {0, 1};
  const Bytes global = seq(6);
  gif::Encoder w;
  ASSERT_TRUE(w.begin(2, 1, global.data(), global.size()).ok());
  ASSERT_TRUE(w.add_image(image_of(px, 2, 1)).ok());
  const Bytes written = w.bytes();
  Bytes copy;
  ASSERT_TRUE(w.copy_finished(copy).ok());
  Bytes want = written;
  want.push_back(0x3B);
  EXPECT_EQ(copy, want);
  EXPECT_EQ(w.bytes(), written);
  ASSERT_TRUE(gifref::parse(copy).ok);

  // Taking bytes midway empties the buffer but keeps the encoder's state: the next add_image needs
  // no new begin and still has the global palette. The pieces must be joined in the order taken.
  Bytes taken = w.take_bytes();
  EXPECT_EQ(taken, written);
  EXPECT_TRUE(w.bytes().empty());
  ASSERT_TRUE(w.add_image(image_of(px, 2, 1)).ok());
  ASSERT_TRUE(w.finish().ok());
  EXPECT_TRUE(w.finished());
  const Bytes rest = w.take_bytes();
  taken.insert(taken.end(), rest.begin(), rest.end());
  EXPECT_EQ(taken.back(), 0x3B);
  const auto g = gifref::parse(taken);
  ASSERT_TRUE(g.ok) << g.error;
  // One image comes from each piece, which shows that the join is seamless.
  EXPECT_EQ(g.images.size(), 2u);

  EXPECT_EQ(w.add_image(image_of(px, 2, 1)).text, gif::err::kFinished);
  EXPECT_EQ(w.loop(0).text, gif::err::kFinished);
  EXPECT_EQ(w.finish().text, gif::err::kFinished);
  // The buffer was emptied after finish, so any byte written by the three refused calls would show
  // here.
  EXPECT_TRUE(w.bytes().empty());
}

// Images compressed on several threads at once, then appended in order, give the stream
// that add_image writes on one thread.
TEST(Encoder, CompressedOnOtherThreadsThenAppended) {
  std::mt19937 rng(5);
  const uint16_t width = 37, height = 23;
  const Bytes global = seq(768);
  std::vector<Bytes> frames(12);
  for (size_t f = 0; f < frames.size(); ++f) {
    frames[f].resize(size_t{width} * height);
    // The colour count runs 2, 4, 8 up to 256 and then starts again, so the frames cover minimum
    // code sizes 2 to 8.
    const uint32_t colors = 2u << (f % 8);
    for (auto& b : frames[f]) b = static_cast<uint8_t>(rng() % colors);
  }
  // Each call builds a new image pointing into frames, so threads share only pixels they read.
  // frames must not change while they run.
  auto image = [&](size_t f) {
    gif::IndexedImage img = image_of(frames[f], width, height);
    img.interlaced = f % 3 == 0;
    img.delay = static_cast<uint16_t>(f);
    return img;
  };

  gif::Encoder serial;
  ASSERT_TRUE(serial.begin(width, height, global.data(), global.size()).ok());
  for (size_t f = 0; f < frames.size(); ++f) ASSERT_TRUE(serial.add_image(image(f)).ok());

  // The slots all exist before any thread starts, and thread t writes only slots t, t + 4 and t +
  // 8, so no lock is needed. Growing the vector from the threads would move slots in use by
  // others.
  std::vector<Bytes> data(frames.size());
  std::vector<std::thread> pool;
  for (size_t t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    pool.emplace_back([&, t] {
      for (size_t f = t; f < frames.size(); f += 4)
        EXPECT_TRUE(gif::compress_image(image(f), data[f]).ok());
    });
  }
  // All threads must be joined before data is read below.
  for (auto& th : pool) th.join();
  gif::Encoder parallel;
  ASSERT_TRUE(parallel.begin(width, height, global.data(), global.size()).ok());
  for (size_t f = 0; f < frames.size(); ++f) {
    ASSERT_FALSE(data[f].empty());
    // The head supplies the delay and the interlaced flag for the written blocks; row order and
    // minimum code size, which depend on the pixels, must already be settled in the compressed
    // data.
    gif::IndexedImage head = image(f);
    head.pixels = nullptr;  // not read
    ASSERT_TRUE(parallel.add_compressed(head, data[f].data(), data[f].size()).ok());
  }
  EXPECT_EQ(parallel.bytes(), serial.bytes());

  // Precompressed images go through the same palette rule: neither this encoder nor image(0) has
  // one, so valid data is refused.
  gif::Encoder no_global;
  ASSERT_TRUE(no_global.begin(width, height, nullptr, 0).ok());
  EXPECT_EQ(no_global.add_compressed(image(0), data[0].data(), data[0].size()).text,
            gif::err::kNoPalette);
}

}  // namespace
