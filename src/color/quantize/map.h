// color/quantize/map.h: pixels to the indices of a given palette, plain or dithered; the one
// mapping loop behind quantize() and apply_palette(). Owns nothing between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "color/color_set.h"
#include "color/quantize/quantize.h"

namespace gif::quant {

// The exact-colour key (color/color_set.h) of an RGBA pixel as the quantiser reads it.
inline uint32_t exact_key(const uint8_t* px) {
  return is_clear(px[3]) ? ColorSet::kClear : pack_rgb(px[0], px[1], px[2]);
}

// Maps the width x height RGBA image to palette (checked by the caller: 1..256 entries,
// transparent index inside) into out[0 .. width * height).
void map_image(const uint8_t* rgba, uint32_t width, uint32_t height, const Palette& palette,
               const DitherSettings& dither, uint8_t* out);

}  // namespace gif::quant
