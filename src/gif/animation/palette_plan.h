// gif/animation/palette_plan.h: the global colour table planned over a whole animation, for a
// writer whose caller knows every frame before the first (encodeSync, encode, the command's
// encode and optimize). One table holds every frame's colours when they fit; when they do not,
// the colours of the frames whose local tables would cost the most, as many frames as fit, so
// that only the rest need tables of their own. Knows nothing of JS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gif/animation/animation_plan.h"

namespace gif {

// frames[k]: settings.width x settings.height x 4 RGBA bytes, alpha below kOpaqueAlpha
// transparent. The planned table (with a transparent entry when frames may want one; the
// entries ordered so that as many frames as fit draw only from the first 2^b - 1, for each code
// size b, and so need the fewest bits, the most used first within that), or null when
// some frame has more colours than a table holds (it will be quantised: the writer's own rule for
// such animations applies) or the palette mode is Local. Throws std::bad_alloc.
std::shared_ptr<const ColorTable> plan_palette(const std::vector<const uint8_t*>& frames,
                                               const AnimationSettings& settings);

// A caller's table of `len` bytes of RGB triplets (at most 256 colours, len a multiple of 3):
// those colours in that order, and a transparent entry after them while the table has room
// (settings.colors). Throws std::bad_alloc.
std::shared_ptr<const ColorTable> given_palette(const uint8_t* rgb, size_t len,
                                                const AnimationSettings& settings);

}  // namespace gif
