// gif/animation/animation_image.h: the image step of the animation writer, one ImagePlan made
// into its blocks. A pure function of the plan, so callers may run plans on any threads and
// join the results in order (gif/animation/animation_writer.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/status.h"
#include "gif/animation/animation_plan.h"

namespace gif {

// How many of a table's len bytes to store: all of them, except that a transparent last
// entry just past a power of two is left out (its index is then one past the stored table;
// browsers draw such an index black, but the transparent index is not drawn at all, whatever
// the table), so the stored table does not double.
size_t stored_table_bytes(size_t len, std::optional<uint8_t> transparent);

// The image's blocks: graphic control extension (when it says anything), image descriptor,
// local colour table and image data. Deterministic, and safe to call on several threads at
// once. Fails only out of memory.
Status encode_image(const ImagePlan& plan, Bytes& out);

}  // namespace gif
