// gif/lossy.cc: stand-ins for lossy compression.
#include "gif/lossy.h"

#include <algorithm>
#include <cstdlib>

namespace gif {

int lossy_max_error(int level) {
  level = std::clamp(level, 0, kMaxLossy);
  return (level + 2) / 3;
}

bool near_symbols(const uint8_t* rgb, size_t colors, std::optional<uint8_t> transparent,
                  int max_error, NearSymbols& out, int most) {
  most = std::clamp(most, 1, NearSymbols::kMaxNear);
  colors = std::min<size_t>(colors, 256);
  bool any = false;
  std::fill(out.count, out.count + 256, uint8_t{0});
  if (max_error <= 0) return false;
  // Candidates of one entry, (squared distance << 8 | index), kept sorted, the nearest first.
  uint32_t best[NearSymbols::kMaxNear];
  for (size_t a = 0; a < colors; ++a) {
    if (transparent && a == *transparent) continue;
    const uint8_t* p = rgb + a * 3;
    int n = 0;
    for (size_t b = 0; b < colors; ++b) {
      if (b == a || (transparent && b == *transparent)) continue;
      const uint8_t* q = rgb + b * 3;
      const int dr = std::abs(p[0] - q[0]);
      const int dg = std::abs(p[1] - q[1]);
      const int db = std::abs(p[2] - q[2]);
      // Within max_error in each channel, and off the corners of that cube: a colour off by
      // the most in all three channels at once costs much more than it saves.
      const int d2 = dr * dr + dg * dg + db * db;
      if (dr > max_error || dg > max_error || db > max_error || 2 * d2 > 3 * max_error * max_error)
        continue;
      // An entry of the same colour stands in first (a table may repeat a colour).
      const uint32_t key =
          static_cast<uint32_t>(dr * dr + dg * dg + db * db) << 8 | static_cast<uint32_t>(b);
      if (n == most && key >= best[n - 1]) continue;
      int k = n < most ? n++ : n - 1;
      while (k > 0 && best[k - 1] > key) {
        best[k] = best[k - 1];
        --k;
      }
      best[k] = key;
    }
    out.count[a] = static_cast<uint8_t>(n);
    for (int k = 0; k < n; ++k) out.list[a][k] = static_cast<uint8_t>(best[k] & 0xFF);
    any = any || n > 0;
  }
  return any;
}

}  // namespace gif
