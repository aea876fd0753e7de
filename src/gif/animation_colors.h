// gif/animation_colors.h: where the animation writer meets the quantiser (gif/quantize/):
// a table and indices for one image whose colours do not fit exactly, one image mapped onto
// a table given, and the global table of the first frames. Each throws std::bad_alloc out of
// memory, which the writer's public operations turn into err::kOutOfMemory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gif/animation_writer.h"

namespace gif {

// The width x height pixels (one 32-bit value each as in ImagePlan::pixels) quantised into at
// most settings.colors entries, the transparent one included. With reserve_clear the table
// has a transparent entry even when no pixel is transparent (for pixels left unchanged).
void quantise_image(const uint32_t* pixels, uint32_t width, uint32_t height, bool reserve_clear,
                    const AnimationSettings& settings, ColorTable& table, Bytes& indices);

// The pixels onto the nearest entries of table; transparent pixels onto its transparent
// entry, which no opaque pixel takes.
void map_image(const uint32_t* pixels, uint32_t width, uint32_t height, const ColorTable& table,
               const AnimationSettings& settings, Bytes& indices);

// The mean over the opaque pixels of the squared RGB distance to their entries of table.
double mapped_error(const uint32_t* pixels, size_t n, const ColorTable& table,
                    const Bytes& indices);

// One table for all of `frames` (whole screens), of at most settings.colors entries; with
// want_clear it has a transparent entry.
void shared_table(const std::vector<std::vector<uint32_t>>& frames, bool want_clear,
                  const AnimationSettings& settings, ColorTable& table);

}  // namespace gif
