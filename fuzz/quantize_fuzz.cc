// fuzz/quantize_fuzz.cc: the effort quantiser on arbitrary pixels and settings. Five bytes
// choose colors, effort, dither amount and kind, and the row width; the rest are RGBA pixels
// (a partial last pixel is dropped, as are pixels past the last whole row). Checks what the
// quantiser promises: every index inside the palette, at most `colors` entries, transparency
// exactly where alpha < 128, the exact colours when there are few enough, the same palette
// from the shared histogram, and apply_palette giving the same result for that palette.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "color/quantize/quantize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  gif::QuantizeSettings s;
  s.colors = 2 + data[0] % 255;
  s.effort = 1 + data[1] % 10;
  s.dither.amount = static_cast<float>(data[2] % 5) / 4;
  s.dither.kind = (data[3] & 1) ? gif::DitherKind::Ordered : gif::DitherKind::Diffusion;
  const uint32_t width = 1 + data[4] % 64;
  const size_t pixels = (size - 5) / 4 / width * width;
  const uint32_t height = static_cast<uint32_t>(pixels / width);
  const uint8_t* px = data + 5;

  gif::Quantized q;
  if (!gif::quantize(px, width, height, s, q).ok()) abort();
  const size_t entries = q.palette.size();
  if (entries == 0 || entries > static_cast<size_t>(s.colors) || q.indices.size() != pixels)
    abort();
  std::set<uint32_t> distinct;
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = px + i * 4;
    const bool clear = gif::is_clear(p[3]);
    distinct.insert(clear ? 0xFFFFFFFFu : uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
    if (q.indices[i] >= entries) abort();
    if ((q.palette.transparent && q.indices[i] == *q.palette.transparent) != clear) abort();
  }
  const bool exact = distinct.size() <= static_cast<size_t>(s.colors);
  if (exact) {
    for (size_t i = 0; i < pixels; ++i) {
      const uint8_t* p = px + i * 4;
      const uint8_t* e = &q.palette.rgb[q.indices[i] * 3u];
      if (!gif::is_clear(p[3]) && (e[0] != p[0] || e[1] != p[1] || e[2] != p[2])) abort();
    }
  }

  // Undithered, mapping onto the palette gives back the quantiser's own indices.
  if (s.dither.amount == 0 || exact) {
    std::vector<uint8_t> idx;
    if (!gif::apply_palette(px, width, height, q.palette, s.dither, idx).ok()) abort();
    if (idx != q.indices) abort();
  }

  // The shared histogram over the same pixels in two halves builds the same palette.
  gif::ColorHistogram h;
  const size_t half = pixels / 2;
  if (!h.add(px + half * 4, pixels - half).ok() || !h.add(px, half).ok()) abort();
  gif::Palette p;
  if (!h.build(s.colors, s.effort, p).ok()) abort();
  if (pixels > 0 && p.rgb != q.palette.rgb) abort();
  return 0;
}
