// gif/animation/interframe.cc: see interframe.h.
#include "gif/animation/interframe.h"

#include "color/color_set.h"

namespace gif {

namespace {

// |a - b| of one 8-bit channel at `shift`.
inline uint32_t channel_difference(uint32_t a, uint32_t b, int shift) {
  const int32_t x = static_cast<int32_t>((a >> shift) & 0xFF);
  const int32_t y = static_cast<int32_t>((b >> shift) & 0xFF);
  const int32_t d = x - y;
  return static_cast<uint32_t>(d < 0 ? -d : d);
}

}  // namespace

void keep_screen_within(uint32_t* frame, const uint32_t* screen, size_t count, uint8_t tolerance) {
  if (tolerance == 0) return;
  // Branch-free, so that the loop vectorises: both opaque (a transparent pixel is 0, an opaque
  // one has alpha FF) and every channel within the tolerance.
  for (size_t i = 0; i < count; ++i) {
    const uint32_t f = frame[i];
    const uint32_t s = screen[i];
    uint32_t d = channel_difference(f, s, kRedShift);
    const uint32_t dg = channel_difference(f, s, kGreenShift);
    const uint32_t db = channel_difference(f, s, kBlueShift);
    d = d > dg ? d : dg;
    d = d > db ? d : db;
    const uint32_t keep = static_cast<uint32_t>((f & kOpaque) == kOpaque) &
                          static_cast<uint32_t>((s & kOpaque) == kOpaque) &
                          static_cast<uint32_t>(d <= tolerance);
    const uint32_t mask = 0u - keep;
    frame[i] = (s & mask) | (f & ~mask);
  }
}

}  // namespace gif
