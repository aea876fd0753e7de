// color/neuquant.cc: NeuQuant training (a one-dimensional Kohonen map of `colors` neurons
// over RGBA samples), unbiasing into the colour map, and the green-sorted nearest search
// with its batch form for whole images.
#include "color/neuquant.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "color/simd128.h"

namespace gif {
namespace {

// The published constants; they decide the map's quality, so they are kept as they are.
constexpr int kCycles = 100;      // alpha and the radius shrink this many times
constexpr int kNetBiasShift = 4;  // channels are held * 16 inside the network
constexpr int kIntBiasShift = 16;
constexpr int kIntBias = 1 << kIntBiasShift;  // frequency "one"
constexpr int kGammaShift = 10;
constexpr int kBetaShift = 10;
constexpr int kBeta = kIntBias >> kBetaShift;  // frequency gain of the nearest neuron
constexpr int kRadiusBiasShift = 6;
constexpr int kRadiusDec = 30;
constexpr int kAlphaBiasShift = 10;
constexpr int kInitAlpha = 1 << kAlphaBiasShift;
constexpr int kRadBiasShift = 8;
constexpr int kRadBias = 1 << kRadBiasShift;
constexpr int kAlphaRadBias = 1 << (kAlphaBiasShift + kRadBiasShift);
// Sample strides: the first that does not divide the pixel count is coprime with it, so
// one pass of the stride visits every pixel, spread over the image.
constexpr size_t kPrimes[] = {499, 487, 467, 503};
// Below this many pixels a prime stride could exceed the image: sample every pixel.
constexpr size_t kMinPixels = 503;
// From this many pixels on, map_pixels builds cell lists instead of searching per pixel.
constexpr size_t kCellSearchPixels = size_t{1} << 16;

// The published form keeps a bias array next to the frequencies: every step adds
// (freq >> 10) << 10 to bias while freq loses freq >> 10, and a win takes beta * gamma
// = 1024 * beta off bias while freq gains beta. Both start from (0, one / size), so
// bias == 1024 * (freq_one - freq) throughout, and the contest's bias >> 12 equals
// (freq_one - freq) >> 2. The network therefore keeps only the frequencies.
static_assert(kGammaShift == 10 && kBeta << kGammaShift == kIntBias << (kGammaShift - kBetaShift),
              "the bias identity needs betagamma == 1024 * beta");
static_assert(kIntBiasShift - kNetBiasShift == 12, "the bias term is (freq_one - freq) >> 2");
// The contest compares biased distances with this offset added to the bias term, which
// keeps them inside int16 for the vector form; comparisons are unchanged by it.
constexpr int kBiasOffset = 16384;

// Bounds that make the int16 contest exact (see contest()): channels stay in 0..4095
// (every update moves a channel part of the way toward a sample, and the initial ramp
// is below 4096), so a distance is at most 16380; freq stays in 0..66623 (the largest
// value that one decay and one win map back below itself).
constexpr int kMaxChannel = 4095;
[[maybe_unused]] constexpr int kMaxFreq = 66623;  // used by the vector form
static_assert(4 * kMaxChannel <= INT16_MAX, "distances fit int16");

class Network {
 public:
  explicit Network(size_t size)
      : size_(static_cast<int>(size)),
        freq_one_(kIntBias / size_),
        freq_(size, freq_one_),
        radpower_(std::max<size_t>(size >> 3, 1)) {
    // Neuron i starts on the grey diagonal, every channel i * 256 / size (scaled).
    for (auto& ch : ch_) {
      ch.resize(size + kLanePadding);
      for (int i = 0; i < size_; ++i) {
        ch[static_cast<size_t>(i)] = static_cast<int16_t>((i << (kNetBiasShift + 8)) / size_);
      }
    }
  }

