// animation_entry/encode_settings.cc: reading the writer's settings.
#include "animation_entry/encode_settings.h"

#include "animation_entry/arguments.h"
#include "gif/animation/interframe.h"

namespace animation {

binding::Result<gif::AnimationSettings> settings_arg(binding::Call& c, size_t i) {
  if (!c.ready()) return c.init_error();
  auto v = numbers_value(c.env(), c.arg(i), "settings");
  if (!v.ok()) return v.error();
  const double* d = v.value().data;
  if (v.value().count != 9) return binding::invalid_arg("Expected 9 settings");
  if (!whole(d[0], 1, 65535) || !whole(d[1], 1, 65535) || !whole(d[2], 0, 65536) ||
      !whole(d[3], 2, 256) || !whole(d[4], 0, 1) || !whole(d[5], 0, 2) || !whole(d[6], 1, 10) ||
      !(d[7] >= 0 && d[7] <= 1) || !whole(d[8], 0, gif::kMaxInterframeError)) {
    return binding::invalid_arg("Settings out of range");
  }
  gif::AnimationSettings s;
  s.width = static_cast<uint16_t>(d[0]);
  s.height = static_cast<uint16_t>(d[1]);
  s.loop = static_cast<uint32_t>(d[2]);
  s.colors = static_cast<uint16_t>(d[3]);
  s.optimize = d[4] != 0;
  s.palette = static_cast<gif::PaletteMode>(static_cast<int>(d[5]));
  s.effort = static_cast<uint8_t>(d[6]);
  s.dither = d[7];
  s.interframe_error = static_cast<uint8_t>(d[8]);
  return s;
}

}  // namespace animation
