// gif/animation/palette_plan.cc: see palette_plan.h. One pass over the frames finds the colours
// each one brings to the screen (those of its pixels that differ from the frame before: what its
// image must hold, the unchanged ones being left transparent); the choice of table is then made
// on those sets alone, of at most 256 colours each.
#include "gif/animation/palette_plan.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

#include "color/color_set.h"

namespace gif {

namespace {

inline uint32_t colour_at(const uint8_t* p) {
  return p[3] >= kOpaqueAlpha ? pack_rgb(p[0], p[1], p[2]) : 0u;
}

// The bytes of a local table for n colours, as the image step would store it.
size_t table_bytes(size_t n) {
  size_t entries = 2;
  while (entries < n) entries *= 2;
  return entries * 3;
}

// Each distinct set of colour numbers some frames bring, sorted, with a weight.
using Sets = std::map<std::vector<uint32_t>, double>;

// Greedily, the sets whose members are all in[] (others are skipped) that fit `room` colours,
// the most weight per colour added first: their members, in the order taken. Each step adds a
// colour at least, so there are at most `room` steps over the sets.
std::vector<uint32_t> take_sets(const Sets& sets, const std::vector<uint8_t>& allowed,
                                size_t room) {
  std::vector<std::pair<const std::vector<uint32_t>*, double>> open;
  for (const auto& [members, weight] : sets) {
    bool inside = members.size() <= room;
    for (uint32_t id : members) inside = inside && allowed[id];
    if (inside) open.emplace_back(&members, weight);
  }
  std::vector<uint8_t> in(allowed.size(), 0);
  std::vector<uint32_t> chosen;
  for (;;) {
    size_t best = open.size();
    double best_score = 0;
    for (size_t i = 0; i < open.size(); ++i) {
      size_t added = 0;
      for (uint32_t id : *open[i].first) added += in[id] ^ 1u;
      if (chosen.size() + added > room) continue;
      const double score = open[i].second / static_cast<double>(added + 1);
      if (added == 0 || score > best_score) {
        best = i;
        best_score = added == 0 ? 1e300 : score;
      }
      if (added == 0) break;
    }
    if (best == open.size()) break;
    for (uint32_t id : *open[best].first) {
      if (!in[id]) {
        in[id] = 1;
        chosen.push_back(id);
      }
    }
    open[best] = open.back();
    open.pop_back();
  }
  return chosen;
}

// The order of the table's colours (numbers in[] marks; use[] per number). An image's code size
// follows from the largest index it draws, one bit less each time that halves, down to 2 bits
// (GIF's least): so the first 2^b - 1 entries (one left for the transparent pixels) are the
// colours of as many frames as fit, by `frames` (per set, how many frames bring it), for each b
// from the largest that matters down; within each band, the most used first.
std::vector<uint32_t> table_order(const std::vector<uint8_t>& in, const std::vector<uint64_t>& use,
                                  const Sets& frames) {
  std::vector<uint32_t> all;
  for (uint32_t id = 0; id < in.size(); ++id) {
    if (in[id]) all.push_back(id);
  }
  // band[id]: the smallest power of two whose leading entries hold it.
  std::vector<size_t> band(in.size(), 0);
  std::vector<uint8_t> allowed = in;
  size_t size = 4;
  while (size * 2 < all.size() + 1) size *= 2;
  for (; size >= 4 && all.size() + 1 > size; size /= 2) {
    const std::vector<uint32_t> fit = take_sets(frames, allowed, size - 1);
    std::vector<uint8_t> next(in.size(), 0);
    for (uint32_t id : fit) next[id] = 1;
    for (uint32_t id : all) {
      if (allowed[id] && !next[id]) band[id] = size * 2;
    }
    allowed = std::move(next);
  }
  // Ties in number order: std::sort leaves their order to the library, and the build for
  // WebAssembly (libc++) must write the native build's (libstdc++'s) bytes.
  std::sort(all.begin(), all.end(), [&](uint32_t a, uint32_t b) {
    if (band[a] != band[b]) return band[a] < band[b];
    if (use[a] != use[b]) return use[a] > use[b];
    return a < b;
  });
  return all;
}

// The table of these colours in this order, then the transparent entry when asked: last, where
// a table one past a power of two need not store it (stored_table_bytes).
std::shared_ptr<const ColorTable> make_table(const std::vector<uint32_t>& order,
                                             const std::vector<uint32_t>& colour_of, bool clear) {
  auto table = std::make_shared<ColorTable>();
  for (uint32_t id : order) {
    const uint32_t c = colour_of[id];
    table->rgb.insert(table->rgb.end(), {red_of(c), green_of(c), blue_of(c)});
  }
  if (clear) {
    table->transparent = static_cast<uint8_t>(table->size());
    table->rgb.insert(table->rgb.end(), {0, 0, 0});
  }
  return table;
}

}  // namespace

std::shared_ptr<const ColorTable> plan_palette(const std::vector<const uint8_t*>& frames,
                                               const AnimationSettings& s) {
  if (frames.empty() || s.palette == PaletteMode::Local) return nullptr;
  const size_t w = s.width;
  const size_t h = s.height;
  const size_t colors = s.colors;

  // Every distinct colour of the animation, numbered; and per distinct set of colours a frame
  // brings, its frames' weight (what their local tables would cost).
  std::unordered_map<uint32_t, uint32_t> number;
  std::vector<uint32_t> colour_of;
  std::vector<uint64_t> used;  // per colour, the changed pixels of the frames that bring it
  Sets sets;                   // weight: what the frames' local tables would cost
  Sets frame_sets;             // weight: how many frames
  bool has_clear = false;
  ColorSet set;
  std::vector<uint32_t> ids;
  for (size_t k = 0; k < frames.size(); ++k) {
    const uint8_t* f = frames[k];
    const uint8_t* before = k > 0 ? frames[k - 1] : nullptr;
    set.clear();
    uint64_t changed = 0;
    uint32_t prev = 1;  // no colour
    for (size_t y = 0; y < h; ++y) {
      const size_t row = y * w * 4;
      if (before && std::memcmp(f + row, before + row, w * 4) == 0) continue;
      for (size_t x = 0; x < w; ++x) {
        const uint8_t* p = f + row + x * 4;
        // The same four bytes are the same colour: most pixels of a changed row.
        uint32_t now_px, was_px = 0;
        std::memcpy(&now_px, p, 4);
        if (before) std::memcpy(&was_px, before + row + x * 4, 4);
        if (before && now_px == was_px) continue;
        const uint32_t c = colour_at(p);
        if (before && c == colour_at(before + row + x * 4)) continue;
        ++changed;
        if (c == prev) continue;
        prev = c;
        if (c == 0) {
          has_clear = true;
          continue;
        }
        uint8_t id;
        // More colours than a table holds: the frame will be quantised.
        if (!set.insert(c, id, colors)) return nullptr;
      }
    }
    if (set.size() == 0) continue;
    ids.clear();
    for (size_t i = 0; i < set.size(); ++i) {
      const uint32_t c = set.color(i);
      auto it = number.emplace(c, static_cast<uint32_t>(colour_of.size())).first;
      if (it->second == colour_of.size()) {
        colour_of.push_back(c);
        used.push_back(0);
      }
      used[it->second] += changed;
      ids.push_back(it->second);
    }
    std::sort(ids.begin(), ids.end());
    sets[ids] += static_cast<double>(table_bytes(ids.size() + 1));
    frame_sets[ids] += 1;
  }
  // (A transparent pixel is seen where it first appears: in the first frame, every pixel is.)
  const bool want_clear = s.optimize || has_clear;
  const size_t room = colors - (want_clear ? 1 : 0);
  std::vector<uint8_t> in(colour_of.size(), 1);
  if (colour_of.size() > room) {
    // Too many for one table: the colours of the frames whose own tables would cost most.
    const std::vector<uint32_t> chosen = take_sets(sets, in, room);
    std::fill(in.begin(), in.end(), 0);
    for (uint32_t id : chosen) in[id] = 1;
  }
  return make_table(table_order(in, used, frame_sets), colour_of, want_clear);
}

std::shared_ptr<const ColorTable> given_palette(const uint8_t* rgb, size_t len,
                                                const AnimationSettings& s) {
  auto table = std::make_shared<ColorTable>();
  const size_t n = std::min<size_t>(len / 3, 256);
  table->rgb.assign(rgb, rgb + n * 3);
  if (n < s.colors && n < 256) {
    table->transparent = static_cast<uint8_t>(n);
    table->rgb.insert(table->rgb.end(), {0, 0, 0});
  }
  return table;
}

}  // namespace gif