  void learn(const uint8_t* rgba, size_t pixels, int sample_factor) {
    size_t step = 1;
    if (pixels < kMinPixels) {
      sample_factor = 1;
    } else {
      step = kPrimes[3];
      for (size_t p : kPrimes) {
        if (pixels % p != 0) {
          step = p;
          break;
        }
      }
    }
    const size_t samples = pixels / static_cast<size_t>(sample_factor);
    const size_t delta = std::max<size_t>(samples / kCycles, 1);
    const int alpha_dec = 30 + (sample_factor - 1) / 3;
    int alpha = kInitAlpha;
    int radius = (size_ >> 3) << kRadiusBiasShift;
    int rad = set_radius(radius, alpha);

    size_t pos = 0;
    for (size_t i = 1; i <= samples; ++i) {
      const uint8_t* p = rgba + pos * 4;
      const int px[4] = {p[0] << kNetBiasShift, p[1] << kNetBiasShift, p[2] << kNetBiasShift,
                         p[3] << kNetBiasShift};
      const int winner = contest(px);
      alter_single(alpha, winner, px);
      if (rad != 0) alter_neighbours(rad, winner, px);
      pos += step;
      if (pos >= pixels) pos -= pixels;
      if (i % delta == 0) {
        alpha -= alpha / alpha_dec;
        radius -= radius / kRadiusDec;
        rad = set_radius(radius, alpha);
      }
    }
  }

  // Unbias: back to 0..255 with rounding, entry i = neuron i.
  void write_map(uint8_t* map) const {
    for (size_t i = 0; i < static_cast<size_t>(size_); ++i) {
      for (size_t c = 0; c < 4; ++c) {
        const int v = (ch_[c][i] + (1 << (kNetBiasShift - 1))) >> kNetBiasShift;
        map[i * 4 + c] = static_cast<uint8_t>(std::min(v, 255));
      }
    }
  }

 private:
  // Running minimum of one contest: the value and the first neuron holding it.
  struct Best {
    int value = INT_MAX;
    int neuron = 0;
  };

  // Neighbourhood weights alpha * (rad^2 - d^2) / rad^2 (in 1/256) for d < rad; a radius
  // of one neuron or less means no neighbours move.
  int set_radius(int radius, int alpha) {
    const int rad = radius >> kRadiusBiasShift;
    if (rad <= 1) return 0;
    for (int d = 0; d < rad; ++d) {
      radpower_[static_cast<size_t>(d)] = alpha * (((rad * rad - d * d) * kRadBias) / (rad * rad));
    }
#ifdef GIF_SIMD128
    // The same weights by signed neuron distance, 0 at the winner and beyond the radius,
    // split at bit 16 for the 16-bit lanes of alter_neighbours.
    const size_t centre = radpower_.size() + kLanePadding;
    weight_low_.assign(2 * centre + kLanePadding, 0);
    weight_high_.assign(2 * centre + kLanePadding, 0);
    for (size_t d = 1; d < static_cast<size_t>(rad); ++d) {
      const int w = radpower_[d];
      weight_low_[centre + d] = weight_low_[centre - d] = static_cast<uint16_t>(w & 0xffff);
      weight_high_[centre + d] = weight_high_[centre - d] = static_cast<int16_t>(w >> 16);
    }
#endif
    return rad;
  }

  // Finds the neuron nearest to px (sum of absolute differences) and the one nearest
  // after its bias, decays every frequency, rewards the nearest and returns the biased
  // winner. Ties go to the lowest neuron, as in a plain scan with strict comparisons.
  int contest(const int (&px)[4]) {
    Best near, biased;
    int from = 0;
#ifdef GIF_SIMD128
    // With at least 8 neurons freq_one <= 8192, so the offset bias term lies in
    // -272..18432 and a biased distance in -18432..16652: all of it fits int16 lanes,
    // eight neurons at a time.
    constexpr int kTermLow = ((0 - kMaxFreq) >> 2) + kBiasOffset;
    constexpr int kTermHigh = ((kIntBias / 8) >> 2) + kBiasOffset;
    static_assert(kTermLow >= INT16_MIN && kTermHigh <= INT16_MAX, "bias term fits int16");
    static_assert(4 * kMaxChannel - kTermLow <= INT16_MAX && -kTermHigh >= INT16_MIN,
                  "biased distance fits int16");
    from = contest_simd(px, near, biased);
#endif
    contest_scalar(px, from, near, biased);
    freq_[static_cast<size_t>(near.neuron)] += kBeta;
    return biased.neuron;
  }

