// color/simd128.h: the 128-bit integer vector operations NeuQuant's kernels use, over SSE2 (part
// of every x86-64 target) or WebAssembly's SIMD128, so each kernel is written once. Defines
// GIF_SIMD128 when one of them is there; GIF_NEUQUANT_NO_SIMD leaves it undefined, for the
// plain form (which gives the same results; the tests pin them).
#pragma once

#include <cstdint>

#if !defined(GIF_NEUQUANT_NO_SIMD) && \
    (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#include <emmintrin.h>
#define GIF_SIMD128 1
#define GIF_SIMD128_SSE2 1
#elif !defined(GIF_NEUQUANT_NO_SIMD) && defined(__wasm_simd128__)
#include <wasm_simd128.h>
#define GIF_SIMD128 1
#define GIF_SIMD128_WASM 1
#endif

#ifdef GIF_SIMD128
namespace gif::simd {

#ifdef GIF_SIMD128_SSE2
using V = __m128i;

inline V load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store(void* p, V v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline V splat16(int16_t x) { return _mm_set1_epi16(x); }
inline V splat32(int32_t x) { return _mm_set1_epi32(x); }
inline V lanes16() { return _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7); }
inline V zero() { return _mm_setzero_si128(); }
inline V add16(V a, V b) { return _mm_add_epi16(a, b); }
inline V sub16(V a, V b) { return _mm_sub_epi16(a, b); }
inline V min16(V a, V b) { return _mm_min_epi16(a, b); }
inline V max16(V a, V b) { return _mm_max_epi16(a, b); }
inline V less16(V a, V b) { return _mm_cmplt_epi16(a, b); }
inline V mul16(V a, V b) { return _mm_mullo_epi16(a, b); }
// The high 16 bits of each unsigned 16 x 16-bit product.
inline V mulhi_u16(V a, V b) { return _mm_mulhi_epu16(a, b); }
template <int N>
V shr16(V a) {
  return _mm_srai_epi16(a, N);
}
template <int N>
V shr_u16(V a) {
  return _mm_srli_epi16(a, N);
}
inline V add32(V a, V b) { return _mm_add_epi32(a, b); }
inline V sub32(V a, V b) { return _mm_sub_epi32(a, b); }
template <int N>
V shr32(V a) {
  return _mm_srai_epi32(a, N);
}
// Eight int16 lanes from two vectors of four int32, saturated.
inline V narrow32(V low, V high) { return _mm_packs_epi32(low, high); }
inline V bit_xor(V a, V b) { return _mm_xor_si128(a, b); }
// Per bit: `a` where `mask` is set, else `b`.
inline V select(V mask, V a, V b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
// The 16-bit lanes of `a` and `b` interleaved (a0 b0 a1 b1 ...): lanes 0-3, then 4-7.
inline V zip_low16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
inline V zip_high16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
inline V bit_and(V a, V b) { return _mm_and_si128(a, b); }
inline V bit_or(V a, V b) { return _mm_or_si128(a, b); }
template <int N>
V shl32(V a) {
  return _mm_slli_epi32(a, N);
}
inline V min32(V a, V b) {
  const V lt = _mm_cmplt_epi32(a, b);
  return _mm_or_si128(_mm_and_si128(lt, a), _mm_andnot_si128(lt, b));
}
// The smallest of the four int32 lanes.
inline int32_t least32(V a) {
  a = min32(a, _mm_shuffle_epi32(a, _MM_SHUFFLE(1, 0, 3, 2)));
  a = min32(a, _mm_shuffle_epi32(a, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(a);
}
// Bytes 0-7 (or 8-15) of `a` as eight uint16 lanes.
inline V widen_low_u8(V a) { return _mm_unpacklo_epi8(a, _mm_setzero_si128()); }
inline V widen_high_u8(V a) { return _mm_unpackhi_epi8(a, _mm_setzero_si128()); }
// Pairs of int16 products summed into four int32 lanes.
inline V dot16(V a, V b) { return _mm_madd_epi16(a, b); }
// The int32 lanes 0 and 2 of x, then of y (evens); lanes 1 and 3 likewise (odds).
inline V evens32(V x, V y) {
  return _mm_castps_si128(
      _mm_shuffle_ps(_mm_castsi128_ps(x), _mm_castsi128_ps(y), _MM_SHUFFLE(2, 0, 2, 0)));
}
inline V odds32(V x, V y) {
  return _mm_castps_si128(
      _mm_shuffle_ps(_mm_castsi128_ps(x), _mm_castsi128_ps(y), _MM_SHUFFLE(3, 1, 3, 1)));
}
#else
using V = v128_t;

inline V load(const void* p) { return wasm_v128_load(p); }
inline void store(void* p, V v) { wasm_v128_store(p, v); }
inline V splat16(int16_t x) { return wasm_i16x8_splat(x); }
inline V splat32(int32_t x) { return wasm_i32x4_splat(x); }
inline V lanes16() { return wasm_i16x8_make(0, 1, 2, 3, 4, 5, 6, 7); }
inline V zero() { return wasm_i64x2_const(0, 0); }
inline V add16(V a, V b) { return wasm_i16x8_add(a, b); }
inline V sub16(V a, V b) { return wasm_i16x8_sub(a, b); }
inline V min16(V a, V b) { return wasm_i16x8_min(a, b); }
inline V max16(V a, V b) { return wasm_i16x8_max(a, b); }
inline V less16(V a, V b) { return wasm_i16x8_lt(a, b); }
inline V mul16(V a, V b) { return wasm_i16x8_mul(a, b); }
inline V mulhi_u16(V a, V b) {
  const V low = wasm_u32x4_extmul_low_u16x8(a, b);
  const V high = wasm_u32x4_extmul_high_u16x8(a, b);
  return wasm_i16x8_shuffle(low, high, 1, 3, 5, 7, 9, 11, 13, 15);
}
template <int N>
V shr16(V a) {
  return wasm_i16x8_shr(a, N);
}
template <int N>
V shr_u16(V a) {
  return wasm_u16x8_shr(a, N);
}
inline V add32(V a, V b) { return wasm_i32x4_add(a, b); }
inline V sub32(V a, V b) { return wasm_i32x4_sub(a, b); }
template <int N>
V shr32(V a) {
  return wasm_i32x4_shr(a, N);
}
inline V narrow32(V low, V high) { return wasm_i16x8_narrow_i32x4(low, high); }
inline V bit_xor(V a, V b) { return wasm_v128_xor(a, b); }
inline V select(V mask, V a, V b) { return wasm_v128_bitselect(a, b, mask); }
inline V zip_low16(V a, V b) { return wasm_i16x8_shuffle(a, b, 0, 8, 1, 9, 2, 10, 3, 11); }
inline V zip_high16(V a, V b) { return wasm_i16x8_shuffle(a, b, 4, 12, 5, 13, 6, 14, 7, 15); }
inline V bit_and(V a, V b) { return wasm_v128_and(a, b); }
inline V bit_or(V a, V b) { return wasm_v128_or(a, b); }
template <int N>
V shl32(V a) {
  return wasm_i32x4_shl(a, N);
}
inline V min32(V a, V b) { return wasm_i32x4_min(a, b); }
inline int32_t least32(V a) {
  a = min32(a, wasm_i32x4_shuffle(a, a, 2, 3, 0, 1));
  a = min32(a, wasm_i32x4_shuffle(a, a, 1, 0, 3, 2));
  return wasm_i32x4_extract_lane(a, 0);
}
inline V widen_low_u8(V a) { return wasm_u16x8_extend_low_u8x16(a); }
inline V widen_high_u8(V a) { return wasm_u16x8_extend_high_u8x16(a); }
inline V dot16(V a, V b) { return wasm_i32x4_dot_i16x8(a, b); }
inline V evens32(V x, V y) { return wasm_i32x4_shuffle(x, y, 0, 2, 4, 6); }
inline V odds32(V x, V y) { return wasm_i32x4_shuffle(x, y, 1, 3, 5, 7); }
#endif

}  // namespace gif::simd
#endif
