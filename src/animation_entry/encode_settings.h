// animation_entry/encode_settings.h: the writer's settings as every writing function receives
// them from lib/animation/encode.js (prepareOptions): one Float64Array, checked and defaulted
// there; the checks here only keep the codec safe from a caller that skips them.
#pragma once

#include <cstddef>

#include "binding/call.h"
#include "binding/result.h"
#include "gif/animation/animation_writer.h"

namespace animation {

// Argument i: [width, height, loop, colors, optimize, palette (0 auto, 1 global, 2 local),
// effort, dither, interframe error].
binding::Result<gif::AnimationSettings> settings_arg(binding::Call& c, size_t i);

}  // namespace animation
