// test/native/convert_test.cc: frame conversion: the exact sorted palette, alpha
// normalisation and the shared transparent entry, frame palettes with nearest-entry indices,
// indexed pass-through, size refusals, and NeuQuant for frames over 256 colours.
#include "gif/convert.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using gif::FrameData;
using gif::PixelKind;

// Hands small built frames to gif::FrameConverter and compares status, indices, palette and
// transparent index with known answers. Most tests are tables of Case rows that go through check,
// which calls run and compares the copied result. Frames too large to write out are generated,
// then tested by a rule or against a plain search. The last tests call the converter directly or
// look at refusals, to see that settings carry over, that errors have the right text and that
// converting twice gives the same indices.
FrameData frame_of(PixelKind kind, uint16_t w, uint16_t h, Bytes px) {
  FrameData f;
  f.kind = kind;
  f.width = w;
  f.height = h;
  f.pixels = std::move(px);
  return f;
}

// A copy of the converter's output that owns its bytes. When status is a failure the other fields
// stay empty.
struct Converted {
  gif::Status status;
  Bytes indices;
  std::optional<Bytes> palette;
  std::optional<uint8_t> transparent;
};

Converted run(const FrameData& f) {
  gif::FrameConverter conv;
  gif::IndexedImage img;
  Converted c;
  c.status = conv.convert(f, img);
  if (!c.status.ok()) return c;
  // Copied out before returning, because the image gives pointers and the converter is destroyed
  // at the end of this function.
  c.indices.assign(img.pixels, img.pixels + size_t{img.width} * img.height);
  // Keeps no palette apart from an empty one: the first stays nullopt, the second becomes an empty
  // Bytes.
  if (img.has_palette) c.palette = Bytes(img.palette, img.palette + img.palette_len);
  c.transparent = img.transparent;
  return c;
}

// One input with its full expected output. A nullopt palette means none is reported, while Bytes{}
// means a palette with no entries.
struct Case {
  const char* name;
  FrameData frame;
  Bytes indices;
  std::optional<Bytes> palette;
  std::optional<uint8_t> transparent;
};

// The second pixel has alpha 9, which still counts as opaque since just alpha 0 is transparent.
FrameData two_opaque() { return frame_of(PixelKind::Rgba, 2, 1, {1, 1, 1, 255, 2, 2, 2, 9}); }

// Takes the frame by value and returns it changed, so these helpers can be nested inside a table
// row.
FrameData with_transparent(FrameData f, std::optional<uint8_t> t) {
  f.transparent = t;
  return f;
}
FrameData with_palette(FrameData f, Bytes p) {
  f.palette = std::move(p);
  return f;
}

void check(const Case& c) {
  const Converted got = run(c.frame);
  // Stops here on a refusal, since the fields compared below would then be empty and add
  // misleading failures.
  ASSERT_TRUE(got.status.ok()) << c.name << ": " << got.status.text;
  EXPECT_EQ(got.indices, c.indices) << c.name;
  EXPECT_EQ(got.palette, c.palette) << c.name;
  EXPECT_EQ(got.transparent, c.transparent) << c.name;
}

