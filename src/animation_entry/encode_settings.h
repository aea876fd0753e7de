// animation_entry/encode_settings.h: the writer's settings as every writing function receives
// them from lib/animation/encode.js (prepareOptions): one Float64Array, checked and defaulted
// there; the checks here only keep the codec safe from a caller that skips them.
#pragma once

#include <cstddef>
#include <vector>

#include "binding/call.h"
#include "binding/result.h"
#include "gif/animation/animation_writer.h"

namespace animation {

// Argument i: the numbers of lib/animation/encode.js's SETTINGS, in that order (kSettings in
// encode_settings.cc gives each one's range).
binding::Result<gif::AnimationSettings> settings_arg(binding::Call& c, size_t i);
// Argument i: one or more such sets end to end, all of one screen size.
binding::Result<std::vector<gif::AnimationSettings>> settings_list_arg(binding::Call& c, size_t i);

}  // namespace animation
