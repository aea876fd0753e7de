// color/quantize/map.cc: the mapping loop. The search works at 4 fractional bits so that
// diffused error keeps its fractions. Each pixel's first guess is its left neighbour's
// entry, which the search accepts without a scan in smooth areas. A pixel whose colour is
// exactly an entry takes it before any dithering, and then passes on no error.
#include "color/quantize/map.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "color/quantize/nearest.h"
#include "color/quantize/palette_build.h"

namespace gif::quant {

namespace {

constexpr int kF = kFracBits;
constexpr int32_t kTop = 255 << kF;

// Bayer's 8 x 8 threshold matrix, 0..63.
constexpr std::array<std::array<uint8_t, 8>, 8> bayer8() {
  std::array<std::array<uint8_t, 8>, 8> m{};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      int v = 0;
      for (int bit = 0; bit < 3; ++bit) {
        const int xb = (x >> bit) & 1, yb = (y >> bit) & 1;
        v |= ((xb ^ yb) << (5 - 2 * bit)) | (yb << (4 - 2 * bit));
      }
      m[y][x] = static_cast<uint8_t>(v);
    }
  return m;
}
constexpr auto kBayer = bayer8();

// The greatest r with r * r <= v; the floating root is only a start, corrected exactly.
int32_t isqrt(int32_t v) {
  int32_t r = static_cast<int32_t>(std::sqrt(static_cast<double>(v)));
  while (r > 0 && r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

inline Point at_scale(const uint8_t* px) { return {px[0] << kF, px[1] << kF, px[2] << kF}; }

// One search a thread, kept from image to image: the images of an animation written with one
// table (a global palette) find its cells already made.
NearestSearch& thread_search() {
  thread_local NearestSearch search;
  return search;
}

struct Mapper {
  const uint8_t* rgba;
  uint32_t w, h;
  const Palette& pal;
  uint8_t* out;
  NearestSearch& search;
  ColorSet exact;  // the entries' colours, each labelled with its lowest entry
  int clear = -1;

  Mapper(const uint8_t* px, uint32_t width, uint32_t height, const Palette& p, uint8_t* o)
      : rgba(px), w(width), h(height), pal(p), out(o), search(thread_search()) {
    const size_t n = p.size();
    std::vector<Point> pts(n);
    for (size_t i = 0; i < n; ++i) pts[i] = at_scale(&p.rgb[i * 3]);
    clear = p.transparent && n > 1 ? *p.transparent : -1;
    search.reuse_or_reset(pts.data(), n, clear >= 0 ? static_cast<size_t>(clear) : SIZE_MAX);
    // The first entry of a colour keeps it: the lowest index of a repeated colour wins.
    std::array<uint8_t, ColorSet::kMaxColors> entry{};
    for (size_t i = 0; i < n; ++i) {
      if (static_cast<int>(i) == clear) continue;
      const size_t before = exact.size();
      uint8_t id;
      const uint8_t* e = &pal.rgb[i * 3];
      if (exact.insert(pack_rgb(e[0], e[1], e[2]), id) && exact.size() > before)
        entry[id] = static_cast<uint8_t>(i);
    }
    exact.relabel(entry);
  }
  // The entry of px when it is transparent (with a transparent entry) or exactly an entry.
  int fixed(const uint8_t* px) const {
    if (clear >= 0 && is_clear(px[3])) return clear;
    return exact.find(pack_rgb(px[0], px[1], px[2]));
  }

  // Undithered, a colour always maps to the same entry, and photos repeat colours often
  // enough that a direct-mapped cache on the RGB value saves most searches. Noise makes
  // nearly every colour new; when the first kProbe lookups mostly miss, the cache is left
  // alone for the rest (the indices are the same either way).
  void plain() {
    constexpr size_t kProbe = 1 << 16;
    size_t lookups = 0, misses = 0;
    bool cached = true;
    ColorCache cache(16);
    uint32_t guess = 0;
    uint32_t last = UINT32_MAX;  // the previous opaque pixel's RGB
    const size_t n = size_t{w} * h;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* px = rgba + i * 4;
      if (clear >= 0 && is_clear(px[3])) {
        out[i] = static_cast<uint8_t>(clear);
        last = UINT32_MAX;
        continue;
      }
      const uint32_t rgb = rgb_key(px);
      if (i > 0 && rgb == last) {
        out[i] = out[i - 1];
        continue;
      }
      last = rgb;
      if (!cached) {
        guess = search.find(at_scale(px), guess);
        out[i] = static_cast<uint8_t>(guess);
        continue;
      }
      if (++lookups == kProbe) cached = misses * 4 < kProbe * 3;
      const uint32_t slot = cache.slot(rgb);
      if (!cache.holds(slot, rgb)) {
        ++misses;
        // The nearest entry of an exact colour is that colour's lowest entry.
        guess = search.find(at_scale(px), guess);
        cache.put(slot, rgb, static_cast<uint8_t>(guess));
      }
      out[i] = cache.entry(slot);
    }
  }

  // Each channel reads the matrix at its own offset, so colour steps in any direction get
  // dithered, not only those along the grey axis.
  void ordered(int32_t amount) {
    std::vector<int32_t> spread(pal.size());
    for (size_t i = 0; i < spread.size(); ++i)
      spread[i] = isqrt(search.neighbour_dist2(static_cast<uint32_t>(i)));
    uint32_t guess = 0;
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        const size_t i = size_t{y} * w + x;
        const uint8_t* px = rgba + i * 4;
        const int f = fixed(px);
        if (f >= 0) {
          out[i] = static_cast<uint8_t>(f);
          continue;
        }
        const Point p = at_scale(px);
        const uint32_t c0 = search.find(p, guess);
        // Uniform noise over one palette step (+-s/2) averages out between neighbours.
        const int64_t s = int64_t{spread[c0]} * amount;
        auto off = [&](uint32_t dx, uint32_t dy) {
          const int t = kBayer[(y + dy) & 7][(x + dx) & 7];
          return static_cast<int32_t>(s * (2 * t + 1 - 64) / (256 * 128));
        };
        const Point q{std::clamp(p.r + off(0, 0), 0, kTop), std::clamp(p.g + off(3, 5), 0, kTop),
                      std::clamp(p.b + off(6, 2), 0, kTop)};
        guess = search.find(q, c0);
        out[i] = static_cast<uint8_t>(guess);
      }
    }
  }

