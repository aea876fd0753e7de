// animation_entry/encode_settings.cc: reading the writer's settings.
#include "animation_entry/encode_settings.h"

#include <cmath>
#include <string>
#include <vector>

#include "animation_entry/arguments.h"
#include "gif/animation/interframe.h"
#include "gif/lossy.h"

namespace animation {

namespace {

// The settings array, one number per field in this order (lib/animation/encode.js, SETTINGS,
// lists the same names): each field's range, whether it is a whole number, and where it goes.
// A new option is one line here and one name there.
struct SettingField {
  // Both ends belong to the range, so a flag is {0, 1, true} and a palette mode {0, 2, true}.
  double lo;
  double hi;
  bool whole;
  void (*set)(gif::AnimationSettings&, double);
};
using S = gif::AnimationSettings;
// The setters cast without checking, so each row's range must fit its target type: converting a
// double that the integer type cannot hold is undefined. Width stops at 65535 for uint16_t, while
// loop may reach 65536 and so goes through uint32_t.
constexpr SettingField kSettings[] = {
    {1, 65535, true, [](S& s, double v) { s.width = static_cast<uint16_t>(v); }},
    {1, 65535, true, [](S& s, double v) { s.height = static_cast<uint16_t>(v); }},
    {0, 65536, true, [](S& s, double v) { s.loop = static_cast<uint32_t>(v); }},
    {2, 256, true, [](S& s, double v) { s.colors = static_cast<uint16_t>(v); }},
    {0, 1, true, [](S& s, double v) { s.optimize = v != 0; }},
    // 0 auto, 1 global, 2 local
    {0, 2, true,
     [](S& s, double v) { s.palette = static_cast<gif::PaletteMode>(static_cast<int>(v)); }},
    {1, 10, true, [](S& s, double v) { s.effort = static_cast<uint8_t>(v); }},
    {0, 1, false, [](S& s, double v) { s.dither = v; }},
    {0, gif::kMaxInterframeError, true,
     [](S& s, double v) { s.interframe_error = static_cast<uint8_t>(v); }},
    {0, gif::kMaxLossy, true, [](S& s, double v) { s.lossy = static_cast<uint8_t>(v); }},
};
constexpr size_t kSettingCount = sizeof kSettings / sizeof kSettings[0];

}  // namespace

namespace {

// kSettingCount numbers, checked.
binding::Result<gif::AnimationSettings> settings_from(const double* d) {
  gif::AnimationSettings s;
  for (size_t k = 0; k < kSettingCount; ++k) {
    const SettingField& f = kSettings[k];
    // Written as a negated "in range" so that NaN, for which both comparisons are false, is
    // refused too. An effort of 2.5 lies within 1 to 10 but differs from its floor, 2, and fails;
    // a dither of 0.5 passes, its row not asking for a whole number.
    if (!(d[k] >= f.lo && d[k] <= f.hi) || (f.whole && d[k] != std::floor(d[k]))) {
      return binding::invalid_arg("Settings out of range");
    }
    f.set(s, d[k]);
  }
  return s;
}

}  // namespace

binding::Result<gif::AnimationSettings> settings_arg(binding::Call& c, size_t i) {
  if (!c.ready()) return c.init_error();
  auto v = numbers_value(c.env(), c.arg(i), "settings");
  if (!v.ok()) return v.error();
  // settings_from reads kSettingCount doubles with no length of its own, so the count must match
  // exactly before the pointer is handed over.
  if (v.value().count != kSettingCount) {
    return binding::invalid_arg("Expected " + std::to_string(kSettingCount) + " settings");
  }
  return settings_from(v.value().data);
}

binding::Result<std::vector<gif::AnimationSettings>> settings_list_arg(binding::Call& c, size_t i) {
  if (!c.ready()) return c.init_error();
  auto v = numbers_value(c.env(), c.arg(i), "settings");
  if (!v.ok()) return v.error();
  const size_t n = v.value().count;
  // Zero needs its own test, since 0 % kSettingCount is 0 and would give an empty list. With the
  // ten rows above, 20 numbers make two sets and 25 are refused.
  if (n == 0 || n % kSettingCount != 0) {
    return binding::invalid_arg("Expected settings in sets of " + std::to_string(kSettingCount));
  }
  std::vector<gif::AnimationSettings> out;
  for (size_t at = 0; at < n; at += kSettingCount) {
    auto s = settings_from(v.value().data + at);
    if (!s.ok()) return s.error();
    // Comparing with the first set is enough to make all sizes equal.
    if (!out.empty() && (s.value().width != out[0].width || s.value().height != out[0].height)) {
      return binding::invalid_arg("Expected one screen size for every set of settings");
    }
    out.push_back(s.value());
  }
  return out;
}

}  // namespace animation
