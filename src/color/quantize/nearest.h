// color/quantize/nearest.h: the quantiser's exact nearest-entry searches, colours at 4
// fractional bits: KeyOrder (entries sorted along the grey axis; the nearest two, for the
// Lloyd passes) and NearestSearch (for mapping pixels: each entry's distance to its nearest
// neighbour and, per cell of colour space, the entries that can be nearest to some colour in
// it). Knows nothing of images. Cells are filled on first use, so a search belongs to one
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace gif::quant {

// A colour at 4 fractional bits: channel * 16, 0..4095.
struct Point {
  int32_t r = 0, g = 0, b = 0;
};

inline int32_t dist2(const Point& a, const Point& b) {
  const int32_t dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

// Entries sorted by r + g + b. For a unit vector u, |u . d| <= |d|, so with u = (1, 1, 1) /
// sqrt(3) an entry whose key differs from a colour's by k is at least k^2 / 3 away from it in
// squared distance: a scan outwards from the colour's key can stop early.
class KeyOrder {
 public:
  // Entries ids[0..n) of `entries`.
  void reset(const Point* entries, const uint16_t* ids, size_t n);
  // The nearest entry (lowest index on ties) and the two smallest squared distances (d2 is
  // INT32_MAX with a single entry). No entries: best 0, both INT32_MAX.
  void nearest_two(const Point& p, uint16_t& best, int32_t& d1, int32_t& d2) const;
  // Calls f(id, point) for every entry whose key lies in [lo, hi].
  template <class F>
  void each_in(int32_t lo, int32_t hi, F&& f) const {
    size_t s = lower(lo);
    for (; s < keys_.size() && keys_[s] <= hi; ++s) f(ids_[s], pts_[s]);
  }

 private:
  size_t lower(int32_t key) const;
  std::vector<Point> pts_;
  std::vector<int32_t> keys_;
  std::vector<uint16_t> ids_;
};

class NearestSearch {
 public:
  // Entries 0..n-1 of `entries` (n <= 65535); `excluded` (if < n and n > 1) is never returned.
  void reset(const Point* entries, size_t n, size_t excluded = SIZE_MAX);
  // reset, unless the search already holds exactly these entries with this exclusion: then the
  // cells made so far are kept (they depend on nothing else), and so every answer is the same.
  void reuse_or_reset(const Point* entries, size_t n, size_t excluded = SIZE_MAX);

  // The entry nearest to p by squared distance, lowest index on ties: exactly what a
  // brute-force scan gives. `guess` (any index) is tried first: when p is nearer to it than
  // half the distance from the guess to its own nearest neighbour, no other entry can be
  // as near.
  uint32_t find(const Point& p, uint32_t guess);
  uint32_t find(const Point& p) { return find(p, first_); }

  // Squared distance from entry i to the nearest other entry (0 with a single entry).
  int32_t neighbour_dist2(uint32_t i) const { return nn2_[i]; }
  size_t size() const { return entries_.size(); }
  const Point& entry(uint32_t i) const { return entries_[i]; }

 private:
  // Two levels of cells: coarse ones 8 channel values a side, built from all entries, and
  // fine ones 4 a side, built from their coarse cell's list, so most fine lists cost a few
  // dozen distances to build and hold a handful of entries. A coarse cell holds 2 x 2 x 2 fine
  // ones, kept as a group made when the first of them is needed: a search holds the groups its
  // colours reach, not a table of every fine cell.
  struct Cell {
    uint32_t at;  // offset of the list in its pool
    uint16_t len;
    uint16_t built;  // 0 until the list is made
  };
  struct CoarseCell : Cell {
    uint32_t fine;  // 1 + the index of its group of fine cells; 0 for none yet
  };
  // A zeroed table from calloc: a cell's page costs nothing until a colour falls in it, so a
  // small image pays only for the cells it uses.
  class Cells {
   public:
    Cells() = default;
    Cells(const Cells&) = delete;
    Cells& operator=(const Cells&) = delete;
    ~Cells() { std::free(cells_); }
    void reset(size_t n);  // throws std::bad_alloc
    CoarseCell& operator[](size_t i) { return cells_[i]; }

   private:
    CoarseCell* cells_ = nullptr;
  };
  template <int kShift>
  static uint32_t cell_of(const Point& p) {
    constexpr uint32_t kPerAxis = 4096 >> kShift;
    return (static_cast<uint32_t>(p.r >> kShift) * kPerAxis +
            static_cast<uint32_t>(p.g >> kShift)) *
               kPerAxis +
           static_cast<uint32_t>(p.b >> kShift);
  }
  // An entry of a cell's list, and (fine lists only) its distance from the cell's centre.
  struct Candidate {
    uint16_t id;
    uint16_t r;
  };
  static constexpr int kFineShift = 6;
  static constexpr int32_t kFineHalfDiagonal = 56;  // sqrt(3) * 64 / 2, rounded up
  // Lists in pool_ the entries of from[0..n) that can be nearest to a colour of the fine cell
  // holding p, nearest the centre first; returns its offset and sets len. build_coarse does
  // the same for a coarse cell from all entries, through their key order.
  uint32_t build_fine(const Point& p, const uint16_t* from, size_t n, uint16_t& len);
  uint32_t build_coarse(const Point& p, uint16_t& len);
  CoarseCell& coarse_cell(const Point& p);
  const Candidate* fine_list(const Point& p, CoarseCell& coarse, uint16_t& len);
  // Coarse lists this short are scanned whole, with no fine list made.
  static constexpr uint16_t kShortList = 8;

  std::vector<Point> entries_;
  std::vector<uint16_t> allowed_;  // every index but the excluded one, ascending
  KeyOrder by_key_;                // the same entries
  std::vector<int32_t> nn2_;
  Cells coarse_;
  std::vector<Cell> fine_;             // the groups made, 8 cells each
  std::vector<uint16_t> coarse_pool_;  // the lists of the built coarse cells
  std::vector<Candidate> pool_;        // the lists of the built fine cells
  uint32_t first_ = 0;
  uint32_t excluded_ = UINT32_MAX;
  bool built_ = false;  // reset() has completed
};

}  // namespace gif::quant
