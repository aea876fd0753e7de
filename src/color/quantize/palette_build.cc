// color/quantize/palette_build.cc: median cut on 64 buckets over a box's range in the split
// channel, so each split costs a few passes over its box, then Lloyd passes in which only the
// points whose bounds no longer prove their centroid are searched (through the centroids'
// key order), fewer with every pass as the centroids settle.
#include "color/quantize/palette_build.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace gif::quant {

namespace {

inline int32_t channel(const Point& p, int ch) { return ch == 0 ? p.r : ch == 1 ? p.g : p.b; }

struct Stats {
  double w = 0;
  std::array<double, 3> sum{}, sq{};
  void add(const WeightedPoint& p) {
    const double w1 = p.w;
    w += w1;
    for (int ch = 0; ch < 3; ++ch) {
      const double v = channel(p.c, ch);
      sum[ch] += w1 * v;
      sq[ch] += w1 * v * v;
    }
  }
  void add(const Stats& o) {
    w += o.w;
    for (int ch = 0; ch < 3; ++ch) {
      sum[ch] += o.sum[ch];
      sq[ch] += o.sq[ch];
    }
  }
  double err(int ch) const { return w > 0 ? sq[ch] - sum[ch] * sum[ch] / w : 0; }
  double err() const { return err(0) + err(1) + err(2); }
};

struct Box {
  size_t begin, end;
  Stats st;
  bool splittable;
};

Stats stats_of(const std::vector<WeightedPoint>& pts, size_t b, size_t e) {
  Stats s;
  for (size_t i = b; i < e; ++i) s.add(pts[i]);
  return s;
}

// Splits box along its best channel at the bucket boundary that leaves the least error;
// false when no channel has two occupied buckets.
bool split(std::vector<WeightedPoint>& pts, Box& box, Box& right) {
  std::array<int, 3> axes{0, 1, 2};
  std::sort(axes.begin(), axes.end(), [&](int a, int b) {
    const double ea = box.st.err(a), eb = box.st.err(b);
    return ea != eb ? ea > eb : a < b;
  });
  for (int ax : axes) {
    // 64 buckets over the box's own range, so small boxes still split finely.
    int32_t lo = channel(pts[box.begin].c, ax), hi = lo;
    for (size_t i = box.begin; i < box.end; ++i) {
      lo = std::min(lo, channel(pts[i].c, ax));
      hi = std::max(hi, channel(pts[i].c, ax));
    }
    if (lo == hi) continue;
    const int64_t span = int64_t{hi} - lo + 1;
    auto bucket_of = [&](const Point& p) {
      return static_cast<int>((int64_t{channel(p, ax)} - lo) * 64 / span);
    };
    std::array<Stats, 64> bucket;
    for (size_t i = box.begin; i < box.end; ++i)
      bucket[static_cast<size_t>(bucket_of(pts[i].c))].add(pts[i]);
    Stats left;
    double best = -1;
    int cut = -1;
    for (int t = 0; t < 63; ++t) {
      left.add(bucket[static_cast<size_t>(t)]);
      const double wr = box.st.w - left.w;
      if (left.w <= 0 || wr <= 0) continue;
      // Least error left = most of sum^2 / w kept in the two halves.
      double kept = 0;
      for (int ch = 0; ch < 3; ++ch) {
        const double sr = box.st.sum[ch] - left.sum[ch];
        kept += left.sum[ch] * left.sum[ch] / left.w + sr * sr / wr;
      }
      if (kept > best) {
        best = kept;
        cut = t;
      }
    }
    if (cut < 0) continue;
    auto mid = std::partition(pts.begin() + static_cast<std::ptrdiff_t>(box.begin),
                              pts.begin() + static_cast<std::ptrdiff_t>(box.end),
                              [&](const WeightedPoint& p) { return bucket_of(p.c) <= cut; });
    const size_t m = static_cast<size_t>(mid - pts.begin());
    right = {m, box.end, stats_of(pts, m, box.end), box.end - m > 1};
    box = {box.begin, m, stats_of(pts, box.begin, m), m - box.begin > 1};
    return true;
  }
  return false;
}

Point mean_of(const std::vector<WeightedPoint>& pts, size_t b, size_t e) {
  int64_t w = 0, r = 0, g = 0, bl = 0;
  for (size_t i = b; i < e; ++i) {
    w += pts[i].w;
    r += int64_t{pts[i].w} * pts[i].c.r;
    g += int64_t{pts[i].w} * pts[i].c.g;
    bl += int64_t{pts[i].w} * pts[i].c.b;
  }
  if (w == 0) return pts[b].c;
  return {static_cast<int32_t>((r + w / 2) / w), static_cast<int32_t>((g + w / 2) / w),
          static_cast<int32_t>((bl + w / 2) / w)};
}

}  // namespace

std::vector<Point> median_cut(std::vector<WeightedPoint>& pts, size_t k) {
  std::vector<Box> boxes;
  if (pts.empty() || k == 0) return {};
  boxes.push_back({0, pts.size(), stats_of(pts, 0, pts.size()), pts.size() > 1});
  while (boxes.size() < k) {
    size_t pick = SIZE_MAX;
    double worst = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (!boxes[i].splittable) continue;
      const double e = boxes[i].st.err();
      if (pick == SIZE_MAX || e > worst) {
        pick = i;
        worst = e;
      }
    }
    if (pick == SIZE_MAX) break;
    Box right{};
    if (!split(pts, boxes[pick], right)) {
      boxes[pick].splittable = false;
      continue;
    }
    boxes.push_back(right);
  }
  std::vector<Point> out;
  out.reserve(boxes.size());
  for (const Box& b : boxes) out.push_back(mean_of(pts, b.begin, b.end));
  return out;
}

