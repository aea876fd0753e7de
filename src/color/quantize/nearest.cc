// color/quantize/nearest.cc: a cell's candidates are the entries within d0 + 2h of its centre,
// where d0 is the distance from the centre to its nearest entry and h the cell's half
// diagonal. For p in the cell, its nearest entry e is within d(p, nearest of centre) <=
// h + d0 of p, hence within 2h + d0 of the centre: every entry that can win is listed, and
// ties too, so scanning the list in index order gives exactly the brute-force answer.
#include "color/quantize/nearest.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace gif::quant {

namespace {
// The least r with r * r >= v; the floating root is only a start, corrected exactly.
int64_t isqrt_up(int64_t v) {
  int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
  while (r * r < v) ++r;
  while (r > 0 && (r - 1) * (r - 1) >= v) --r;
  return r;
}
}  // namespace

inline int32_t key(const Point& p) { return p.r + p.g + p.b; }

void KeyOrder::reset(const Point* entries, const uint16_t* ids, size_t n) {
  ids_.assign(ids, ids + n);
  std::sort(ids_.begin(), ids_.end(), [&](uint16_t a, uint16_t b) {
    const int32_t ka = key(entries[a]), kb = key(entries[b]);
    return ka != kb ? ka < kb : a < b;
  });
  pts_.resize(n);
  keys_.resize(n);
  for (size_t s = 0; s < n; ++s) {
    pts_[s] = entries[ids_[s]];
    keys_[s] = key(pts_[s]);
  }
}

size_t KeyOrder::lower(int32_t k) const {
  return static_cast<size_t>(std::lower_bound(keys_.begin(), keys_.end(), k) - keys_.begin());
}

void KeyOrder::nearest_two(const Point& p, uint16_t& best, int32_t& d1, int32_t& d2) const {
  const int32_t k = key(p);
  const size_t n = keys_.size();
  best = 0;
  d1 = d2 = std::numeric_limits<int32_t>::max();
  auto consider = [&](size_t s) {
    const int32_t d = dist2(p, pts_[s]);
    if (d < d1 || (d == d1 && ids_[s] < best)) {
      d2 = d1;
      d1 = d;
      best = ids_[s];
    } else if (d < d2) {
      d2 = d;
    }
  };
  // Ties must survive, so a direction stops only where the bound is strictly larger.
  auto beyond = [&](int64_t dk) { return dk * dk > int64_t{d2} * 3; };
  size_t up = lower(k), down = up;
  bool up_open = up<n, down_open = down> 0;
  while (up_open || down_open) {
    if (up_open) {
      if (beyond(int64_t{keys_[up]} - k)) {
        up_open = false;
      } else {
        consider(up);
        up_open = ++up < n;
      }
    }
    if (down_open) {
      if (beyond(int64_t{k} - keys_[down - 1])) {
        down_open = false;
      } else {
        consider(down - 1);
        down_open = --down > 0;
      }
    }
  }
}

void NearestSearch::reset(const Point* entries, size_t n, size_t excluded) {
  built_ = false;  // until every table is made: a reset cut short is never reused
  entries_.assign(entries, entries + n);
  excluded_ = (excluded < n && n > 1) ? static_cast<uint32_t>(excluded) : UINT32_MAX;
  first_ = excluded_ == 0 ? 1 : 0;
  allowed_.clear();
  for (size_t i = 0; i < n; ++i)
    if (i != excluded_) allowed_.push_back(static_cast<uint16_t>(i));
  by_key_.reset(entries_.data(), allowed_.data(), allowed_.size());
  // An entry's second nearest from its own position is its nearest neighbour (or a twin).
  nn2_.assign(n, 0);
  if (allowed_.size() >= 2) {
    for (uint16_t i : allowed_) {
      uint16_t self;
      int32_t d1;
      by_key_.nearest_two(entries_[i], self, d1, nn2_[i]);
    }
  }
  coarse_.reset(size_t{1} << 15);
  fine_.clear();
  pool_.clear();
  coarse_pool_.clear();
  built_ = true;
}

void NearestSearch::reuse_or_reset(const Point* entries, size_t n, size_t excluded) {
  const uint32_t ex = (excluded < n && n > 1) ? static_cast<uint32_t>(excluded) : UINT32_MAX;
  const bool same =
      built_ && n == entries_.size() && ex == excluded_ &&
      std::equal(entries, entries + n, entries_.begin(), [](const Point& a, const Point& b) {
        return a.r == b.r && a.g == b.g && a.b == b.b;
      });
  if (!same) reset(entries, n, excluded);
}

uint32_t NearestSearch::build_fine(const Point& p, const uint16_t* from, size_t n, uint16_t& len) {
  constexpr int kShift = kFineShift;
  constexpr int32_t kSide = 1 << kShift;
  const Point centre{(p.r >> kShift) * kSide + kSide / 2, (p.g >> kShift) * kSide + kSide / 2,
                     (p.b >> kShift) * kSide + kSide / 2};
  int32_t d0 = std::numeric_limits<int32_t>::max();
  for (size_t k = 0; k < n; ++k) d0 = std::min(d0, dist2(centre, entries_[from[k]]));
  const int64_t reach = isqrt_up(d0) + 2 * kFineHalfDiagonal;
  const uint32_t at = static_cast<uint32_t>(pool_.size());
  for (size_t k = 0; k < n; ++k) {
    const int32_t d = dist2(centre, entries_[from[k]]);
    if (int64_t{d} <= reach * reach) {
      // Rounded down, so that r - kFineHalfDiagonal stays a lower bound of the distance.
      const int64_t up = isqrt_up(d);
      pool_.push_back({from[k], static_cast<uint16_t>(up * up > d ? up - 1 : up)});
    }
  }
  // Nearest the centre first: the scan in find() stops once the rest cannot be nearer.
  std::sort(pool_.begin() + at, pool_.end(), [](const Candidate& x, const Candidate& y) {
    return x.r != y.r ? x.r < y.r : x.id < y.id;
  });
  len = static_cast<uint16_t>(pool_.size() - at);
  return at;
}