TEST(Convert, ExactPalette) {
  // 1, 2, 3 sorts before 10, 20, 30, so the first pixel gets index 1 and the second index 0.
  const FrameData two = frame_of(PixelKind::Rgba, 2, 1, {10, 20, 30, 255, 1, 2, 3, 128});
  // In the ordering row, 0, 9, 1 sorts before 9, 0, 0 because red is compared first, so the pixels
  // in input order get 0, 1, 3, 2.
  const Case cases[] = {
      {"partial alpha becomes opaque; sorted by R, G, B",
       two,
       {1, 0},
       Bytes{1, 2, 3, 10, 20, 30},
       std::nullopt},
      {"hex frames are RGBA",
       frame_of(PixelKind::Hex, 2, 1, {10, 20, 30, 255, 1, 2, 3, 128}),
       {1, 0},
       Bytes{1, 2, 3, 10, 20, 30},
       std::nullopt},
      {"RGB frames",
       frame_of(PixelKind::Rgb, 3, 1, {9, 9, 9, 0, 0, 1, 9, 9, 9}),
       {1, 0, 1},
       Bytes{0, 0, 1, 9, 9, 9},
       std::nullopt},
      {"RGB frames ignore the frame's transparent index",
       with_transparent(frame_of(PixelKind::Rgb, 1, 1, {5, 6, 7}), 0),
       {0},
       Bytes{5, 6, 7},
       std::nullopt},
      {"order is R first, then G, then B",
       frame_of(PixelKind::Rgb, 4, 1, {0, 0, 9, 0, 9, 0, 9, 0, 0, 0, 9, 1}),
       {0, 1, 3, 2},
       Bytes{0, 0, 9, 0, 9, 0, 0, 9, 1, 9, 0, 0},
       std::nullopt},
      {"one colour",
       frame_of(PixelKind::Rgba, 2, 2, Bytes(16, 7)),
       {0, 0, 0, 0},
       Bytes{7, 7, 7},
       std::nullopt},
      {"empty image: empty palette",
       frame_of(PixelKind::Rgba, 0, 5, {}),
       {},
       Bytes{},
       std::nullopt},
  };
  for (const auto& c : cases) check(c);
}

// Every fully transparent pixel shares one entry, the colour of the last of them, and that
// entry is the marked transparent index whatever the frame's own transparent field says.
TEST(Convert, TransparencyWithoutFramePalette) {
  const FrameData base = frame_of(PixelKind::Rgba, 2, 1, {10, 20, 30, 255, 1, 2, 3, 0});
  // In the row with three pixels, 5, 5, 5 and 9, 9, 9 are both clear and share the entry 9, 9, 9.
  // Opaque 1, 1, 1 sorts ahead of it, which gives indices 1, 0, 1, and 5, 5, 5 is absent from the
  // palette.
  const Case cases[] = {
      {"transparent pixel marked", base, {1, 0}, Bytes{1, 2, 3, 10, 20, 30}, 0},
      {"frame's transparent index plays no part",
       with_transparent(base, 7),
       {1, 0},
       Bytes{1, 2, 3, 10, 20, 30},
       0},
      {"different transparent RGBs share the last one's entry",
       frame_of(PixelKind::Rgba, 3, 1, {5, 5, 5, 0, 1, 1, 1, 255, 9, 9, 9, 0}),
       {1, 0, 1},
       Bytes{1, 1, 1, 9, 9, 9},
       1},
      {"transparent and opaque of the same RGB are two entries, transparent first",
       frame_of(PixelKind::Rgba, 2, 1, {1, 2, 3, 255, 1, 2, 3, 0}),
       {1, 0},
       Bytes{1, 2, 3, 1, 2, 3},
       0},
      {"all transparent",
       frame_of(PixelKind::Hex, 2, 1, {4, 4, 4, 0, 8, 8, 8, 0}),
       {0, 0},
       Bytes{8, 8, 8},
       0},
      {"no alpha-0 pixel: no transparent index",
       with_transparent(two_opaque(), 3),
       {0, 1},
       Bytes{1, 1, 1, 2, 2, 2},
       std::nullopt},
  };
  for (const auto& c : cases) check(c);
}

TEST(Convert, ExactAt256AndNotAt257) {
  Bytes px;
  for (int i = 0; i < 256; ++i) {
    // Red falls from 255 to 0, so all 256 pixels differ and the palette is exactly full.
    const uint8_t v = static_cast<uint8_t>(255 - i);
    px.insert(px.end(), {v, static_cast<uint8_t>(i & 1), 0, 255});
  }
  const Converted got = run(frame_of(PixelKind::Rgba, 16, 16, px));
  ASSERT_TRUE(got.status.ok());
  ASSERT_EQ(got.palette->size(), 768u);
  for (size_t i = 0; i < 256; ++i) {
    // Sorting puts red 0 first, so pixel i, with red 255 - i, lands on entry 255 - i, and entry i
    // has red i.
    EXPECT_EQ(got.indices[i], 255 - i);
    EXPECT_EQ((*got.palette)[i * 3], i);
  }
}

