// gif/convert.cc: turning full-colour pixels into palette indices. While counting, a
// colour is one 32-bit value as the pixel lies in memory (R in the low byte, A in the top
// byte), so most pixels cost one load and one compare; only the at most 256 distinct colours
// are turned into sort keys R << 24 | G << 16 | B << 8 | A, which order colours by R, then G,
// then B, then A.
#include "gif/convert.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "color/color_set.h"
#include "color/neuquant.h"

namespace gif {

namespace {

// Every fully transparent pixel while counting; replaced by the real candidate afterwards
// (its RGB is that of the last transparent pixel, not known until the end of the pass).
constexpr uint32_t kClearColor = ColorSet::kClear;

inline uint32_t byte_swap(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// R | G << 8 | B << 16 | A << 24; RGB pixels read as opaque.
template <int kBpp>
inline uint32_t raw_pixel(const uint8_t* p) {
  if constexpr (kBpp == 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = byte_swap(v);
#endif
    return v;
  } else {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | 0xFF000000u;
  }
}

// Alpha normalisation: any alpha but 0 becomes FF; fully transparent pixels all read as
// kClearColor.
inline uint32_t normalised(uint32_t raw) {
  return (raw >> 24) != 0 ? (raw | 0xFF000000u) : kClearColor;
}

template <int kBpp>
bool any_clear(const uint8_t* px, size_t n) {
  if constexpr (kBpp == 3) {
    return false;
  } else {
    for (size_t i = 0; i < n; ++i)
      if (px[i * 4 + 3] == 0) return true;
    return false;
  }
}

// Index of the last fully transparent pixel, or n when there is none.
template <int kBpp>
size_t last_clear(const uint8_t* px, size_t n) {
  if constexpr (kBpp == 4) {
    for (size_t i = n; i-- > 0;)
      if (px[i * 4 + 3] == 0) return i;
  }
  return n;
}

// Nearest palette entry by squared RGB distance, lowest index on ties, optionally leaving
// one entry out (the transparent one). Entries are unpacked once per frame.
class NearestEntry {
 public:
  NearestEntry(const uint8_t* palette, size_t colors, int excluded) : colors_(colors) {
    for (size_t j = 0; j < colors; ++j) {
      r_[j] = palette[j * 3];
      g_[j] = palette[j * 3 + 1];
      b_[j] = palette[j * 3 + 2];
    }
    // With nothing else to choose from the excluded entry is still the nearest colour.
    excluded_ = (colors > 1) ? excluded : -1;
  }

  uint8_t find(const uint8_t* px) const {
    if (colors_ == 0) return 0;
    const int r = px[0];
    const int g = px[1];
    const int b = px[2];
    int best = std::numeric_limits<int>::max();
    size_t best_j = 0;
    for (size_t j = 0; j < colors_; ++j) {
      const int dr = r - r_[j];
      const int dg = g - g_[j];
      const int db = b - b_[j];
      const int d = dr * dr + dg * dg + db * db;
      if (d < best && static_cast<int>(j) != excluded_) {
        best = d;
        best_j = j;
      }
    }
    return static_cast<uint8_t>(best_j);
  }

 private:
  size_t colors_;
  int excluded_ = -1;
  std::array<int, 256> r_{}, g_{}, b_{};
};

}  // namespace

// The hash tables are sized at first use, so an encoder that never converts a full-colour
// frame does not carry them.
FrameConverter::FrameConverter() = default;

Status FrameConverter::convert(const FrameView& frame, IndexedImage& img) {
  if (frame.pixel_size != frame.expected_size()) {
    return {frame.kind == PixelKind::Indexed ? err::kIndexedSize : err::kRgbSize};
  }
  if (frame.has_palette) {
    Status s = check_palette_length(frame.palette_size);
    if (!s.ok()) return s;
  }

  img = IndexedImage{};
  img.settings() = frame.settings();
  img.transparent.reset();  // set below by the path that picks the indices

  if (frame.kind == PixelKind::Indexed) {
    img.pixels = frame.pixels;
    if (frame.has_palette) {
      img.has_palette = true;
      img.palette = frame.palette;
      img.palette_len = frame.palette_size;
    }
    img.transparent = frame.transparent;
    return {};
  }
  return convert_full_color(frame, img);
}

Status FrameConverter::convert_full_color(const FrameView& frame, IndexedImage& img) {
  const size_t n = size_t{frame.width} * frame.height;
  const bool rgb = frame.kind == PixelKind::Rgb;
  indices_.resize(n);
  img.pixels = indices_.data();
  img.has_palette = true;

  if (frame.has_palette) {
    if (rgb) {
      map_to_palette<3>(frame, img);
    } else {
      map_to_palette<4>(frame, img);
    }
    return {};
  }

  const uint8_t* px = frame.pixels;
  const int speed = std::clamp<int>(frame.speed.value_or(kDefaultSpeed), 1, 30);
  if (rgb) {
    if (!exact<3>(px, n, img)) quantise<3>(px, n, speed, img);
  } else {
    if (!exact<4>(px, n, img)) quantise<4>(px, n, speed, img);
  }
  img.palette = palette_.data();
  img.palette_len = palette_.size();
  return {};
}

template <int kBpp>
bool FrameConverter::exact(const uint8_t* px, size_t n, IndexedImage& img) {
  if (!set_) set_ = std::make_unique<ColorSet>();
  ColorSet& set = *set_;
  set.clear();
  // The id of a normalised colour (transparent ones are ColorSet::kClear), adding it when new;
  // false at the 257th.
  auto lookup = [&](uint32_t color, uint8_t& id) { return set.insert(color, id); };

  uint8_t* const out = indices_.data();
  if (n != 0) {
    // Runs of one colour are the common case: compare the raw pixel with the previous one
    // first, then its normalised value, and only then hash.
    uint32_t prev_raw = raw_pixel<kBpp>(px);
    uint32_t prev_color = normalised(prev_raw);
    uint8_t prev_id = 0;
    lookup(prev_color, prev_id);
    out[0] = prev_id;
    for (size_t i = 1; i < n; ++i) {
      const uint32_t raw = raw_pixel<kBpp>(px + i * kBpp);
      if (raw != prev_raw) {
        prev_raw = raw;
        const uint32_t color = normalised(raw);
        if (color != prev_color) {
          prev_color = color;
          if (!lookup(color, prev_id)) return false;
        }
      }
      out[i] = prev_id;
    }
  }

  // The shared transparent colour is the RGB of the last fully transparent pixel; the
  // backward search runs only when there is one.
  std::array<uint32_t, 256> distinct;  // normalised colours in order of first appearance
  const uint32_t count = static_cast<uint32_t>(set.size());
  for (uint32_t j = 0; j < count; ++j) distinct[j] = set.color(j);
  int clear_id = -1;
  if constexpr (kBpp == 4) {
    for (uint32_t j = 0; j < count; ++j) {
      if (distinct[j] == kClearColor) {
        clear_id = static_cast<int>(j);
        distinct[j] = raw_pixel<4>(px + last_clear<kBpp>(px, n) * 4) & 0x00FFFFFFu;
      }
    }
  }

  std::array<std::pair<uint32_t, uint8_t>, 256> order;
  for (uint32_t j = 0; j < count; ++j) order[j] = {byte_swap(distinct[j]), static_cast<uint8_t>(j)};
  std::sort(order.begin(), order.begin() + count);
  std::array<uint8_t, 256> rank;
  palette_.resize(size_t{count} * 3);
  for (uint32_t pos = 0; pos < count; ++pos) {
    const uint32_t key = order[pos].first;
    rank[order[pos].second] = static_cast<uint8_t>(pos);
    palette_[pos * 3] = static_cast<uint8_t>(key >> 24);
    palette_[pos * 3 + 1] = static_cast<uint8_t>(key >> 16);
    palette_[pos * 3 + 2] = static_cast<uint8_t>(key >> 8);
  }
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    for (size_t k = 0; k < 8; ++k) out[i + k] = rank[out[i + k]];
  }
  for (; i < n; ++i) out[i] = rank[out[i]];
  if (clear_id >= 0) img.transparent = rank[static_cast<size_t>(clear_id)];
  return true;
}

template <int kBpp>
void FrameConverter::quantise(const uint8_t* px, size_t n, int speed, IndexedImage& img) {
  // Train on the opaque pixels only, alpha FF. Fully transparent pixels get an entry of
  // their own after the network's, so no opaque pixel can land on the transparent index
  // and the network spends no neuron on them.
  rgba_.resize(n * 4);
  uint8_t* dst = rgba_.data();
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = px + i * kBpp;
    if constexpr (kBpp == 4) {
      if (p[3] == 0) continue;
    }
    dst[0] = p[0];
    dst[1] = p[1];
    dst[2] = p[2];
    dst[3] = 0xFF;
    dst += 4;
  }
  const size_t opaque = static_cast<size_t>(dst - rgba_.data()) / 4;
  const bool has_clear = opaque != n;