uint32_t NearestSearch::build_coarse(const Point& p, uint16_t& len) {
  constexpr int kShift = 7;
  constexpr int32_t kSide = 1 << kShift;
  const Point centre{(p.r >> kShift) * kSide + kSide / 2, (p.g >> kShift) * kSide + kSide / 2,
                     (p.b >> kShift) * kSide + kSide / 2};
  constexpr int64_t kHalfDiagonal = (kSide * 866 + 999) / 1000;
  uint16_t best;
  int32_t d0, d1;
  by_key_.nearest_two(centre, best, d0, d1);
  const int64_t reach = isqrt_up(d0) + 2 * kHalfDiagonal;
  // Entries within reach of the centre have keys within sqrt(3) * reach of its key.
  const int64_t span = isqrt_up(3 * reach * reach);
  const int32_t k = centre.r + centre.g + centre.b;
  const uint32_t at = static_cast<uint32_t>(coarse_pool_.size());
  by_key_.each_in(static_cast<int32_t>(k - span), static_cast<int32_t>(k + span),
                  [&](uint16_t id, const Point& e) {
                    if (int64_t{dist2(centre, e)} <= reach * reach) coarse_pool_.push_back(id);
                  });
  len = static_cast<uint16_t>(coarse_pool_.size() - at);
  return at;
}

void NearestSearch::Cells::reset(size_t n) {
  std::free(cells_);
  cells_ = static_cast<CoarseCell*>(std::calloc(n, sizeof(CoarseCell)));
  if (!cells_) throw std::bad_alloc();
}

NearestSearch::CoarseCell& NearestSearch::coarse_cell(const Point& p) {
  CoarseCell& coarse = coarse_[cell_of<7>(p)];
  if (!coarse.built) {
    coarse.at = build_coarse(p, coarse.len);
    coarse.built = 1;
  }
  return coarse;
}

const NearestSearch::Candidate* NearestSearch::fine_list(const Point& p, CoarseCell& coarse,
                                                         uint16_t& len) {
  if (coarse.fine == 0) {
    fine_.resize(fine_.size() + 8, Cell{0, 0, 0});
    coarse.fine = static_cast<uint32_t>(fine_.size() / 8);
  }
  // The fine cell's place in its coarse cell: the next bit down of each channel.
  const uint32_t sub = static_cast<uint32_t>(
      (p.r >> kFineShift & 1) << 2 | (p.g >> kFineShift & 1) << 1 | (p.b >> kFineShift & 1));
  Cell& fine = fine_[(size_t{coarse.fine} - 1) * 8 + sub];
  if (!fine.built) {
    fine.at = build_fine(p, coarse_pool_.data() + coarse.at, coarse.len, fine.len);
    fine.built = 1;
  }
  len = fine.len;
  return pool_.data() + fine.at;
}

uint32_t NearestSearch::find(const Point& p, uint32_t guess) {
  if (guess >= entries_.size() || guess == excluded_) guess = first_;
  const int32_t d = dist2(p, entries_[guess]);
  // 4 d < nn2 means |p - guess| < |guess - other| / 2 for every other entry, so every other
  // entry is strictly farther (triangle inequality): the guess is the unique nearest.
  if (int64_t{d} * 4 < int64_t{nn2_[guess]} || allowed_.size() < 2) return guess;
  CoarseCell& coarse = coarse_cell(p);
  if (coarse.len <= kShortList) {
    // Few candidates: scanning them all costs less than making a fine list.
    const uint16_t* c = coarse_pool_.data() + coarse.at;
    uint32_t best = c[0];
    int32_t best_d = dist2(p, entries_[best]);
    for (uint16_t k = 1; k < coarse.len; ++k) {
      const int32_t dk = dist2(p, entries_[c[k]]);
      if (dk < best_d || (dk == best_d && c[k] < best)) {
        best_d = dk;
        best = c[k];
      }
    }
    return best;
  }
  uint16_t len;
  const Candidate* c = fine_list(p, coarse, len);
  uint32_t best = c[0].id;
  int32_t best_d = dist2(p, entries_[best]);
  for (uint16_t k = 1; k < len; ++k) {
    // p is within the half diagonal of the centre, so this entry is at least r - that away,
    // and so is every later one; the bound is strict, so equally near entries are still seen.
    const int32_t lower = c[k].r - kFineHalfDiagonal;
    if (lower > 0 && int64_t{lower} * lower > best_d) break;
    const int32_t dk = dist2(p, entries_[c[k].id]);
    if (dk < best_d || (dk == best_d && c[k].id < best)) {
      best_d = dk;
      best = c[k].id;
    }
  }
  return best;
}

}  // namespace gif::quant