Lloyd::Lloyd(const std::vector<WeightedPoint>& pts, std::vector<Point> centroids)
    : pts_(pts),
      centroids_(std::move(centroids)),
      assign_(pts.size(), 0),
      upper_(pts.size(), 0),
      lower_(pts.size(), 0) {}

uint16_t Lloyd::search(const Point& p, double& d1, double& d2) const {
  uint16_t best;
  int32_t b1, b2;
  by_key_.nearest_two(p, best, b1, b2);
  d1 = std::sqrt(static_cast<double>(b1));
  d2 = b2 == std::numeric_limits<int32_t>::max() ? HUGE_VAL : std::sqrt(static_cast<double>(b2));
  return best;
}

size_t Lloyd::step() {
  // Bounds are kept loose by kSlack so that rounding in the square roots can never let a
  // point skip a search it needs; distinct integer distances differ by far more.
  constexpr double kSlack = 1e-6;
  const size_t k = centroids_.size();
  std::vector<uint16_t> ids(k);
  for (size_t j = 0; j < k; ++j) ids[j] = static_cast<uint16_t>(j);
  by_key_.reset(centroids_.data(), ids.data(), k);
  // Half the distance from each centroid to its nearest other one: the second nearest of a
  // centroid's own position is that other one (or a twin at distance 0).
  std::vector<double> half_gap(k, HUGE_VAL);
  for (size_t i = 0; i < k; ++i) {
    uint16_t self;
    int32_t d1, d2;
    by_key_.nearest_two(centroids_[i], self, d1, d2);
    if (k > 1) half_gap[i] = std::sqrt(static_cast<double>(d2)) / 2;
  }
  std::vector<int64_t> acc(k * 4, 0);
  size_t changed = 0;
  for (size_t i = 0; i < pts_.size(); ++i) {
    const Point& p = pts_[i].c;
    uint16_t a = assign_[i];
    if (first_) {
      a = search(p, upper_[i], lower_[i]);
      ++changed;
    } else {
      const double bound = std::max(half_gap[a], lower_[i]);
      if (!(upper_[i] < bound)) {
        upper_[i] = std::sqrt(static_cast<double>(dist2(p, centroids_[a])));
        if (!(upper_[i] < bound)) {
          a = search(p, upper_[i], lower_[i]);
          if (a != assign_[i]) ++changed;
        }
      }
    }
    assign_[i] = a;
    int64_t* s = &acc[size_t{a} * 4];
    s[0] += pts_[i].w;
    s[1] += int64_t{pts_[i].w} * p.r;
    s[2] += int64_t{pts_[i].w} * p.g;
    s[3] += int64_t{pts_[i].w} * p.b;
  }
  first_ = false;
  const std::vector<Point> old = centroids_;
  std::vector<bool> taken;
  for (size_t j = 0; j < k; ++j) {
    const int64_t* s = &acc[j * 4];
    if (s[0] > 0) {
      centroids_[j] = {static_cast<int32_t>((s[1] + s[0] / 2) / s[0]),
                       static_cast<int32_t>((s[2] + s[0] / 2) / s[0]),
                       static_cast<int32_t>((s[3] + s[0] / 2) / s[0])};
      continue;
    }
    // An empty centroid is worth most where the error is largest.
    taken.resize(pts_.size(), false);
    size_t pick = SIZE_MAX;
    double worst = -1;
    for (size_t i = 0; i < pts_.size(); ++i) {
      if (taken[i]) continue;
      const double e = static_cast<double>(pts_[i].w) * dist2(pts_[i].c, old[assign_[i]]);
      if (e > worst) {
        worst = e;
        pick = i;
      }
    }
    if (pick == SIZE_MAX) continue;
    taken[pick] = true;
    centroids_[j] = pts_[pick].c;
    ++changed;
  }
  std::vector<double> drift(k);
  double most = 0;
  for (size_t j = 0; j < k; ++j) {
    drift[j] = std::sqrt(static_cast<double>(dist2(old[j], centroids_[j])));
    most = std::max(most, drift[j]);
  }
  for (size_t i = 0; i < pts_.size(); ++i) {
    upper_[i] += drift[assign_[i]] + kSlack;
    lower_[i] -= most + kSlack;
  }
  return changed;
}

std::vector<uint8_t> build_palette(std::vector<WeightedPoint>& pts, size_t k, int effort) {
  // Lloyd passes by effort; each costs at most one search per point, the first exactly that.
  static constexpr int kPasses[11] = {0, 0, 1, 2, 3, 4, 6, 8, 12, 16, 24};
  std::vector<Point> centroids = median_cut(pts, k);
  const int passes = kPasses[std::clamp(effort, 1, 10)];
  if (passes > 0) {
    Lloyd lloyd(pts, std::move(centroids));
    for (int p = 0; p < passes; ++p)
      if (lloyd.step() == 0) break;
    centroids = lloyd.centroids();
  }
  std::vector<uint8_t> rgb;
  rgb.reserve(centroids.size() * 3);
  constexpr int32_t kHalf = 1 << (kFracBits - 1);
  for (const Point& c : centroids) {
    rgb.push_back(static_cast<uint8_t>(std::clamp((c.r + kHalf) >> kFracBits, 0, 255)));
    rgb.push_back(static_cast<uint8_t>(std::clamp((c.g + kHalf) >> kFracBits, 0, 255)));
    rgb.push_back(static_cast<uint8_t>(std::clamp((c.b + kHalf) >> kFracBits, 0, 255)));
  }
  return rgb;
}

}  // namespace gif::quant