  const NeuQuant nq(rgba_.data(), opaque * 4, has_clear ? 255 : 256, speed);
  const size_t colors = nq.size();
  palette_.resize(colors * 3 + (has_clear ? 3 : 0));
  nq.color_map_rgb(palette_.data());

  uint8_t* const out = indices_.data();
  nq.map_pixels(rgba_.data(), opaque, out);
  if constexpr (kBpp == 4) {
    if (!has_clear) return;
    const uint8_t clear_index = static_cast<uint8_t>(colors);
    std::memcpy(palette_.data() + colors * 3, px + last_clear<4>(px, n) * 4, 3);
    img.transparent = clear_index;
    // Spread the opaque indices (packed at the front) back to their pixels, from the end so
    // that nothing is overwritten before it is read.
    size_t j = opaque;
    for (size_t i = n; i-- > 0;) out[i] = px[i * 4 + 3] == 0 ? clear_index : out[--j];
  }
}

template <int kBpp>
void FrameConverter::map_to_palette(const FrameView& frame, IndexedImage& img) {
  const uint8_t* palette = frame.palette;
  const size_t colors = frame.palette_size / 3;
  const uint8_t* px = frame.pixels;
  const size_t n = indices_.size();
  img.palette = palette;
  img.palette_len = frame.palette_size;

  // The frame's transparent index is used (and kept from opaque pixels) only when some
  // pixel is fully transparent.
  const bool marked = frame.transparent.has_value() && any_clear<kBpp>(px, n);
  const uint8_t clear_index = frame.transparent.value_or(0);
  if (marked) img.transparent = clear_index;
  const NearestEntry nearest(palette, std::min<size_t>(colors, 256),
                             marked ? int{clear_index} : -1);

  if (!cache_) cache_ = std::make_unique<ColorCache>(kCacheBits);
  ColorCache& cache = *cache_;
  cache.clear();

  uint8_t* const out = indices_.data();
  uint32_t prev = UINT32_MAX;  // keys are 24 bits
  uint8_t prev_id = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = px + i * kBpp;
    if constexpr (kBpp == 4) {
      if (marked && p[3] == 0) {
        out[i] = clear_index;
        continue;
      }
    }
    const uint32_t key = rgb_key(p);
    if (key != prev) {
      const uint32_t h = cache.slot(key);
      if (!cache.holds(h, key)) cache.put(h, key, nearest.find(p));
      prev = key;
      prev_id = cache.entry(h);
    }
    out[i] = prev_id;
  }
}

}  // namespace gif