  void contest_scalar(const int (&px)[4], int from, Best& near, Best& biased) {
    for (int i = from; i < size_; ++i) {
      const size_t u = static_cast<size_t>(i);
      const int dist = std::abs(ch_[0][u] - px[0]) + std::abs(ch_[1][u] - px[1]) +
                       std::abs(ch_[2][u] - px[2]) + std::abs(ch_[3][u] - px[3]);
      if (dist < near.value) near = {dist, i};
      const int b = dist - (((freq_one_ - freq_[u]) >> 2) + kBiasOffset);
      if (b < biased.value) biased = {b, i};
      freq_[u] -= freq_[u] >> kBetaShift;
    }
  }

#ifdef GIF_SIMD128
  // The first size_ & ~7 neurons, eight per step; returns where the scalar tail starts.
  // Each lane keeps its own minimum and the first neuron that reached it; the lanes are
  // merged by value, then by neuron, which is what a scalar scan would have found.
  int contest_simd(const int (&px)[4], Best& near, Best& biased) {
    using namespace simd;
    const int end = size_ & ~7;
    if (end == 0) return 0;
    const V pr = splat16(static_cast<int16_t>(px[0]));
    const V pg = splat16(static_cast<int16_t>(px[1]));
    const V pb = splat16(static_cast<int16_t>(px[2]));
    const V pa = splat16(static_cast<int16_t>(px[3]));
    const V one = splat32(freq_one_);
    const V offset = splat32(kBiasOffset);
    const V eight = splat16(8);
    V idx = lanes16();
    V near_v = splat16(INT16_MAX), near_i = zero();
    V bias_v = splat16(INT16_MAX), bias_i = zero();
    auto absdiff = [](V x, V y) { return max16(sub16(x, y), sub16(y, x)); };
    // Vector stores may alias anything, so the arrays are read through locals.
    const int16_t* r = ch_[0].data();
    const int16_t* g = ch_[1].data();
    const int16_t* b = ch_[2].data();
    const int16_t* a = ch_[3].data();
    int* freq = freq_.data();
    for (int i = 0; i < end; i += 8) {
      const V dist = add16(add16(absdiff(load(r + i), pr), absdiff(load(g + i), pg)),
                           add16(absdiff(load(b + i), pb), absdiff(load(a + i), pa)));
      const V lt = less16(dist, near_v);
      near_v = min16(near_v, dist);
      near_i = select(lt, idx, near_i);

      int* f = freq + i;
      const V f_lo = load(f), f_hi = load(f + 4);
      const V term = narrow32(add32(shr32<2>(sub32(one, f_lo)), offset),
                              add32(shr32<2>(sub32(one, f_hi)), offset));
      store(f, sub32(f_lo, shr32<kBetaShift>(f_lo)));
      store(f + 4, sub32(f_hi, shr32<kBetaShift>(f_hi)));
      const V bd = sub16(dist, term);
      const V blt = less16(bd, bias_v);
      bias_v = min16(bias_v, bd);
      bias_i = select(blt, idx, bias_i);
      idx = add16(idx, eight);
    }
    merge_lanes(near_v, near_i, near);
    merge_lanes(bias_v, bias_i, biased);
    return end;
  }

  // Pairs each lane's value (high half) with its neuron (low half): the smallest pair
  // is the smallest value at its lowest neuron. Branch-free, as the winner is random.
  static void merge_lanes(simd::V values, simd::V neurons, Best& best) {
    alignas(16) int32_t keys[8];
    simd::store(keys, simd::zip_low16(neurons, values));
    simd::store(keys + 4, simd::zip_high16(neurons, values));
    int32_t k = keys[0];
    for (int j = 1; j < 8; ++j) k = std::min(k, keys[j]);
    best = {k >> 16, k & 0xffff};
  }
#endif

  void alter_single(int alpha, int i, const int (&px)[4]) {
    for (size_t c = 0; c < 4; ++c) {
      int16_t& v = ch_[c][static_cast<size_t>(i)];
      v = static_cast<int16_t>(v - (alpha * (v - px[c])) / kInitAlpha);
    }
  }

