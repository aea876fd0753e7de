// gif/animation/interframe.cc: see interframe.h.
#include "gif/animation/interframe.h"

#include "color/color_set.h"

namespace gif {

namespace {

// Close pixels are kept only in runs of at least this many: a short run left to the screen
// would cut the image's LZW strings for a few bits of colour, and costs its exactness.
// (Astronaut pan at 8: runs of 4 make 2.9% fewer bytes than runs of 2, at 0.8 dB more.)
constexpr size_t kMinKeptRun = 4;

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
  const size_t min_run = kMinKeptRun;
  const uint32_t limit = uint32_t{tolerance} * tolerance;
  size_t run = 0;  // close pixels just before i
  for (size_t i = 0; i < count; ++i) {
    const uint32_t f = frame[i];
    const uint32_t s = screen[i];
    const uint32_t dr = channel_difference(f, s, 0);
    const uint32_t dg = channel_difference(f, s, 8);
    const uint32_t db = channel_difference(f, s, 16);
    const bool close =
        (f >> 24) == 0xFF && (s >> 24) == 0xFF && dr * dr + dg * dg + db * db <= limit;
    if (close) {
      ++run;
      if (run == min_run) {
        for (size_t j = i + 1 - min_run; j <= i; ++j) frame[j] = screen[j];
      } else if (run > min_run) {
        frame[i] = s;
      }
    } else {
      run = 0;
    }
  }
}

}  // namespace gif
