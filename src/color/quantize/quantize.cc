// color/quantize/quantize.cc: the entry points. Colours are first counted exactly until one
// more than the palette can hold turns up. Past that, the palette is built from the exact
// opaque colours and their counts while there are few enough of them (exact_colors: flat
// artwork, logos), else from 2^18 bins (6 bits a channel), each keeping the sum of the 2
// low bits of its pixels, so a bin's mean colour is exact while the table stays at 4 MiB
// however many pixels are added.
#include "color/quantize/quantize.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <tuple>
#include <utility>

#include "color/color_set.h"
#include "color/quantize/map.h"
#include "color/quantize/palette_build.h"

namespace gif {

namespace {

using quant::exact_key;
using quant::WeightedPoint;

struct Bin {
  uint32_t n, r, g, b;  // pixel count and sums of each channel's 2 low bits
};
constexpr int kLow = 2;  // low bits a bin sums; 8 - kLow index it
constexpr int kTop = 8 - kLow;
constexpr uint32_t kLowMask = (1u << kLow) - 1;
constexpr size_t kBins = size_t{1} << (3 * kTop);
// A bin is halved before its sums could wrap: past a billion pixels of one bin only.
constexpr uint32_t kBinLimit = uint32_t{1} << 28;

struct BinTable {
  // Below this many occupied bins they are listed as they fill, so that a small image does not
  // scan the whole table; past it, the scan is cheaper than sorting the list.
  static constexpr size_t kFewBins = 4096;
  Bin* bins = nullptr;
  std::vector<uint32_t> used;
  BinTable() = default;
  BinTable(const BinTable&) = delete;
  BinTable& operator=(const BinTable&) = delete;
  ~BinTable() { std::free(bins); }
  // calloc hands out untouched zero pages, so bins no pixel falls in cost nothing.
  // Throws std::bad_alloc for the list; after it, add() allocates nothing.
  bool ready() {
    if (!bins) bins = static_cast<Bin*>(std::calloc(kBins, sizeof(Bin)));
    used.reserve(kFewBins);
    return bins != nullptr;
  }
  void add(const uint8_t* rgba, size_t pixels, uint64_t& clear) {
    for (size_t i = 0; i < pixels; ++i) {
      const uint8_t* px = rgba + i * 4;
      if (is_clear(px[3])) {
        ++clear;
        continue;
      }
      Bin& b = bins[(size_t{px[0]} >> kLow) << (2 * kTop) | (size_t{px[1]} >> kLow) << kTop |
                    size_t{px[2]} >> kLow];
      if (b.n == kBinLimit) b = {b.n / 2, b.r / 2, b.g / 2, b.b / 2};
      if (b.n == 0 && used.size() < kFewBins)
        used.push_back(static_cast<uint32_t>(&b - bins));  // reserved
      ++b.n;
      b.r += px[0] & kLowMask;
      b.g += px[1] & kLowMask;
      b.b += px[2] & kLowMask;
    }
  }
  // In bin order, which does not depend on the order of the pixels.
  std::vector<WeightedPoint> points() const {
    std::vector<WeightedPoint> pts;
    const bool few = used.size() < kFewBins;
    std::vector<uint32_t> order = few ? used : std::vector<uint32_t>();
    std::sort(order.begin(), order.end());
    for (size_t k = 0, end = few ? order.size() : kBins; k < end; ++k) {
      const size_t i = few ? order[k] : k;
      const Bin& b = bins[i];
      if (b.n == 0) continue;
      auto at = [&](size_t top, uint32_t low) {
        const uint64_t frac = (uint64_t{low} << quant::kFracBits) + b.n / 2;
        return static_cast<int32_t>((top << (kLow + quant::kFracBits)) + frac / b.n);
      };
      constexpr size_t kMask = (size_t{1} << kTop) - 1;
      pts.push_back(
          {{at(i >> (2 * kTop), b.r), at((i >> kTop) & kMask, b.g), at(i & kMask, b.b)}, b.n});
    }
    return pts;
  }
};

// Up to how many distinct colours the palette is built from the exact colours rather than
// from bins: more points cost Lloyd time, so only the higher efforts take the most.
constexpr int kMaxExactBits = 15;
size_t exact_colors(int effort) { return size_t{1} << (effort >= 8 ? kMaxExactBits : 13); }

// Exact counts of at most `limit` (a power of two) opaque colours, open addressing at half
// load.
class ColorCounts {
 public:
  explicit ColorCounts(size_t limit)
      : limit_(limit), slots_(limit * 2), keys_(slots_, kEmpty), counts_(slots_, 0) {}
  size_t size() const { return size_; }
  // Counts the opaque pixels; false (counts then unusable) at the colour past the limit.
  bool add(const uint8_t* rgba, size_t pixels) {
    // Runs of one colour (flat artwork is made of them) cost one lookup.
    for (size_t i = 0, j; i < pixels; i = j) {
      const uint8_t* px = rgba + i * 4;
      for (j = i + 1; j < pixels && std::memcmp(px, rgba + j * 4, 4) == 0;) ++j;
      if (is_clear(px[3])) continue;
      const uint32_t key = uint32_t{px[0]} << 16 | uint32_t{px[1]} << 8 | px[2];
      size_t s = ((key * 0x9E3779B1u) >> 8) & (slots_ - 1);
      while (keys_[s] != key && keys_[s] != kEmpty) s = (s + 1) & (slots_ - 1);
      if (keys_[s] == kEmpty) {
        if (size_ == limit_) return false;
        keys_[s] = key;
        ++size_;
      }
      counts_[s] += j - i;
    }
    return true;
  }
  // Sorted by colour: the slots' order would depend on the order colours came in. Counts
  // past 32 bits (billions of pixels) are all scaled down alike.
  std::vector<WeightedPoint> points() const {
    std::vector<WeightedPoint> pts;
    pts.reserve(size_);
    uint64_t most = 0;
    for (uint64_t c : counts_) most = std::max(most, c);
    int shift = 0;
    while ((most >> shift) > UINT32_MAX) ++shift;
    for (size_t s = 0; s < slots_; ++s) {
      if (keys_[s] == kEmpty) continue;
      const uint32_t k = keys_[s];
      pts.push_back({{static_cast<int32_t>(k >> 16) << quant::kFracBits,
                      static_cast<int32_t>((k >> 8) & 0xFF) << quant::kFracBits,
                      static_cast<int32_t>(k & 0xFF) << quant::kFracBits},
                     static_cast<uint32_t>(std::max<uint64_t>(counts_[s] >> shift, 1))});
    }
    std::sort(pts.begin(), pts.end(), [](const WeightedPoint& a, const WeightedPoint& b) {
      return std::tie(a.c.r, a.c.g, a.c.b) < std::tie(b.c.r, b.c.g, b.c.b);
    });
    return pts;
  }