  // Neighbours within the radius move toward px by weight / 2^18 of the difference.
  void alter_neighbours(int rad, int i, const int (&px)[4]) {
#ifdef GIF_SIMD128
    // Eight neurons per step, the winner and neurons past the radius with weight 0 (left
    // as they are); the last step may run into the padding after the last neuron.
    // trunc(w * diff / 2^18) for w = h * 2^16 + l (h <= 4) and |diff| < 2^12 is
    // sign(diff) * ((h * |diff| + hi16(l * |diff|)) >> 2): the dropped low half of
    // l * |diff| is below one 2^16 unit and cannot carry into the quotient.
    static_assert(kAlphaRadBias == 1 << 18 && (kInitAlpha * kRadBias) >> 16 <= 4,
                  "weights split at bit 16 with a small high part");
    using namespace simd;
    const int from = std::max(i - rad + 1, 0);
    const int to = std::min(i + rad, size_);
    const size_t centre = radpower_.size() + kLanePadding;
    V p[4];
    for (int c = 0; c < 4; ++c) p[c] = splat16(static_cast<int16_t>(px[c]));
    int16_t* ch[4] = {ch_[0].data(), ch_[1].data(), ch_[2].data(), ch_[3].data()};
    for (int n = from; n < to; n += 8) {
      const size_t at = centre + static_cast<size_t>(n) - static_cast<size_t>(i);
      const V low = load(&weight_low_[at]);
      const V high = load(&weight_high_[at]);
      for (int c = 0; c < 4; ++c) {
        int16_t* where = ch[c] + n;
        const V v = load(where);
        const V diff = sub16(v, p[c]);
        const V sign = shr16<15>(diff);
        const V mag = sub16(bit_xor(diff, sign), sign);
        const V q = shr_u16<2>(add16(mul16(high, mag), mulhi_u16(low, mag)));
        store(where, sub16(v, sub16(bit_xor(q, sign), sign)));
      }
    }
#else
    const int lo = std::max(i - rad, -1);
    const int hi = std::min(i + rad, size_);
    for (int j = i + 1, k = i - 1, d = 1; j < hi || k > lo; ++d) {
      const int w = radpower_[static_cast<size_t>(d)];
      if (j < hi) move(j++, w, px);
      if (k > lo) move(k--, w, px);
    }
#endif
  }

#ifndef GIF_SIMD128
  void move(int i, int w, const int (&px)[4]) {
    for (size_t c = 0; c < 4; ++c) {
      int16_t& v = ch_[c][static_cast<size_t>(i)];
      v = static_cast<int16_t>(v - (w * (v - px[c])) / kAlphaRadBias);
    }
  }
#endif