  // Serpentine Floyd-Steinberg: rows alternate direction so error does not drift one way.
  void diffusion(int32_t amount) {
    // Two rows of error with a guard column at each end, 3 channels a pixel.
    const size_t stride = (size_t{w} + 2) * 3;
    std::vector<int32_t> cur(stride, 0), next(stride, 0);
    uint32_t guess = 0;
    for (uint32_t y = 0; y < h; ++y) {
      const bool ltr = (y & 1) == 0;
      std::fill(next.begin(), next.end(), 0);
      for (uint32_t k = 0; k < w; ++k) {
        const uint32_t x = ltr ? k : w - 1 - k;
        const size_t i = size_t{y} * w + x;
        const uint8_t* px = rgba + i * 4;
        int32_t* e = &cur[(size_t{x} + 1) * 3];
        const int f = fixed(px);
        if (f >= 0) {
          out[i] = static_cast<uint8_t>(f);
          continue;
        }
        const Point p = at_scale(px);
        const Point q{std::clamp(p.r + e[0], 0, kTop), std::clamp(p.g + e[1], 0, kTop),
                      std::clamp(p.b + e[2], 0, kTop)};
        guess = search.find(q, guess);
        out[i] = static_cast<uint8_t>(guess);
        const Point& c = search.entry(guess);
        const int32_t err[3] = {(q.r - c.r) * amount / 256, (q.g - c.g) * amount / 256,
                                (q.b - c.b) * amount / 256};
        const ptrdiff_t fwd = ltr ? 3 : -3;
        int32_t* n = &next[(size_t{x} + 1) * 3];
        for (int ch = 0; ch < 3; ++ch) {
          e[fwd + ch] += err[ch] * 7 / 16;
          n[-fwd + ch] += err[ch] * 3 / 16;
          n[ch] += err[ch] * 5 / 16;
          n[fwd + ch] += err[ch] / 16;
        }
      }
      std::swap(cur, next);
    }
  }
};

}  // namespace

void map_image(const uint8_t* rgba, uint32_t width, uint32_t height, const Palette& palette,
               const DitherSettings& dither, uint8_t* out) {
  Mapper m(rgba, width, height, palette, out);
  const float a = std::clamp(dither.amount, 0.0f, 1.0f);
  const int32_t amount = static_cast<int32_t>(a * 256.0f + 0.5f);
  if (amount == 0 || palette.size() < 2) return m.plain();
  if (dither.kind == DitherKind::Ordered) return m.ordered(amount);
  m.diffusion(amount);
}

}  // namespace gif::quant