 private:
  size_t limit_, slots_;
  static constexpr uint32_t kEmpty = UINT32_MAX;
  std::vector<uint32_t> keys_;
  std::vector<uint64_t> counts_;
  size_t size_ = 0;
};

// The exact palette of the colours in `set`: opaque ones sorted by R, G, B, the transparent
// one (black) last; rank[id] is the index of the colour of that id.
Palette exact_palette(const ColorSet& set, std::array<uint8_t, 256>& rank) {
  const auto order = set.sorted_ids();
  Palette pal;
  for (size_t i = 0; i < set.size(); ++i) {
    const uint32_t c = set.color(order[i]);
    rank[order[i]] = static_cast<uint8_t>(i);
    pal.rgb.insert(pal.rgb.end(), {red_of(c), green_of(c), blue_of(c)});
    if (c == ColorSet::kClear) pal.transparent = static_cast<uint8_t>(i);
  }
  if (pal.rgb.empty()) pal.rgb = {0, 0, 0};
  return pal;
}

// A built palette of at most `colors` entries for the weighted colours, plus the
// transparent entry when there were transparent pixels.
Palette built_palette(std::vector<WeightedPoint> pts, bool any_clear, int colors, int effort) {
  Palette pal;
  const size_t k = static_cast<size_t>(colors) - (any_clear ? 1 : 0);
  if (!pts.empty() && k > 0) pal.rgb = quant::build_palette(pts, k, effort);
  if (any_clear || pal.rgb.empty()) {
    if (any_clear) pal.transparent = static_cast<uint8_t>(pal.size());
    pal.rgb.insert(pal.rgb.end(), {0, 0, 0});
  }
  return pal;
}

bool valid(const QuantizeSettings& s) {
  return s.colors >= 1 && s.colors <= kMaxColors && s.effort >= kMinEffort &&
         s.effort <= kMaxEffort && s.dither.amount >= 0 && s.dither.amount <= 1;
}

}  // namespace

Status quantize(const uint8_t* rgba, uint32_t width, uint32_t height,
                const QuantizeSettings& settings, Quantized& out) {
  out = Quantized{};
  if (!valid(settings)) return {err::kQuantizeSettings};
  const uint64_t n64 = uint64_t{width} * height;
  if (n64 > SIZE_MAX / 4) return {err::kTooLarge};
  const size_t n = static_cast<size_t>(n64);
  try {
    out.indices.resize(n);
    ColorSet set;
    const size_t limit = static_cast<size_t>(settings.colors);
    bool exact = true;
    // Each pixel's id first; ranked once the palette is sorted.
    for (size_t i = 0; i < n && exact; ++i)
      exact = set.insert(exact_key(rgba + i * 4), out.indices[i], limit);
    if (exact) {
      std::array<uint8_t, 256> rank{};
      out.palette = exact_palette(set, rank);
      for (size_t i = 0; i < n; ++i) out.indices[i] = rank[out.indices[i]];
      return {};
    }
    // The exact pass above stopped at a colour past the palette, so transparency is known
    // only from the exact set or a scan of the rest.
    bool any_clear = set.find(ColorSet::kClear) >= 0;
    for (size_t i = 0; i < n && !any_clear; ++i) any_clear = is_clear(rgba[i * 4 + 3]);
    std::vector<WeightedPoint> pts;
    {
      ColorCounts counts(exact_colors(settings.effort));
      if (counts.add(rgba, n)) pts = counts.points();
    }
    if (pts.empty()) {
      BinTable table;
      if (!table.ready()) throw std::bad_alloc();
      uint64_t clear = 0;
      table.add(rgba, n, clear);
      pts = table.points();
    }
    out.palette = built_palette(std::move(pts), any_clear, settings.colors, settings.effort);
    quant::map_image(rgba, width, height, out.palette, settings.dither, out.indices.data());
    return {};
  } catch (const std::bad_alloc&) {
    out = Quantized{};
    return {err::kOutOfMemory};
  }
}

struct ColorHistogram::Tables {
  BinTable bins;
  ColorSet exact;
  ColorCounts counts{size_t{1} << kMaxExactBits};
  bool overflow = false;         // more than kMaxColors distinct colours seen
  bool counts_overflow = false;  // more distinct opaque colours than `counts` holds
  uint64_t clear = 0;
};

ColorHistogram::ColorHistogram() = default;
ColorHistogram::~ColorHistogram() { delete t_; }
ColorHistogram::ColorHistogram(ColorHistogram&& o) noexcept : t_(o.t_) { o.t_ = nullptr; }
ColorHistogram& ColorHistogram::operator=(ColorHistogram&& o) noexcept {
  std::swap(t_, o.t_);
  return *this;
}

Status ColorHistogram::add(const uint8_t* rgba, size_t pixels) {
  try {
    if (!t_) t_ = new Tables();
    if (!t_->bins.ready()) return {err::kOutOfMemory};
  } catch (const std::bad_alloc&) {
    return {err::kOutOfMemory};
  }
  uint8_t id;
  for (size_t i = 0; i < pixels && !t_->overflow; ++i)
    t_->overflow = !t_->exact.insert(exact_key(rgba + i * 4), id);
  if (!t_->counts_overflow) t_->counts_overflow = !t_->counts.add(rgba, pixels);
  t_->bins.add(rgba, pixels, t_->clear);
  return {};
}

Status ColorHistogram::build(int colors, int effort, Palette& out) const {
  out = Palette{};
  if (colors < 1 || colors > kMaxColors || effort < kMinEffort || effort > kMaxEffort)
    return {err::kQuantizeSettings};
  try {
    if (!t_ || (!t_->overflow && t_->exact.size() <= static_cast<size_t>(colors))) {
      std::array<uint8_t, 256> rank;
      out = exact_palette(t_ ? t_->exact : ColorSet(), rank);
      return {};
    }
    const bool exact = !t_->counts_overflow && t_->counts.size() <= exact_colors(effort);
    out = built_palette(exact ? t_->counts.points() : t_->bins.points(), t_->clear > 0, colors,
                        effort);
    return {};
  } catch (const std::bad_alloc&) {
    out = Palette{};
    return {err::kOutOfMemory};
  }
}

Status apply_palette(const uint8_t* rgba, uint32_t width, uint32_t height, const Palette& palette,
                     const DitherSettings& dither, std::vector<uint8_t>& indices) {
  indices.clear();
  const size_t entries = palette.size();
  if (entries == 0 || entries > kMaxColors || palette.rgb.size() % 3 != 0 ||
      (palette.transparent && *palette.transparent >= entries) || !(dither.amount >= 0) ||
      !(dither.amount <= 1))
    return {err::kQuantizeSettings};
  const uint64_t n64 = uint64_t{width} * height;
  if (n64 > SIZE_MAX / 4) return {err::kTooLarge};
  try {
    indices.resize(static_cast<size_t>(n64));
    quant::map_image(rgba, width, height, palette, dither, indices.data());
    return {};
  } catch (const std::bad_alloc&) {
    indices = {};
    return {err::kOutOfMemory};
  }
}

}  // namespace gif