  // Room after the last neuron for a vector step that starts before it.
  static constexpr size_t kLanePadding = 8;
  int size_;
  int freq_one_;
  // R, G, B, A of every neuron, scaled by 2^kNetBiasShift (0..kMaxChannel), one array per
  // channel so the contest reads eight neurons per load.
  std::vector<int16_t> ch_[4];
  std::vector<int> freq_;
  std::vector<int> radpower_;  // weight by neuron distance, below the radius
#ifdef GIF_SIMD128
  std::vector<uint16_t> weight_low_;
  std::vector<int16_t> weight_high_;
#endif
};

}  // namespace

namespace {
size_t clamp_colors(size_t colors) { return std::clamp<size_t>(colors, 1, NeuQuant::kMaxColors); }
}  // namespace

size_t NeuQuant::storage_bytes(size_t colors) {
  colors = clamp_colors(colors);
  return colors * 4 + colors * 4 * sizeof(int32_t) + colors * sizeof(uint16_t);
}

NeuQuant::NeuQuant(const uint8_t* rgba, size_t len, size_t colors, int sample_factor)
    : owned_(new uint8_t[storage_bytes(colors)]) {
  train(rgba, len, colors, sample_factor, owned_.get());
}

NeuQuant::NeuQuant(const uint8_t* rgba, size_t len, size_t colors, int sample_factor,
                   void* storage) {
  train(rgba, len, colors, sample_factor, storage);
}

void NeuQuant::train(const uint8_t* rgba, size_t len, size_t colors, int sample_factor,
                     void* storage) {
  // The callers check their inputs; clamping here keeps a bad call defined anyway.
  colors = clamp_colors(colors);
  sample_factor = std::max(sample_factor, 1);
  // The int32 table first, so each table is aligned for its type.
  sorted_ = static_cast<int32_t*>(storage);
  map_ = reinterpret_cast<uint8_t*>(sorted_ + colors * 4);
  order_ = reinterpret_cast<uint16_t*>(map_ + colors * 4);
  size_ = colors;
  Network net(colors);
  net.learn(rgba, len / 4, sample_factor);
  net.write_map(map_);

  // Green-sorted index; ties keep entry order so the search's tie rule is easy to keep.
  std::iota(order_, order_ + colors, uint16_t{0});
  std::stable_sort(order_, order_ + colors,
                   [this](uint16_t x, uint16_t y) { return map_[x * 4u + 1] < map_[y * 4u + 1]; });
  for (size_t p = 0; p < colors; ++p) {
    for (size_t c = 0; c < 4; ++c) sorted_[p * 4 + c] = map_[order_[p] * size_t{4} + c];
  }
  size_t p = 0;
  for (int g = 0; g < 256; ++g) {
    while (p < colors && sorted_[p * 4 + 1] < g) ++p;
    netindex_[static_cast<size_t>(g)] = static_cast<uint16_t>(p);
  }
}

size_t NeuQuant::size() const { return size_; }

const uint8_t* NeuQuant::entry(size_t i) const { return map_ + i * 4; }

void NeuQuant::color_map_rgb(uint8_t* out) const {
  for (size_t i = 0; i < size(); ++i) {
    out[i * 3 + 0] = map_[i * 4 + 0];
    out[i * 3 + 1] = map_[i * 4 + 1];
    out[i * 3 + 2] = map_[i * 4 + 2];
  }
}

void NeuQuant::color_map_rgba(uint8_t* out) const { std::copy(map_, map_ + size_ * 4, out); }

size_t NeuQuant::nearest(uint8_t r, uint8_t g, uint8_t b, uint8_t a) const {
  return search(r, g, b, a, INT_MAX, size());
}

// Walks outwards from the first entry with green >= g. Going up, green only grows, and
// going down it only shrinks, so once the green difference alone, squared, exceeds the
// best distance, nothing further that way can be nearer or equally near: the result is
// the exact nearest entry, ties to the lowest index. `best_d`, `best` seed the search
// with a known entry and its distance (INT_MAX and size() for none).
size_t NeuQuant::search(int r, int g, int b, int a, int best_d, size_t best) const {
  const int n = static_cast<int>(size());
  const int32_t* s = sorted_;
  int up = netindex_[static_cast<size_t>(g)];
  int down = up - 1;
  auto visit = [&](int pos) {
    const int32_t* e = s + pos * 4;
    const int dr = e[0] - r, dg = e[1] - g, db = e[2] - b, da = e[3] - a;
    const int d = dr * dr + dg * dg + db * db + da * da;
    const size_t idx = order_[static_cast<size_t>(pos)];
    if (d < best_d || (d == best_d && idx < best)) {
      best_d = d;
      best = idx;
    }
  };
  while (up < n || down >= 0) {
    if (up < n) {
      const int dg = s[up * 4 + 1] - g;
      if (dg * dg > best_d) {
        up = n;
      } else {
        visit(up++);
      }
    }
    if (down >= 0) {
      const int dg = g - s[down * 4 + 1];
      if (dg * dg > best_d) {
        down = -1;
      } else {
        visit(down--);
      }
    }
  }
  return best;
}

namespace {

// Exact nearest-entry lookup for whole images. RGBA space is cut into fine cells of
// 2^kFineShift values per channel; a cell's list holds every entry that can be nearest
// (or equally near) to some colour inside it, sorted by its least possible distance to
// the cell. A pixel scans its cell's list only while that bound could still win. Lists
// are built the first time a pixel lands in their cell, from the list of the enclosing
// coarse cell, so the cost follows the colours present rather than the image size; the
// table of fine cells is likewise allocated per coarse cell on first use.
class CellSearch {
 public:
  explicit CellSearch(const NeuQuant& q) : coarse_(kCoarseCells, Coarse{kUnbuilt, kUnbuilt}) {
    for (size_t i = 0; i < q.size(); ++i) {
      const uint8_t* e = q.entry(i);
      all_.push_back({{e[0], e[1], e[2], e[3]}, static_cast<int32_t>(i)});
    }
    all_.push_back(kEnd);
    scratch_.resize(q.size());
  }

