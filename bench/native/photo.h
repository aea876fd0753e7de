// bench/native/photo.h: the deterministic photo-like RGBA test image shared by the
// native benchmarks (bench/photo.js draws the same picture for the JS benchmarks):
// smooth gradients, shaded discs, a fine texture and per-channel noise.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// Builds each pixel from a gradient, replaces it with a disc's colour where one covers it, then
// adds texture and noise. Positions are fractions of w and h, so the layout scales with the size
// and discs become ellipses when w and h differ.
inline std::vector<uint8_t> photo_like(int w, int h) {
  struct Disc {
    double cx, cy, r, col[3];
  };
  const Disc discs[] = {{0.30, 0.40, 0.22, {220, 60, 40}},
                        {0.70, 0.62, 0.18, {40, 170, 90}},
                        {0.55, 0.25, 0.10, {250, 220, 120}}};
  std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  uint32_t s = 0x12345678u;
  auto rnd = [&s] {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    // Dividing by 2^32 gives a value from 0 up to, but not including, 1.
    return s / 4294967296.0;
  };
  size_t o = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
      double c[3] = {90 + 120 * v + 30 * std::sin(6.1 * u + 2.3 * v),
                     140 + 60 * std::sin(3.7 * u - 1.9 * v + 0.7) - 40 * v,
                     200 - 150 * v + 25 * std::sin(9.3 * u * v + 1.1)};
      for (const Disc& d : discs) {
        const double dx = u - d.cx, dy = v - d.cy, q = (dx * dx + dy * dy) / (d.r * d.r);
        if (q < 1) {
          // q is 0 at the centre and nears 1 at the rim, so shade falls from 1 towards 0.4: a red
          // of 220 fades to about 88. Where discs overlap, the later one wins.
          const double shade = 1 - 0.6 * q;
          for (int k = 0; k < 3; ++k) c[k] = d.col[k] * shade;
        }
      }
      const double t = 18 * std::sin(41 * u + 17 * v) * std::sin(23 * v - 11 * u);
      // The texture t is shared by the three channels, while each draws its own noise of -12 to
      // 12. Changing the draw order changes the picture.
      for (int k = 0; k < 3; ++k) {
        const double n = (rnd() - 0.5) * 24;
        px[o++] = static_cast<uint8_t>(std::clamp(std::round(c[k] + t + n), 0.0, 255.0));
      }
      px[o++] = 255;
    }
  }
  return px;
}
