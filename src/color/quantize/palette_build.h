// color/quantize/palette_build.h: from weighted colours to a palette: a variance-splitting
// median cut for the start, then Lloyd (k-means) passes weighted by how often each colour
// occurs. Owns no state between calls; knows nothing of pixels or images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "color/quantize/nearest.h"

namespace gif::quant {

// Colours at 4 fractional bits (channel * 16, so 0..4095) with how many pixels they stand for.
inline constexpr int kFracBits = 4;
struct WeightedPoint {
  Point c;
  uint32_t w = 0;
};

// At most k centroids (fewer only when there are fewer distinct points): boxes of points
// are split, largest squared error first, along their channel of largest error at the
// point that leaves the least error in the two halves. Reorders pts.
std::vector<Point> median_cut(std::vector<WeightedPoint>& pts, size_t k);

// Lloyd passes over weighted points, with Hamerly's bounds: each point keeps an upper
// bound on the distance to its centroid and a lower bound on the distance to every other;
// while the first stays below the second (or below half the distance from its centroid to
// the nearest other centroid) the point cannot change centroid and is not searched.
// Once the centroids settle, a pass costs little more than the centroid update.
class Lloyd {
 public:
  Lloyd(const std::vector<WeightedPoint>& pts, std::vector<Point> centroids);
  // One pass: every point is assigned its nearest centroid (squared distance, lowest index
  // on ties: exactly what a brute-force scan gives), then each centroid moves to the
  // rounded weighted mean of its points. A centroid left without points moves onto the
  // worst-served point (largest weight * squared distance) not yet taken. Returns how many
  // assignments changed (all of them on the first pass).
  size_t step();
  const std::vector<uint16_t>& assignment() const { return assign_; }
  const std::vector<Point>& centroids() const { return centroids_; }

 private:
  uint16_t search(const Point& p, double& d1, double& d2) const;

  const std::vector<WeightedPoint>& pts_;
  std::vector<Point> centroids_;
  KeyOrder by_key_;  // the centroids, rebuilt every pass
  std::vector<uint16_t> assign_;
  std::vector<double> upper_, lower_;
  bool first_ = true;
};

// Lloyd passes after median cut at `effort` (1..10); the palette as RGB triplets of
// whole channel values, at most k entries. pts must not be empty.
std::vector<uint8_t> build_palette(std::vector<WeightedPoint>& pts, size_t k, int effort);

}  // namespace gif::quant