TEST(Convert, NeuQuantOver256Colours) {
  Bytes px;
  // A fixed seed gives the same pixels on every run.
  std::mt19937 rng(4);
  for (int i = 0; i < 257 * 4; ++i) {
    px.insert(px.end(), {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                         static_cast<uint8_t>(rng()), 255});
  }
  const Converted got = run(frame_of(PixelKind::Rgba, 257, 4, px));
  ASSERT_TRUE(got.status.ok());
  // The palette is full at 256 entries of 3 bytes. Which colours the network picks is not checked,
  // just the sizes and that nothing is marked transparent.
  EXPECT_EQ(got.palette->size(), 768u);
  EXPECT_FALSE(got.transparent.has_value());
  EXPECT_EQ(got.indices.size(), 257u * 4);
}

// Transparent pixels in a quantised frame get an entry of their own after the network's,
// and no opaque pixel lands on it.
TEST(Convert, NeuQuantKeepsTransparencyApart) {
  Bytes px;
  std::mt19937 rng(5);
  const size_t n = 64 * 64;
  for (size_t i = 0; i < n; ++i) {
    // Pixels 0, 97, 194 and so on are clear; the rest have alpha 200 and must be treated as
    // opaque.
    const bool clear = i % 97 == 0;
    px.insert(px.end(), {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                         static_cast<uint8_t>(rng()), static_cast<uint8_t>(clear ? 0 : 200)});
  }
  // The last clear pixel: 4095 / 97 is 42 in whole numbers, and 42 * 97 = 4074. Its colour is the
  // one the shared entry must take.
  const size_t last = (n - 1) / 97 * 97;
  const Converted got = run(frame_of(PixelKind::Rgba, 64, 64, px));
  ASSERT_TRUE(got.status.ok());
  ASSERT_EQ(got.palette->size(), 768u);
  // Entries 0 to 254 are left for the network's colours, so the transparent one is 255 and starts
  // at byte 255 * 3 = 765.
  ASSERT_EQ(got.transparent, 255);
  EXPECT_EQ(Bytes(got.palette->begin() + 765, got.palette->end()),
            Bytes(px.begin() + static_cast<long>(last * 4),
                  px.begin() + static_cast<long>(last * 4 + 3)));
  // Checks both directions: each clear pixel has index 255, and no opaque one does.
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(got.indices[i] == 255, i % 97 == 0) << i;
}