  size_t nearest(const uint8_t* p) {
    Coarse& coarse = coarse_[coarse_cell(p)];
    if (coarse.fine == kUnbuilt) {
      coarse.list = build(p, kCoarseShift, all_.data(), false);
      coarse.fine = static_cast<uint32_t>(fine_.size());
      fine_.resize(fine_.size() + kFinePerCoarse, kUnbuilt);
    }
    uint32_t& fine = fine_[coarse.fine + fine_cell(p)];
    // `build` reads the coarse list completely before it appends to lists_.
    if (fine == kUnbuilt) fine = build(p, kFineShift, &lists_[coarse.list], true);
    const uint32_t start = fine;
    // Most pixels settle within the first few candidates, which are taken together
    // without branches; the rest only while their bound may still win.
    const Candidate* c = &lists_[start];
    int32_t best = first_keys(c, p);
    for (c += kFirst; c->word <= best; ++c) best = std::min(best, key(*c, p));
    return static_cast<size_t>(best & kIndexMask);
  }

 private:
  struct Candidate {
    uint8_t rgba[4];
    // bound << kIndexBits | index, where bound is the least squared distance from the
    // cell. kEnd ends a list. Compared with a key (below), word <= key exactly when the
    // candidate could still be nearer, or as near with a lower index.
    int32_t word;
  };
  // 4 * 255^2 < 2^18, so a distance shifted past a 12-bit index still fits an int32.
  static constexpr int kIndexBits = 12;
  static constexpr int32_t kIndexMask = (1 << kIndexBits) - 1;
  static_assert(NeuQuant::kMaxColors <= size_t{1} << kIndexBits, "index fits the key");
  static constexpr int kFirst = 4;  // candidates every pixel takes; lists pad up to it
  // Alpha is cut like the colours: a coarse alpha cell would put the whole alpha range
  // into every list's reach.
  static constexpr int kFineShift = 3;    // 8 values per channel
  static constexpr int kCoarseShift = 5;  // 32 values per channel
  static constexpr int kSubBits = kCoarseShift - kFineShift;
  static constexpr size_t kFinePerCoarse = size_t{1} << (4 * kSubBits);
  static constexpr size_t kCoarseCells = size_t{1} << (4 * (8 - kCoarseShift));
  static constexpr uint32_t kUnbuilt = UINT32_MAX;
  static constexpr Candidate kEnd = {{0, 0, 0, 0}, INT32_MAX};

  struct Coarse {
    uint32_t list;  // offset of its list in lists_
    uint32_t fine;  // offset of its kFinePerCoarse fine cells in fine_
  };

  static size_t coarse_cell(const uint8_t* p) {
    constexpr int kBits = 8 - kCoarseShift;
    return (size_t{p[0]} >> kCoarseShift) << (3 * kBits) |
           (size_t{p[1]} >> kCoarseShift) << (2 * kBits) | (size_t{p[2]} >> kCoarseShift) << kBits |
           (size_t{p[3]} >> kCoarseShift);
  }

  static size_t fine_cell(const uint8_t* p) {
    constexpr size_t kMask = (size_t{1} << kSubBits) - 1;
    auto sub = [](uint8_t v) { return (size_t{v} >> kFineShift) & kMask; };
    return sub(p[0]) << (3 * kSubBits) | sub(p[1]) << (2 * kSubBits) | sub(p[2]) << kSubBits |
           sub(p[3]);
  }

  // (squared distance, entry) as one int: the smallest key is the nearest entry, ties
  // to the lowest index.
  static int32_t key(const Candidate& c, const uint8_t* p) {
    const int dr = c.rgba[0] - p[0], dg = c.rgba[1] - p[1], db = c.rgba[2] - p[2],
              da = c.rgba[3] - p[3];
    return (dr * dr + dg * dg + db * db + da * da) << kIndexBits | (c.word & kIndexMask);
  }

