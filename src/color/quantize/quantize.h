// color/quantize/quantize.h: the effort quantiser of the animation layer. Turns RGBA pixels
// into at most 256 palette entries and one index a pixel, with optional dithering; builds
// one palette for several frames; maps pixels to a given palette. Knows nothing of frames,
// files or JS. (NeuQuant in color/neuquant.h stays the quantiser of the Frame interface.)
//
// Alpha: GIF has one bit of it. A pixel with alpha < kOpaqueAlpha is transparent, any
// other pixel is opaque and keeps its RGB unchanged (not premultiplied). Shown over an
// unknown background, this choice keeps the largest error of a pixel as small as it can be.
// Every transparent pixel takes one palette entry of its own, black, placed last.
//
// Every function here is thread-safe and deterministic: no global mutable state, integer
// arithmetic wherever a result depends on it, so the same input gives the same output on
// any thread and any machine. Allocation failure is reported as err::kOutOfMemory, never
// thrown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/status.h"

namespace gif {

inline constexpr uint8_t kOpaqueAlpha = 128;
inline bool is_clear(uint8_t alpha) { return alpha < kOpaqueAlpha; }

inline constexpr int kMinEffort = 1;
inline constexpr int kMaxEffort = 10;
inline constexpr int kDefaultEffort = 4;
inline constexpr int kMinColors = 2;
inline constexpr int kMaxColors = 256;

enum class DitherKind : uint8_t {
  // Serpentine Floyd-Steinberg error diffusion: the best result for one image.
  Diffusion,
  // A threshold pattern fixed to the pixel position: a pixel's index depends only on its
  // colour, its position and the palette, so in an animation a pixel whose colour does not
  // change between two frames (same palette) keeps its index and unchanged areas do not
  // crawl. Needs nothing from the previous frame.
  Ordered,
};

struct DitherSettings {
  float amount = 0;  // 0 (off) .. 1 (full); values outside are clamped
  DitherKind kind = DitherKind::Diffusion;
};

struct QuantizeSettings {
  // kMinColors..kMaxColors, including the transparent entry. 1 is taken too, for a caller
  // that keeps the other entry of a two-colour table for transparency of its own.
  int colors = kMaxColors;
  int effort = kDefaultEffort;  // kMinEffort..kMaxEffort
  DitherSettings dither;
};

// A palette as GIF stores it: RGB triplets, 1..256 entries, and which entry (if any) is
// the transparent one.
struct Palette {
  std::vector<uint8_t> rgb;
  std::optional<uint8_t> transparent;
  size_t size() const { return rgb.size() / 3; }
};

struct Quantized {
  Palette palette;
  std::vector<uint8_t> indices;  // width * height, row by row from the top left
};

// Quantises the width x height RGBA image rgba[0 .. width * height * 4). When the image has
// at most settings.colors distinct colours (transparent pixels counting as one), the palette
// is exactly those colours, sorted by R, G, B (the transparent entry last), and every pixel
// gets its own colour's index whatever the dither setting. Otherwise the palette is built
// at settings.effort and pixels are mapped to it with settings.dither.
// Fails with err::kQuantizeSettings for settings outside their ranges, err::kTooLarge when
// width * height overflows, err::kOutOfMemory; `out` is then left empty.
Status quantize(const uint8_t* rgba, uint32_t width, uint32_t height,
                const QuantizeSettings& settings, Quantized& out);

// Colour counts of any number of images, for one palette shared by all of them (the global
// palette of an animation). Holds a few MiB, whatever the number of pixels added.
class ColorHistogram {
 public:
  ColorHistogram();
  ~ColorHistogram();
  ColorHistogram(ColorHistogram&&) noexcept;
  ColorHistogram& operator=(ColorHistogram&&) noexcept;

  // Counts the `pixels` RGBA pixels of rgba[0 .. pixels * 4). May be called many times;
  // the order of the calls does not change the palette built. err::kOutOfMemory on the
  // first call if the tables cannot be had.
  Status add(const uint8_t* rgba, size_t pixels);
  // A palette of at most `colors` entries for everything added so far: the exact colours
  // when there are few enough (as quantize() gives them), else built at `effort`. The
  // transparent entry is there only if a transparent pixel was added. Nothing added gives
  // one black entry. `colors` is as in QuantizeSettings, 1 included.
  Status build(int colors, int effort, Palette& out) const;

 private:
  struct Tables;
  Tables* t_ = nullptr;
};

// Maps the width x height RGBA image to palette.rgb (1..256 entries): the nearest entry by
// squared RGB distance, lowest index on ties, with the given dithering. With
// palette.transparent set, transparent pixels take that entry and no opaque pixel does (but a
// palette of that entry alone maps every pixel to it); without it alpha is ignored. A pixel
// whose colour is an entry of the palette always gets that entry (the lowest such), dithered
// or not. Fails with err::kQuantizeSettings for a palette of no whole entry or more than 256,
// or a transparent index outside it; err::kTooLarge, err::kOutOfMemory; `indices` is then
// left empty.
Status apply_palette(const uint8_t* rgba, uint32_t width, uint32_t height, const Palette& palette,
                     const DitherSettings& dither, std::vector<uint8_t>& indices);

}  // namespace gif