TEST(Convert, FramePalette) {
  // Entries 1 and 3 are the same grey, so the rows can show that the lower index wins, and that 3
  // takes over once 1 is kept for transparent pixels.
  const Bytes pal = {0, 0, 0, 100, 100, 100, 200, 200, 200, 100, 100, 100};
  // Nearest is by squared distance: grey 160 is 40 from entry 2 and 60 from entry 1, so it gets 2.
  // Grey 50 is equally far from entries 0 and 1 and gets 0. A transparent index past the palette,
  // such as 9, is still written to the indices.
  const Case cases[] = {
      {"nearest entry",
       with_palette(
           frame_of(PixelKind::Rgba, 3, 1, {10, 0, 0, 255, 160, 160, 160, 9, 255, 255, 255, 255}),
           pal),
       {0, 2, 2},
       pal,
       std::nullopt},
      {"ties go to the lowest index",
       with_palette(frame_of(PixelKind::Rgb, 2, 1, {50, 50, 50, 100, 100, 100}), pal),
       {0, 1},
       pal,
       std::nullopt},
      {"alpha 0 without a transparent index: nearest, nothing marked",
       with_palette(frame_of(PixelKind::Rgba, 2, 1, {190, 190, 190, 0, 1, 1, 1, 255}), pal),
       {2, 0},
       pal,
       std::nullopt},
      {"alpha 0 takes the transparent index, which opaque pixels no longer get",
       with_transparent(
           with_palette(
               frame_of(PixelKind::Rgba, 3, 1, {0, 0, 0, 0, 100, 100, 100, 255, 7, 7, 7, 0}), pal),
           1),
       {1, 3, 1},
       pal,
       1},
      {"transparent index beyond the palette",
       with_transparent(
           with_palette(frame_of(PixelKind::Hex, 2, 1, {0, 0, 0, 0, 90, 90, 90, 255}), pal), 9),
       {9, 1},
       pal,
       9},
      {"transparent index set but no alpha-0 pixel: not marked, not kept back",
       with_transparent(with_palette(frame_of(PixelKind::Rgba, 1, 1, {100, 100, 100, 255}), pal),
                        1),
       {1},
       pal,
       std::nullopt},
      {"RGB never marks",
       with_transparent(with_palette(frame_of(PixelKind::Rgb, 1, 1, {0, 0, 0}), pal), 0),
       {0},
       pal,
       std::nullopt},
      {"trailing partial colour ignored",
       with_palette(frame_of(PixelKind::Rgb, 1, 1, {255, 255, 255}), Bytes{0, 0, 0, 250, 250}),
       {0},
       Bytes{0, 0, 0, 250, 250},
       std::nullopt},
      {"no whole colour: index 0",
       with_palette(frame_of(PixelKind::Rgb, 2, 1, {1, 2, 3, 4, 5, 6}), Bytes{}),
       {0, 0},
       Bytes{},
       std::nullopt},
      {"a one-colour palette stays usable when it is the transparent index",
       with_transparent(with_palette(frame_of(PixelKind::Rgba, 2, 1, {0, 0, 0, 0, 9, 9, 9, 255}),
                                     Bytes{9, 9, 9}),
                        0),
       {0, 0},
       Bytes{9, 9, 9},
       0},
  };
  for (const auto& c : cases) check(c);
}

TEST(Convert, FramePaletteOnManyColours) {
  // Far more distinct colours than the nearest-entry cache holds: every pixel is still
  // mapped to its true nearest entry.
  Bytes pal;
  // Red equals the entry number, so no two entries are the same colour.
  for (int i = 0; i < 256; ++i)
    pal.insert(pal.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                           static_cast<uint8_t>(i * 7)});
  std::mt19937 rng(8);
  const size_t n = 100 * 100;
  Bytes px(n * 3);
  for (auto& b : px) b = static_cast<uint8_t>(rng());
  const Converted got = run(with_palette(frame_of(PixelKind::Rgb, 100, 100, px), pal));
  ASSERT_TRUE(got.status.ok());
  for (size_t i = 0; i < n; ++i) {
    // Starts above the largest possible distance, 3 * 255 * 255 = 195075, so entry 0 is taken at
    // first.
    int best = 1 << 30, best_j = 0;
    for (int j = 0; j < 256; ++j) {
      int d = 0;
      for (int k = 0; k < 3; ++k) {
        const int diff = px[i * 3 + k] - pal[static_cast<size_t>(j * 3 + k)];
        d += diff * diff;
      }
      // The strict comparison keeps the lowest index on a tie, the rule the converter is held to;
      // with <= the two could disagree.
      if (d < best) {
        best = d;
        best_j = j;
      }
    }
    ASSERT_EQ(got.indices[i], best_j) << i;
  }
}

TEST(Convert, IndexedPassThrough) {
  // Indices are not checked against a palette: 200 passes with none, and 5 passes with a palette
  // of one whole colour. The fourth palette byte is kept too, and the transparent index is handed
  // on unchanged.
  const Case cases[] = {
      {"no palette",
       with_transparent(frame_of(PixelKind::Indexed, 2, 1, {3, 200}), 3),
       {3, 200},
       std::nullopt,
       3},
      {"own palette, kept as given",
       with_palette(frame_of(PixelKind::Indexed, 1, 1, {5}), Bytes{1, 2, 3, 4}),
       {5},
       Bytes{1, 2, 3, 4},
       std::nullopt},
  };
  for (const auto& c : cases) check(c);
}

