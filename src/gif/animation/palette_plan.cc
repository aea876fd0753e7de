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

// The table of these (use, colour) entries, most used first (an image's code size follows
// from the largest index it uses, so the frames that use only the common colours get shorter
// codes), then the transparent entry when asked: last, where a table one past a power of two
// need not store it (stored_table_bytes).
std::shared_ptr<const ColorTable> make_table(std::vector<std::pair<uint64_t, uint32_t>> entries,
                                             bool clear) {
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return rgb_order(a.second) < rgb_order(b.second);
  });
  auto table = std::make_shared<ColorTable>();
  for (const auto& [use, c] : entries) {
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
  std::map<std::vector<uint32_t>, size_t> sets;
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
    sets[ids] += table_bytes(ids.size() + 1);
  }
  // (A transparent pixel is seen where it first appears: in the first frame, every pixel is.)
  const bool want_clear = s.optimize || has_clear;
  const size_t room = colors - (want_clear ? 1 : 0);
  std::vector<std::pair<uint64_t, uint32_t>> entries;
  if (colour_of.size() <= room) {
    for (size_t id = 0; id < colour_of.size(); ++id) entries.emplace_back(used[id], colour_of[id]);
    return make_table(std::move(entries), want_clear);
  }

  // Too many for one table: frames join it greedily, the most table bytes saved per colour
  // added first, while their colours fit. Each step adds a colour at least, so there are at
  // most `room` steps over the sets.
  std::vector<std::pair<const std::vector<uint32_t>*, size_t>> open;
  for (const auto& [members, weight] : sets) open.emplace_back(&members, weight);
  std::vector<uint8_t> in(colour_of.size(), 0);
  std::vector<uint32_t> chosen;  // ids
  for (;;) {
    size_t best = open.size();
    double best_score = 0;
    for (size_t i = 0; i < open.size(); ++i) {
      size_t added = 0;
      for (uint32_t id : *open[i].first) added += in[id] ^ 1u;
      if (chosen.size() + added > room) continue;
      const double score = static_cast<double>(open[i].second) / static_cast<double>(added + 1);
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
  for (uint32_t id : chosen) entries.emplace_back(used[id], colour_of[id]);
  return make_table(std::move(entries), want_clear);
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
