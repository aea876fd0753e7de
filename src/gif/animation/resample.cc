// gif/animation/resample.cc: the weight tables and the two passes. Each source row is
// premultiplied once, filtered across into dst_w pixels, and added into every output row that
// reads it; the output rows are unpremultiplied at the end. The inner loops are on four floats
// at a time (a pixel across, or four channels down), SSE2 where the target has it.
#include "gif/animation/resample.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#include "color/quantize/quantize.h"

#if !defined(GIF_RESAMPLE_NO_SIMD) && \
    (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#include <emmintrin.h>
#define GIF_RESAMPLE_SSE2 1
// AVX, where the processor has it (chosen at run time): the same additions in the same order
// (no fused multiply-add), two pixels' worth at a time, so the same bits as SSE2.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#include <immintrin.h>
#define GIF_RESAMPLE_AVX 1
#endif
#endif

namespace gif {
namespace {

constexpr double kPi = 3.14159265358979323846;

#ifdef GIF_RESAMPLE_AVX
bool has_avx() {
  static const bool avx = __builtin_cpu_supports("avx");
  return avx;
}
#endif

double support_of(Kernel k) {
  switch (k) {
    case Kernel::Lanczos3:
      return 3;
    case Kernel::Mitchell:
      return 2;
    case Kernel::Box:
    case Kernel::Nearest:
      return 0.5;
  }
  return 0.5;
}

double sinc(double x) {
  if (x == 0) return 1;
  const double px = kPi * x;
  return std::sin(px) / px;
}

// Mitchell-Netravali with B = C = 1/3.
double mitchell(double x) {
  constexpr double B = 1.0 / 3, C = 1.0 / 3;
  x = std::fabs(x);
  if (x < 1) {
    return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6;
  }
  if (x < 2) {
    return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x +
            (8 * B + 24 * C)) /
           6;
  }
  return 0;
}

double weight_of(Kernel k, double x) {
  switch (k) {
    case Kernel::Lanczos3:
      return std::fabs(x) < 3 ? sinc(x) * sinc(x / 3) : 0;
    case Kernel::Mitchell:
      return mitchell(x);
    case Kernel::Box:
    case Kernel::Nearest:
      return x >= -0.5 && x < 0.5 ? 1 : 0;
  }
  return 0;
}

}  // namespace

AxisWeights axis_weights(uint32_t src, uint32_t scaled, uint32_t offset, uint32_t dst,
                         Kernel kernel) {
  AxisWeights a;
  const double scale = static_cast<double>(src) / scaled;  // source positions an output one
  // Shrinking widens the filter over the source; enlarging keeps its own width.
  const double stretch = std::max(1.0, scale);
  const double support = support_of(kernel) * stretch;
  if (kernel == Kernel::Nearest) {
    a.taps = 1;
  } else {
    a.taps = std::min<size_t>(static_cast<size_t>(std::ceil(2 * support)) + 1, src);
  }
  a.first.resize(dst);
  a.weights.assign(dst * a.taps, 0.0f);
  std::vector<double> w(a.taps);
  for (uint32_t i = 0; i < dst; ++i) {
    const double center = (offset + i + 0.5) * scale;  // in source pixels, centres at j + 0.5
    float* out = &a.weights[size_t{i} * a.taps];
    if (kernel == Kernel::Nearest) {
      a.first[i] = std::min<uint32_t>(static_cast<uint32_t>(center), src - 1);
      out[0] = 1;
      continue;
    }
    const double lo = std::floor(center - support - 0.5);
    const double last = static_cast<double>(src - a.taps);
    const uint32_t first = static_cast<uint32_t>(std::clamp(lo, 0.0, last));
    a.first[i] = first;
    double sum = 0;
    for (size_t k = 0; k < a.taps; ++k) {
      w[k] = weight_of(kernel, (static_cast<double>(first + k) + 0.5 - center) / stretch);
      sum += w[k];
    }
    if (sum == 0) {  // cannot happen with these kernels; the nearest pixel all the same
      const uint32_t near = std::min<uint32_t>(static_cast<uint32_t>(center), src - 1);
      out[std::min<size_t>(near - std::min(near, first), a.taps - 1)] = 1;
      continue;
    }
    for (size_t k = 0; k < a.taps; ++k) out[k] = static_cast<float>(w[k] / sum);
  }
  return a;
}

Status Resampler::init(const ResizeGeometry& g) {
  try {
    g_ = g;
    h_ = axis_weights(g.src_w, g.scaled_w, g.offset_x, g.dst_w, g.kernel);
    v_ = axis_weights(g.src_h, g.scaled_h, g.offset_y, g.dst_h, g.kernel);
    wide_.clear();
#ifdef GIF_RESAMPLE_AVX
    if (has_avx()) {
      wide_.resize(h_.weights.size() * 4);
      for (size_t i = 0; i < h_.weights.size(); ++i) {
        std::fill_n(wide_.begin() + static_cast<std::ptrdiff_t>(i * 4), 4, h_.weights[i]);
      }
    }
#endif
  } catch (const std::bad_alloc&) {
    return {err::kOutOfMemory};
  } catch (const std::length_error&) {
    return {err::kOutOfMemory};
  }
  return {};
}

namespace {

// One source row of RGBA bytes as premultiplied floats on the 0..255 scale.
void premultiply(const uint8_t* p, uint32_t width, float* out) {
  constexpr float kInv = 1.0f / 255;
  uint32_t x = 0;
#ifdef GIF_RESAMPLE_SSE2
  // Four pixels at a time; an opaque pixel's factor is exactly 1 (255 * (1 / 255.0f) rounds
  // to 1), so its colour is only converted, as the plain loop would make it.
  const __m128i zero = _mm_setzero_si128();
  const __m128 inv = _mm_set1_ps(kInv);
  const __m128 keep_alpha = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
  for (; x + 4 <= width; x += 4, p += 16, out += 16) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i lo = _mm_unpacklo_epi8(px, zero), hi = _mm_unpackhi_epi8(px, zero);
    const __m128 v[4] = {_mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)),
                         _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)),
                         _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)),
                         _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero))};
    const bool opaque =
        (_mm_movemask_epi8(_mm_cmpeq_epi8(px, _mm_set1_epi8(-1))) & 0x8888) == 0x8888;
    for (int k = 0; k < 4; ++k) {
      if (opaque) {
        _mm_storeu_ps(out + 4 * k, v[k]);
        continue;
      }
      const __m128 a = _mm_shuffle_ps(v[k], v[k], 0xFF);
      const __m128 m = _mm_mul_ps(v[k], _mm_mul_ps(a, inv));
      // The alpha lane keeps the alpha itself.
      _mm_storeu_ps(out + 4 * k,
                    _mm_or_ps(_mm_andnot_ps(keep_alpha, m), _mm_and_ps(keep_alpha, v[k])));
    }
  }
