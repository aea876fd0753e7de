// animation_entry/encode_settings.h: the writer's settings as every writing function receives
// them from lib/animation/encode.js (prepareOptions): one Float64Array, checked and defaulted
// there; the checks here only keep the codec safe from a caller that skips them.
#pragma once

#include <cstddef>

#include "binding/call.h"
#include "binding/result.h"
#include "gif/animation/animation_writer.h"

namespace animation {

// Argument i: the numbers of lib/animation/encode.js's SETTINGS, in that order (kSettings in
// encode_settings.cc gives each one's range).
binding::Result<gif::AnimationSettings> settings_arg(binding::Call& c, size_t i);

}  // namespace animation
