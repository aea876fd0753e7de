// gif/animation_colors.h: where the animation writer meets the quantiser: a table for the
// opaque pixels of one image, and pixels mapped onto a table given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gif/animation_writer.h"

namespace gif {

// A table of at most `colors` entries for n opaque pixels given as RGBA bytes (alpha FF),
// and each pixel's entry in indices[0..n).
void quantise_opaque(const uint8_t* rgba, size_t n, size_t colors, const AnimationSettings& s,
                     Bytes& table, uint8_t* indices);

// Each of n opaque pixels (RGBA bytes) onto its nearest entry of table (RGB triplets; squared
// RGB distance, lowest index on ties), never onto entry `excluded` (-1 for none).
void map_opaque(const uint8_t* rgba, size_t n, const Bytes& table, int excluded, uint8_t* indices);

}  // namespace gif