#endif
  for (; x < width; ++x, p += 4, out += 4) {
    const float a = p[3];
    const float f = a * kInv;
    out[0] = p[0] * f;
    out[1] = p[1] * f;
    out[2] = p[2] * f;
    out[3] = a;
  }
}

#ifdef GIF_RESAMPLE_AVX
// filter_across with the weights each repeated 4 times (wide: taps x 4 floats an output):
// taps k and k + 1 in one register, the even ones summed in its low half and the odd ones in
// its high half, as a0 and a1 are in the SSE2 loop.
__attribute__((target("avx"))) void filter_across_avx(const float* in, const AxisWeights& h,
                                                      const float* wide, uint32_t from, float* out,
                                                      uint32_t count) {
  const size_t taps = h.taps;
  for (uint32_t j = 0; j < count; ++j) {
    const uint32_t i = from + j;
    const float* w = wide + size_t{i} * taps * 4;
    const float* s = in + size_t{h.first[i]} * 4;
    __m256 a = _mm256_setzero_ps();
    size_t k = 0;
    for (; k + 2 <= taps; k += 2) {
      a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_loadu_ps(w + k * 4), _mm256_loadu_ps(s + k * 4)));
    }
    __m128 a0 = _mm256_castps256_ps128(a);
    const __m128 a1 = _mm256_extractf128_ps(a, 1);
    if (k < taps) a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_loadu_ps(w + k * 4), _mm_loadu_ps(s + k * 4)));
    _mm_storeu_ps(out + size_t{j} * 4, _mm_add_ps(a0, a1));
  }
}