TEST(Convert, SettingsAreCopied) {
  // Delay, position and size all have different values, so a mix-up between two of them would
  // show.
  FrameData f = frame_of(PixelKind::Indexed, 2, 1, {0, 1});
  f.delay = 77;
  f.left = 3;
  f.top = 4;
  f.dispose = gif::Disposal::Previous;
  f.needs_user_input = true;
  f.interlaced = true;
  gif::FrameConverter conv;
  gif::IndexedImage img;
  ASSERT_TRUE(conv.convert(f, img).ok());
  EXPECT_EQ(img.delay, 77);
  EXPECT_EQ(img.left, 3);
  EXPECT_EQ(img.top, 4);
  EXPECT_EQ(img.width, 2);
  EXPECT_EQ(img.height, 1);
  EXPECT_EQ(img.dispose, gif::Disposal::Previous);
  EXPECT_TRUE(img.needs_user_input);
  EXPECT_TRUE(img.interlaced);
}

TEST(Convert, Refusals) {
  // The short and long rows miss the needed size by one byte: 7 for 8, 5 for 4, and 8 for 9. A
  // palette of 770 bytes still has 256 whole colours, while 771 makes 257. In the last row both
  // pixels and palette are wrong, and the pixel message must win.
  const struct {
    const char* name;
    FrameData frame;
    const char* want;
  } cases[] = {
      {"RGBA short", frame_of(PixelKind::Rgba, 2, 1, Bytes(7)),
       "Too much or too little pixel data for the given width and height to create a GIF Frame"},
      {"hex long", frame_of(PixelKind::Hex, 1, 1, Bytes(5)),
       "Too much or too little pixel data for the given width and height to create a GIF Frame"},
      {"RGB without pixels", frame_of(PixelKind::Rgb, 1, 1, {}),
       "Too much or too little pixel data for the given width and height to create a GIF Frame"},
      {"indexed", frame_of(PixelKind::Indexed, 3, 3, Bytes(8)),
       "Too many or too little pixels for the given width and height to create a GIF Frame"},
      {"frame palette over 770 bytes",
       with_palette(frame_of(PixelKind::Rgba, 1, 1, Bytes(4)), Bytes(771)),
       "the image has too many colors"},
      {"size checked before the palette",
       with_palette(frame_of(PixelKind::Rgba, 1, 1, Bytes(3)), Bytes(771)),
       "Too much or too little pixel data for the given width and height to create a GIF Frame"},
  };
  for (const auto& c : cases) {
    const Converted got = run(c.frame);
    ASSERT_FALSE(got.status.ok()) << c.name;
    EXPECT_STREQ(got.status.text, c.want) << c.name;
  }
}

TEST(Convert, FrameIsNotChanged) {
  // Alpha 7 becomes opaque and alpha 0 shares an entry in the result, so a converter that
  // normalised pixels in place would alter these bytes.
  const FrameData f = frame_of(PixelKind::Rgba, 2, 1, {10, 20, 30, 7, 1, 2, 3, 0});
  const FrameData copy = f;
  gif::FrameConverter conv;
  gif::IndexedImage a, b;
  ASSERT_TRUE(conv.convert(f, a).ok());
  // Copied before the second call, which may reuse the converter's buffers and so change what
  // a.pixels points to.
  const Bytes first(a.pixels, a.pixels + 2);
  ASSERT_TRUE(conv.convert(f, b).ok());
  EXPECT_EQ(Bytes(b.pixels, b.pixels + 2), first);
  EXPECT_EQ(f.pixels, copy.pixels);
}

}  // namespace
