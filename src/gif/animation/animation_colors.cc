// gif/animation/animation_colors.cc: the animation writer's calls into the quantiser. Pixels go to
// it as the RGBA bytes they are, transparent ones 0,0,0,0 (alpha below gif::kOpaqueAlpha, as it
// reads them).
// Dithering is error diffusion: the writer never redraws an unchanged pixel of a dithered
// image, so what stays the same on screen cannot crawl whatever the pattern.
#include "gif/animation/animation_colors.h"

#include <algorithm>
#include <new>

#include "color/color_set.h"
#include "color/quantize/quantize.h"

namespace gif {

namespace {

// The writer's colours are RGBA pixels as they lie in memory (color/color_set.h), so they go
// to the quantiser as they are.
const uint8_t* rgba_of(const uint32_t* pixels) { return reinterpret_cast<const uint8_t*>(pixels); }

DitherSettings dither_of(const AnimationSettings& s) {
  DitherSettings d;
  d.amount = static_cast<float>(s.dither);
  d.kind = DitherKind::Diffusion;
  return d;
}

void ok_or_throw(Status s) {
  if (!s.ok()) throw std::bad_alloc();
}

}  // namespace

void quantise_image(const uint32_t* pixels, uint32_t width, uint32_t height, bool reserve_clear,
                    const AnimationSettings& settings, ColorTable& table, Bytes& indices) {
  const size_t n = size_t{width} * height;
  bool has_clear = false;
  for (size_t i = 0; i < n && !has_clear; ++i) has_clear = pixels[i] == 0;
  QuantizeSettings q;
  q.colors = settings.colors - (reserve_clear && !has_clear ? 1 : 0);
  q.effort = settings.effort;
  q.dither = dither_of(settings);
  Quantized out;
  ok_or_throw(quantize(rgba_of(pixels), width, height, q, out));
  table = std::move(out.palette);
  indices = std::move(out.indices);
  if (reserve_clear && !table.transparent) {
    table.transparent = static_cast<uint8_t>(table.size());
    table.rgb.insert(table.rgb.end(), {0, 0, 0});
  }
}

// A few slots a pixel: a photo's frames bring about as many colours as one frame has pixels,
// and fewer collisions than that would not pay for the memory.
constexpr int kMinCacheBits = 10;
constexpr int kMaxCacheBits = 20;
constexpr size_t kSlotsPerPixel = 4;

MapCache::MapCache(size_t pixels) {
  int bits = kMinCacheBits;
  while (bits < kMaxCacheBits && (size_t{1} << bits) < pixels * kSlotsPerPixel) ++bits;
  shift_ = 32 - bits;
  const size_t n = size_t{1} << bits;
  slots_.reset(new std::atomic<uint32_t>[n]);
  // Empty slots hold black, except black's own pair, which holds white (whose pair is another:
  // slot(0xFFFFFF) > 1 at every size): a colour found in a pair it does not hash to never
  // matches, and store() moves entries only within their pair.
  for (size_t i = 0; i < n; ++i) slots_[i].store(0, std::memory_order_relaxed);
  slots_[slot(0)].store(0xFFFFFFu << 8, std::memory_order_relaxed);
  slots_[slot(0) ^ 1].store(0xFFFFFFu << 8, std::memory_order_relaxed);
}

void map_image(const uint32_t* pixels, uint32_t width, uint32_t height, const ColorTable& table,
               const AnimationSettings& settings, Bytes& indices, MapCache* cache) {
  const size_t n = size_t{width} * height;
  // Dithered, a pixel's entry depends on its neighbours; a table of the transparent entry
  // alone takes every pixel.
  if (!cache || settings.dither > 0 || table.size() < 2) {
    ok_or_throw(apply_palette(rgba_of(pixels), width, height, table, dither_of(settings), indices));
    return;
  }
  // Remembered colours first; the others are searched all at once, as one row, and
  // remembered. Without a transparent entry a transparent pixel (0) is mapped as black.
  indices.resize(n);
  std::vector<uint32_t> missed;
  const bool clear = table.transparent.has_value();
  const uint8_t clear_index = clear ? *table.transparent : 0;
  uint32_t prev = 0;
  uint8_t prev_index = 0;
  bool have_prev = false;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = pixels[i];
    if (c == 0 && clear) {
      indices[i] = clear_index;
      continue;
    }
    if (have_prev && c == prev) {
      indices[i] = prev_index;
      continue;
    }
    uint8_t index;
    if (cache->find(rgb_key(c), index)) {
      indices[i] = index;
      prev = c;
      prev_index = index;
      have_prev = true;
    } else {
      missed.push_back(static_cast<uint32_t>(i));
      have_prev = false;
    }
  }
  if (missed.empty()) return;
  // Gathered, as colours (a transparent pixel here meets a table without a transparent entry,
  // which ignores alpha).
  std::vector<uint32_t> row(missed.size());
  for (size_t k = 0; k < missed.size(); ++k) row[k] = pixels[missed[k]];
  Bytes found;
  ok_or_throw(apply_palette(rgba_of(row.data()), static_cast<uint32_t>(row.size()), 1, table,
                            dither_of(settings), found));
  for (size_t k = 0; k < missed.size(); ++k) {
    indices[missed[k]] = found[k];
    cache->store(rgb_key(row[k]), found[k]);
  }
}

double mapped_error(const uint32_t* pixels, size_t n, const ColorTable& table,
                    const Bytes& indices) {
  uint64_t sum = 0;
  size_t opaque = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = pixels[i];
    if (c == 0) continue;
    const uint8_t* e = table.rgb.data() + size_t{indices[i]} * 3;
    const int dr = int{red_of(c)} - e[0], dg = int{green_of(c)} - e[1], db = int{blue_of(c)} - e[2];
    sum += static_cast<uint64_t>(dr * dr + dg * dg + db * db);
    ++opaque;
  }
  return opaque ? static_cast<double>(sum) / static_cast<double>(opaque) : 0;
}

void shared_table(const std::vector<std::vector<uint32_t>>& frames, bool has_clear, bool want_clear,
                  const AnimationSettings& settings, ColorTable& table) {
  // Counting every pixel of many frames costs more than it tells: frames are taken at a
  // stride that keeps the count near kHistogramPixels.
  constexpr size_t kHistogramPixels = size_t{1} << 18;
  const size_t per_frame = std::max<size_t>(frames.front().size(), 1);
  const size_t stride = std::max<size_t>(1, frames.size() * per_frame / kHistogramPixels);
  ColorHistogram h;
  for (size_t k = 0; k < frames.size(); ++k) {
    const auto& f = frames[k];
    if (k % stride != 0) continue;
    ok_or_throw(h.add(rgba_of(f.data()), f.size()));
  }
  ok_or_throw(
      h.build(settings.colors - (want_clear && !has_clear ? 1 : 0), settings.effort, table));
  if (want_clear && !table.transparent) {
    table.transparent = static_cast<uint8_t>(table.size());
    table.rgb.insert(table.rgb.end(), {0, 0, 0});
  }
}

}  // namespace gif