__attribute__((target("avx"))) void add_scaled_avx(float* acc, const float* row, float w,
                                                   size_t n) {
  const __m256 wv = _mm256_set1_ps(w);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    _mm256_storeu_ps(acc + i, _mm256_add_ps(_mm256_loadu_ps(acc + i),
                                            _mm256_mul_ps(wv, _mm256_loadu_ps(row + i))));
  }
  for (; i < n; i += 4) {
    _mm_storeu_ps(acc + i, _mm_add_ps(_mm_loadu_ps(acc + i), _mm_mul_ps(_mm256_castps256_ps128(wv),
                                                                        _mm_loadu_ps(row + i))));
  }
}
#endif

// out[i - from] = sum over k of w[i][k] * in[first[i] + k] for outputs i of [from, from +
// count), a pixel of four floats at a time.
void filter_across(const float* in, const AxisWeights& h, uint32_t from, float* out,
                   uint32_t count) {
  const size_t taps = h.taps;
  for (uint32_t j = 0; j < count; ++j) {
    const uint32_t i = from + j;
    const float* w = &h.weights[size_t{i} * taps];
    const float* s = in + size_t{h.first[i]} * 4;
#ifdef GIF_RESAMPLE_SSE2
    // Two sums, so that each addition need not wait for the one before.
    __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps();
    size_t k = 0;
    for (; k + 2 <= taps; k += 2) {
      a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(s + k * 4)));
      a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_set1_ps(w[k + 1]), _mm_loadu_ps(s + k * 4 + 4)));
    }
    if (k < taps) a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(s + k * 4)));
    _mm_storeu_ps(out + size_t{j} * 4, _mm_add_ps(a0, a1));
#else
    float r = 0, g = 0, b = 0, a = 0;
    for (size_t k = 0; k < taps; ++k) {
      r += w[k] * s[k * 4];
      g += w[k] * s[k * 4 + 1];
      b += w[k] * s[k * 4 + 2];
      a += w[k] * s[k * 4 + 3];
    }
    float* o = out + size_t{j} * 4;
    o[0] = r;
    o[1] = g;
    o[2] = b;
    o[3] = a;
#endif
  }
}

// acc[i] += w * row[i] over n floats (n a multiple of 4).
void add_scaled(float* acc, const float* row, float w, size_t n) {
#ifdef GIF_RESAMPLE_SSE2
  const __m128 wv = _mm_set1_ps(w);
  for (size_t i = 0; i < n; i += 4) {
    _mm_storeu_ps(acc + i,
                  _mm_add_ps(_mm_loadu_ps(acc + i), _mm_mul_ps(wv, _mm_loadu_ps(row + i))));
  }
#else
  for (size_t i = 0; i < n; ++i) acc[i] += w * row[i];
#endif
}

uint8_t to_byte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

// Premultiplied floats to RGBA bytes, alpha decided: below kOpaqueAlpha (after rounding)
// transparent, otherwise opaque with the colour divided by the alpha.
void unpremultiply(const float* acc, size_t pixels, uint8_t* out) {
  constexpr float kThreshold = kOpaqueAlpha - 0.5f;
  for (size_t i = 0; i < pixels; ++i, acc += 4, out += 4) {
    const float a = acc[3];
    if (!(a >= kThreshold)) {
      out[0] = out[1] = out[2] = out[3] = 0;
      continue;
    }
    const float f = 255.0f / a;
    out[0] = to_byte(acc[0] * f);
    out[1] = to_byte(acc[1] * f);
    out[2] = to_byte(acc[2] * f);
    out[3] = 255;
  }
}

}  // namespace

void Resampler::run(const uint8_t* src, size_t stride, uint8_t* dst,
                    ResampleScratch& scratch) const {
  run(src, stride, dst, scratch, {0, 0, g_.dst_w, g_.dst_h});
}