  // The smallest key of c[0..kFirst).
  static int32_t first_keys(const Candidate* c, const uint8_t* p) {
#ifdef GIF_SIMD128
    static_assert(kFirst % 4 == 0 && sizeof(Candidate) == 8, "four candidates in two loads");
    using namespace simd;
    int32_t px;
    std::memcpy(&px, p, 4);
    const V pix = widen_low_u8(splat32(px));  // R G B A R G B A
    const V index_mask = splat32(kIndexMask);
    V keys = splat32(INT32_MAX);
    for (int k = 0; k < kFirst; k += 4) {
      const V c01 = load(c + k);
      const V c23 = load(c + k + 2);
      const V colours = evens32(c01, c23);
      const V d01 = sub16(widen_low_u8(colours), pix);
      const V d23 = sub16(widen_high_u8(colours), pix);
      const V s01 = dot16(d01, d01);  // R^2+G^2, B^2+A^2 per candidate
      const V s23 = dot16(d23, d23);
      const V dist = add32(evens32(s01, s23), odds32(s01, s23));
      keys = min32(keys, bit_or(shl32<kIndexBits>(dist), bit_and(odds32(c01, c23), index_mask)));
    }
    return least32(keys);
#else
    int32_t best = key(c[0], p);
    for (int k = 1; k < kFirst; ++k) best = std::min(best, key(c[k], p));
    return best;
#endif
  }

  // A coarse cell's list is a superset of each of its fine cells' lists: a smaller
  // cell has no larger farthest-corner distances and no smaller least distances.
  // Every colour in the cell lies within `reach` (the smallest farthest-corner distance
  // of any entry) of some entry, so its nearest entry has a least distance <= reach.
  // A searched list is padded to kFirst with copies of its first candidate, which give
  // the same key again; then kEnd.
  uint32_t build(const uint8_t* p, int shift, const Candidate* from, bool searched) {
    int lo[4], hi[4];
    for (int c = 0; c < 4; ++c) {
      lo[c] = p[c] >> shift << shift;
      hi[c] = lo[c] + (1 << shift) - 1;
    }
    // Two passes: the least distances and `reach` first, then the candidates within it.
    // Branch-free, since which side of the cell an entry lies on is unpredictable.
    size_t count = 0;
    int reach = INT_MAX;
    for (; from->word != kEnd.word; ++from) {
      int least = 0, most = 0;
      for (int c = 0; c < 4; ++c) {
        const int v = from->rgba[c];
        const int out = std::max(lo[c] - v, 0) + std::max(v - hi[c], 0);
        const int far = std::max(v - lo[c], hi[c] - v);
        least += out * out;
        most += far * far;
      }
      scratch_[count] = {{from->rgba[0], from->rgba[1], from->rgba[2], from->rgba[3]},
                         least << kIndexBits | (from->word & kIndexMask)};
      ++count;
      reach = std::min(reach, most);
    }
    const uint32_t start = static_cast<uint32_t>(lists_.size());
    const int32_t limit = reach << kIndexBits | kIndexMask;
    for (size_t i = 0; i < count; ++i) {
      if (scratch_[i].word <= limit) lists_.push_back(scratch_[i]);
    }
    std::sort(lists_.begin() + start, lists_.end(),
              [](const Candidate& x, const Candidate& y) { return x.word < y.word; });
    if (searched) {
      while (lists_.size() - start < kFirst) lists_.push_back(lists_[start]);
    }
    lists_.push_back(kEnd);
    return start;
  }

  std::vector<Candidate> all_;      // every entry with bound 0, then kEnd
  std::vector<Candidate> scratch_;  // one per entry
  std::vector<Candidate> lists_;    // every list built so far
  std::vector<Coarse> coarse_;
  std::vector<uint32_t> fine_;  // list offsets, kFinePerCoarse per coarse cell in use
};

}  // namespace

void NeuQuant::map_pixels(const uint8_t* rgba, size_t n, uint8_t* out) const {
  if (n >= kCellSearchPixels) {
    // Runs of one colour are looked up once.
    CellSearch cells(*this);
    uint32_t last_px = 0;
    size_t last = 0;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* p = rgba + i * 4;
      uint32_t px;
      std::memcpy(&px, p, 4);
      if (i == 0 || px != last_px) {
        last = cells.nearest(p);
        last_px = px;
      }
      out[i] = static_cast<uint8_t>(last);
    }
    return;
  }
  // Neighbouring pixels are mostly alike: the previous pixel's entry seeds the search
  // with a tight bound, which prunes it early without changing its result.
  size_t prev = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = rgba + i * 4;
    const uint8_t* e = entry(prev);
    const int dr = e[0] - p[0], dg = e[1] - p[1], db = e[2] - p[2], da = e[3] - p[3];
    prev = search(p[0], p[1], p[2], p[3], dr * dr + dg * dg + db * db + da * da, prev);
    out[i] = static_cast<uint8_t>(prev);
  }
}

}  // namespace gif
