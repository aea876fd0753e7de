// animation_entry/encode_settings.cc: reading the writer's settings.
#include "animation_entry/encode_settings.h"

#include <cmath>

namespace animation {

binding::Result<gif::AnimationSettings> settings_arg(binding::Call& c, size_t i) {
  if (!c.ready()) return c.init_error();
  auto view = binding::typed_array(c.env(), c.arg(i), napi_float64_array);
  if (!view) return binding::invalid_arg("Expected a Float64Array of settings");
  const double* d = static_cast<const double*>(view->data);
  if (view->length != 8) return binding::invalid_arg("Expected 8 settings");
  auto in = [](double x, double lo, double hi) { return x >= lo && x <= hi && x == std::floor(x); };
  if (!in(d[0], 1, 65535) || !in(d[1], 1, 65535) || !in(d[2], 0, 65536) || !in(d[3], 2, 256) ||
      !in(d[4], 0, 1) || !in(d[5], 0, 2) || !in(d[6], 1, 10) || !(d[7] >= 0 && d[7] <= 1)) {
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
  return s;
}

}  // namespace animation