namespace {

// Output positions [begin, end) of an axis whose taps meet source positions [lo, hi).
void reach_on(const AxisWeights& a, uint32_t lo, uint32_t hi, uint32_t& begin, uint32_t& end) {
  const size_t n = a.first.size();
  // first[] only grows: the first output whose last tap reaches lo, to the first whose first
  // tap is at hi or after.
  begin = static_cast<uint32_t>(std::partition_point(a.first.begin(), a.first.end(),
                                                     [&](uint32_t f) { return f + a.taps <= lo; }) -
                                a.first.begin());
  end = static_cast<uint32_t>(
      std::partition_point(a.first.begin(), a.first.end(), [&](uint32_t f) { return f < hi; }) -
      a.first.begin());
  if (end > n) end = static_cast<uint32_t>(n);
}

}  // namespace

OutputWindow Resampler::reach(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const {
  OutputWindow w;
  if (x0 >= x1 || y0 >= y1) return w;
  reach_on(h_, x0, x1, w.x0, w.x1);
  reach_on(v_, y0, y1, w.y0, w.y1);
  if (w.empty()) return {};
  return w;
}

void Resampler::run(const uint8_t* src, size_t stride, uint8_t* dst, ResampleScratch& scratch,
                    const OutputWindow& win) const {
  if (win.empty()) return;
  const uint32_t cols = win.x1 - win.x0;
  const size_t out_row = size_t{cols} * 4;
  // The source columns the window's outputs read, and their weights from the first.
  const uint32_t sx0 = h_.first[win.x0];
  const uint32_t sx1 =
      std::min<uint32_t>(g_.src_w, h_.first[win.x1 - 1] + static_cast<uint32_t>(h_.taps));
  std::vector<float>& acc = scratch.acc;
  scratch.row.resize(size_t{g_.src_w} * 4);
  scratch.hrow.resize(size_t{g_.dst_w} * 4);
  acc.assign(out_row * (win.y1 - win.y0), 0.0f);
  const size_t taps = v_.taps;
  // Output rows reading source row y are a run [begin, end): first[] only grows.
  uint32_t begin = win.y0;
  const uint32_t y_end =
      std::min<uint32_t>(g_.src_h, v_.first[win.y1 - 1] + static_cast<uint32_t>(taps));
  for (uint32_t y = v_.first[win.y0]; y < y_end; ++y) {
    while (begin < win.y1 && v_.first[begin] + taps <= y) ++begin;
    if (begin == win.y1) break;
    if (v_.first[begin] > y) continue;  // no output row reads this one
    premultiply(src + y * stride + size_t{sx0} * 4, sx1 - sx0,
                scratch.row.data() + size_t{sx0} * 4);
#ifdef GIF_RESAMPLE_AVX
    if (!wide_.empty()) {
      filter_across_avx(scratch.row.data(), h_, wide_.data(), win.x0,
                        scratch.hrow.data() + size_t{win.x0} * 4, cols);
    } else
#endif
      filter_across(scratch.row.data(), h_, win.x0, scratch.hrow.data() + size_t{win.x0} * 4, cols);
    for (uint32_t oy = begin; oy < win.y1 && v_.first[oy] <= y; ++oy) {
      const float w = v_.weights[size_t{oy} * taps + (y - v_.first[oy])];
      if (w == 0) continue;
      float* to = &acc[(oy - win.y0) * out_row];
      const float* from = scratch.hrow.data() + size_t{win.x0} * 4;
#ifdef GIF_RESAMPLE_AVX
      if (!wide_.empty()) {
        add_scaled_avx(to, from, w, out_row);
        continue;
      }
#endif
      add_scaled(to, from, w, out_row);
    }
  }
  for (uint32_t oy = win.y0; oy < win.y1; ++oy) {
    unpremultiply(&acc[(oy - win.y0) * out_row], cols, dst + (size_t{oy} * g_.dst_w + win.x0) * 4);
  }
}

Status resize_rgba(const uint8_t* src, uint32_t src_w, uint32_t src_h, uint8_t* dst, uint32_t dst_w,
                   uint32_t dst_h, Kernel kernel) {
  Resampler r;
  Status s = r.init({src_w, src_h, dst_w, dst_h, 0, 0, dst_w, dst_h, kernel});
  if (!s.ok()) return s;
  try {
    ResampleScratch scratch;
    r.run(src, size_t{src_w} * 4, dst, scratch);
  } catch (const std::bad_alloc&) {
    return {err::kOutOfMemory};
  }
  return {};
}

}  // namespace gif
