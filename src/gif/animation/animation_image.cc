// gif/animation/animation_image.cc: one planned image of an animation made into its blocks. The
// colours are written exactly when they fit the table (a global table that holds them all, else a
// sorted local one); otherwise they are quantised. Where the plan allows leaving unchanged
// pixels transparent, both forms are compressed, and a third where each such pixel may be
// either (the LZW coder takes whichever makes the longer string); the smallest is kept: which
// one wins depends on how the transparent runs line up with LZW's strings, which no count
// predicts.
#include "gif/animation/animation_image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "color/color_set.h"
#include "gif/animation/animation_colors.h"
#include "gif/lossy.h"
#include "gif/writer.h"

namespace gif {

namespace {

// Whether a table may stand for a set of colours: it holds each of them (at[id] its entry)
// and, when asked, has a transparent entry.
bool table_holds(const ColorTable& table, const ColorSet& set, const uint8_t* used,
                 bool needs_clear, std::array<uint8_t, 256>& at) {
  if (needs_clear && !table.transparent) return false;
  // Entries sorted by colour once, then one binary search per member.
  std::array<std::pair<uint32_t, uint8_t>, 256> entries;
  size_t count = 0;
  for (size_t j = 0; j < table.size() && j < 256; ++j) {
    if (table.transparent && j == *table.transparent) continue;
    const uint8_t* e = table.rgb.data() + j * 3;
    entries[count++] = {pack_rgb(e[0], e[1], e[2]), static_cast<uint8_t>(j)};
  }
  std::sort(entries.begin(), entries.begin() + static_cast<long>(count));
  for (size_t id = 0; id < set.size(); ++id) {
    if (!used[id]) continue;
    const uint32_t c = set.color(id);
    auto it = std::lower_bound(entries.begin(), entries.begin() + static_cast<long>(count),
                               std::pair<uint32_t, uint8_t>{c, 0});
    if (it == entries.begin() + static_cast<long>(count) || it->first != c) return false;
    at[id] = it->second;
  }
  return true;
}

// One candidate form of the image: its indices and table.
struct Form {
  Bytes indices;
  bool global = false;
  Bytes table;  // the local table when !global
  std::optional<uint8_t> transparent;
  // Per pixel, another index that shows the same (CompressOptions::alt); empty for none.
  Bytes alt;
  bool exact = false;  // the pixels' own colours (not quantised)
};

// The stand-ins of the global table with `transparent` taking no part, at most `most` a
// colour, from those made for the whole animation (all, NearSymbols::kMaxNear a colour): the
// same lists near_symbols() makes for it, unless a full list held the transparent entry and
// comes up short without it (it misses the next nearest one): then false.
bool global_stand_ins(const NearSymbols& all, std::optional<uint8_t> transparent, int most,
                      NearSymbols& out) {
  const int t = transparent ? *transparent : -1;
  for (size_t a = 0; a < 256; ++a) {
    int n = 0;
    bool skipped = false;
    if (static_cast<int>(a) != t) {
      for (int k = 0; k < all.count[a] && n < most; ++k) {
        const uint8_t b = all.list[a][k];
        if (b == t) {
          skipped = true;
          continue;
        }
        out.list[a][n++] = b;
      }
      if (skipped && n < most && all.count[a] == NearSymbols::kMaxNear) return false;
    }
    out.count[a] = static_cast<uint8_t>(n);
  }
  return true;
}

// The image's blocks in one of its forms. Throws std::bad_alloc, caught by encode_image.
Bytes write_form(const ImagePlan& plan, const Form& form) {
  IndexedImage img;
  img.pixels = form.indices.data();
  img.has_palette = !form.global;
  img.palette = form.table.data();
  img.palette_len = stored_table_bytes(form.table.size(), form.transparent);
  img.settings() = static_cast<const ImageSettings&>(plan);
  img.transparent = form.transparent;
  Bytes out;
  // The graphic control extension says nothing a reader would not assume without it when
  // there is no delay, no transparency and nothing to dispose.
  if (plan.delay != 0 || form.transparent || plan.dispose != Disposal::Keep) {
    write_graphic_control(out, img);
  }
  write_image_descriptor(out, img);
  CompressOptions how;
  how.choose_clear = true;
  if (!form.alt.empty()) how.alt = form.alt.data();
  NearSymbols near;
  if (plan.settings.lossy > 0) {
    const Bytes& table = form.global ? plan.global->rgb : form.table;
    // Exact colours are compressed with the longest strings over their stand-ins, which can
    // use many (a gradient of close colours); a quantised photo's greedy coder takes few.
    const int most = form.exact ? NearSymbols::kMaxNear : kGreedyNear;
    bool found = false;
    if (form.global && plan.global_near &&
        global_stand_ins(*plan.global_near, form.transparent, most, near)) {
      found = std::any_of(near.count, near.count + 256, [](uint8_t c) { return c > 0; });
    } else {
      found = near_symbols(table.data(), table.size() / 3, form.transparent,
                           lossy_max_error(plan.settings.lossy), near, most);
    }
    if (found) {
      how.near = &near;
      how.longest = form.exact;
    }
  }
  if (!compress_image(img, out, how).ok()) throw std::bad_alloc();
  return out;
}

// Gives the pixels kept from the screen (keep[i]) a second index: the transparent one where
// own[i] is written, own[i] where the transparent one is. own_of(i) is the pixel's entry, or -1
// where the table lacks its colour. Indices that would need a wider code than the form's own
// are not offered. No alternative at all leaves f.alt empty.
template <typename OwnOf>
void offer_alternatives(Form& f, const uint8_t* keep, OwnOf own_of) {
  if (!keep || !f.transparent) return;
  const uint8_t clear = *f.transparent;
  const size_t n = f.indices.size();
  const int limit = 1 << min_code_size_for(f.indices.data(), n);
  f.alt = f.indices;
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    if (!keep[i]) continue;
    const int own = own_of(i);
    if (own < 0 || own >= limit || own == clear) continue;
    f.alt[i] = f.indices[i] == clear ? static_cast<uint8_t>(own) : clear;
    any = true;
  }
  if (!any) f.alt.clear();
}

// The exact form over the colours marked in used[]: the global table when it holds them all,
// else a local table of those colours sorted, the transparent entry last. Pixels marked in
// leave (null: none) are left transparent. With choose, pixels kept from the screen whose
// colour the table holds (for the global table, any of may_draw[]) may be written either way
// (offer_alternatives).
Form exact_form(const ImagePlan& plan, const ColorSet& set, const Bytes& ids, const uint8_t* used,
                const uint8_t* leave, bool needs_clear, bool allow_global, bool choose = false,
                const uint8_t* may_draw = nullptr) {
  Form f;
  f.exact = true;
  std::array<uint8_t, 256> at{};
  uint8_t clear = 0;
  if (allow_global && plan.global && table_holds(*plan.global, set, used, needs_clear, at)) {
    f.global = true;
    if (needs_clear) {
      // Any entry this image does not draw may mark its transparent pixels: the lowest such,
      // so that an image of the table's first colours needs the fewest bits a code.
      const ColorTable& g = *plan.global;
      const size_t stored = stored_table_bytes(g.rgb.size(), g.transparent) / 3;
      std::array<uint8_t, 256> drawn{};
      for (size_t id = 0; id < set.size(); ++id) {
        if (used[id]) drawn[at[id]] = 1;
      }
      clear = *g.transparent;
      for (size_t j = 0; j < stored && j < clear; ++j) {
        if (!drawn[j]) {
          clear = static_cast<uint8_t>(j);
          break;
        }
      }
    }
  } else {
    const auto order = set.sorted_ids();
    size_t entries = 0;
    for (size_t k = 0; k < set.size(); ++k) {
      const uint8_t id = order[k];
      if (!used[id]) continue;
      const uint32_t c = set.color(id);
      f.table.push_back(red_of(c));
      f.table.push_back(green_of(c));
      f.table.push_back(blue_of(c));
      at[id] = static_cast<uint8_t>(entries++);
    }
    if (needs_clear) {
      clear = static_cast<uint8_t>(entries++);
      f.table.insert(f.table.end(), {0, 0, 0});
    }
    if (entries == 0) f.table.insert(f.table.end(), {0, 0, 0});
  }
  if (needs_clear) f.transparent = clear;
  const size_t n = plan.pixels.size();
  f.indices.resize(n);
  const uint32_t* px = plan.pixels.data();
  for (size_t i = 0; i < n; ++i) {
    if (px[i] == 0 || (leave && leave[i])) {
      f.indices[i] = clear;
    } else {
      f.indices[i] = at[ids[i]];
    }
  }
  const uint8_t* keep = plan.unchanged.empty() ? nullptr : plan.unchanged.data();
  if (choose && keep) {
    std::array<int16_t, 256> own;
    own.fill(-1);
    for (size_t id = 0; id < set.size(); ++id) {
      if (used[id]) own[id] = at[id];
    }
    std::array<uint8_t, 256> at_all{};
    if (f.global && may_draw && table_holds(*plan.global, set, may_draw, false, at_all)) {
      for (size_t id = 0; id < set.size(); ++id) {
        if (may_draw[id]) own[id] = at_all[id];
      }
    }
    offer_alternatives(f, keep, [&](size_t i) { return px[i] == 0 ? -1 : int{own[ids[i]]}; });
  }
  return f;
}

// The quantised form: the pixels onto the global table (when the plan asks, or when that serves
// them well enough, and the table has the transparent entry the image needs) or into a local
// table of their own.
Form quantised_form(const ImagePlan& plan, bool needs_clear) {
  Form f;
  const ColorTable* g = plan.global.get();
  if (plan.map_to_global && g && (!needs_clear || g->transparent)) {
    f.global = true;
    map_image(plan.pixels.data(), plan.width, plan.height, *g, plan.settings, f.indices,
              plan.global_cache.get());
    f.transparent = g->transparent;
    return f;
  }
  if (plan.reuse_error >= 0 && g && (!needs_clear || g->transparent)) {
    map_image(plan.pixels.data(), plan.width, plan.height, *g, plan.settings, f.indices,
              plan.global_cache.get());
    if (mapped_error(plan.pixels.data(), plan.pixels.size(), *g, f.indices) <= plan.reuse_error) {
      f.global = true;
      f.transparent = g->transparent;
      return f;
    }
  }
  ColorTable t;
  quantise_image(plan.pixels.data(), plan.width, plan.height, needs_clear, plan.settings, t,
                 f.indices);
  f.global = false;
  f.table = std::move(t.rgb);
  f.transparent = t.transparent;
  return f;
}

// With a tolerance, unchanged pixels are left transparent only in runs of at least this many
// along a row as well: a short run drawn costs nothing to the eye (it shows what is on screen)
// and keeps the LZW strings of the colours around it whole. (Astronaut pan at 8: 2.3% fewer
// bytes than leaving every unchanged pixel transparent; runs of 3 to 5 do about as well.)
constexpr size_t kMinLeftRun = 4;

// The mean squared RGB error up to which an image that needs one entry more than its colours
// leave goes onto the global table without a try at a table of its own.
constexpr double kCloseMapError = 1.0;

// keep with the runs shorter than kMinLeftRun along each row of `width` pixels cleared.
Bytes long_runs(const uint8_t* keep, size_t n, size_t width) {
  Bytes out(keep, keep + n);
  for (size_t row = 0; row < n; row += width) {
    for (size_t i = row, end = row + width; i < end;) {
      if (!keep[i]) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < end && keep[j]) ++j;
      if (j - i < kMinLeftRun)
        std::fill(out.begin() + static_cast<long>(i), out.begin() + static_cast<long>(j), 0);
      i = j;
    }
  }
  return out;
}

// A form with every pixel marked in keep (which shows the screen's colour) left transparent.
Form left_to_screen(Form f, const uint8_t* keep, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (keep[i]) f.indices[i] = *f.transparent;
  }
  return f;
}

// The smallest of the image's forms, and that form.
struct Written {
  Bytes bytes;
  Form form;
};

Written encode_forms(const ImagePlan& plan) {
  const size_t n = plan.pixels.size();
  const uint32_t* px = plan.pixels.data();
  const uint8_t* keep = plan.unchanged.empty() ? nullptr : plan.unchanged.data();

  // One pass: the distinct colours, which of them a changed pixel uses, and whether any pixel
  // is transparent.
  ColorSet set;
  Bytes ids(n);
  std::array<uint8_t, 256> used_all{};
  std::array<uint8_t, 256> used_changed{};
  bool has_clear = false;
  bool exact = true;
  uint32_t prev = 0;
  uint8_t prev_id = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = px[i];
    if (c == 0) {
      has_clear = true;
      continue;
    }
    if (c != prev) {
      if (!set.insert(c, prev_id)) {
        exact = false;
        break;
      }
      prev = c;
    }
    ids[i] = prev_id;
    used_all[prev_id] = 1;
    if (!keep || !keep[i]) used_changed[prev_id] = 1;
  }
  if (exact) {
    const size_t colors = plan.settings.colors;
    if (set.size() + (has_clear ? 1 : 0) > colors) exact = false;
  }
  // With one table for the whole animation, colours it lacks are mapped onto it.
  if (exact && plan.settings.palette == PaletteMode::Global && plan.global) {
    std::array<uint8_t, 256> at;
    if (!table_holds(*plan.global, set, used_all.data(), has_clear, at)) exact = false;
  }
  if (!exact && !has_clear) {
    for (size_t i = 0; i < n && !has_clear; ++i) has_clear = px[i] == 0;
  }
  bool any_keep = false;
  if (keep) {
    for (size_t i = 0; i < n && !any_keep; ++i) any_keep = keep[i] != 0;
  }
  // With a tolerance, forms that leave only long runs transparent are tried as well.
  const bool tolerant = any_keep && plan.settings.interframe_error > 0;
  const Bytes runs = tolerant ? long_runs(keep, n, plan.width) : Bytes();

  // Keeps the smaller of what it has and a new form.
  Written best;
  auto offer = [&](Form&& f) {
    Bytes b = write_form(plan, f);
    if (best.bytes.empty() || b.size() < best.bytes.size()) best = {std::move(b), std::move(f)};
  };
  // Too many colours in the rectangle, but perhaps not among the pixels that change (those
  // left to the screen below need no entry): then those are written exactly, the rest left
  // transparent. A frame that changes within a tolerance of the screen keeps the screen's
  // colours, and those come on top of its own.
  if (!exact && any_keep && plan.settings.palette != PaletteMode::Global) {
    ColorSet changed_set;
    bool fits = true;
    prev = 0;
    prev_id = 0;
    std::array<uint8_t, 256> used{};
    for (size_t i = 0; i < n && fits; ++i) {
      const uint32_t c = px[i];
      if (c == 0 || keep[i]) continue;
      if (c != prev) {
        if (!changed_set.insert(c, prev_id)) fits = false;
        prev = c;
      }
      ids[i] = prev_id;
      used[prev_id] = 1;
    }
    if (fits && changed_set.size() + 1 <= plan.settings.colors) {
      offer(exact_form(plan, changed_set, ids, used.data(), keep, true, true));
      return best;
    }
  }
  if (exact) {
    // The global table when it holds the colours; a local one as well when its indices need
    // fewer bits (LZW data of equal code size is the same whatever the table, so only then
    // can the local table's own bytes pay off).
    // With choose, the form with kept pixels written either way as well (offer_alternatives):
    // neither always wins, the strings LZW finds depending on how the runs line up.
    auto offer_both = [&](Form&& f) {
      if (!f.alt.empty()) {
        Form plain;
        plain.exact = f.exact;
        plain.indices = f.indices;
        plain.global = f.global;
        plain.table = f.table;
        plain.transparent = f.transparent;
        offer(std::move(plain));
      }
      offer(std::move(f));
    };
    auto smallest = [&](const uint8_t* used, const uint8_t* leave, bool needs_clear,
                        bool choose = false) {
      Form f = exact_form(plan, set, ids, used, leave, needs_clear, true, choose, used_all.data());
      const bool global = f.global;
      const int global_bits = min_code_size_for(f.indices.data(), f.indices.size());
      offer_both(std::move(f));
      if (!global) return;
      size_t entries = needs_clear ? 1 : 0;
      for (size_t id = 0; id < set.size(); ++id) entries += used[id];
      int local_bits = 2;
      while (local_bits < 8 && (size_t{1} << local_bits) < entries) ++local_bits;
      if (local_bits >= global_bits) return;
      offer_both(
          exact_form(plan, set, ids, used, leave, needs_clear, false, choose, used_all.data()));
    };
    smallest(used_all.data(), nullptr, has_clear);
    size_t changed = 0;
    for (size_t id = 0; id < set.size(); ++id) changed += used_changed[id];
    if (any_keep && changed + 1 <= plan.settings.colors) {
      smallest(used_changed.data(), keep, true, true);
      if (tolerant) {
        // The colours the pixels drawn between long runs use, too.
        std::array<uint8_t, 256> used_long{};
        for (size_t i = 0; i < n; ++i) {
          if (px[i] != 0 && !runs[i]) used_long[ids[i]] = 1;
        }
        smallest(used_long.data(), runs.data(), true);
      }
    } else if (tolerant) {
      // No entry left for the pixels kept from the screen: with a tolerance asked for, the
      // image may lose one colour to gain them: onto the global table when that serves it
      // closely (a pan over one scene, say, whose table holds nearly all its colours), else
      // quantised into a table of its own.
      const ColorTable* g = plan.global.get();
      if (g && g->transparent && plan.settings.palette != PaletteMode::Local) {
        Form f;
        map_image(px, plan.width, plan.height, *g, plan.settings, f.indices,
                  plan.global_cache.get());
        f.global = true;
        f.transparent = g->transparent;
        const bool close = mapped_error(px, n, *g, f.indices) <= kCloseMapError;
        offer(left_to_screen(std::move(f), runs.data(), n));
        if (close) return best;
      }
      offer(left_to_screen(quantised_form(plan, true), runs.data(), n));
    }
    return best;
  }

  // Quantised: one table for both forms, with a transparent entry when either needs one.
  Form f = quantised_form(plan, has_clear || any_keep);
  if (!has_clear && !any_keep) f.transparent.reset();
  if (!any_keep) {
    offer(std::move(f));
    return best;
  }
  Form left = left_to_screen(f, keep, n);
  // Dithered pixels that did not change are never drawn again: redrawn, their new pattern
  // would crawl over what stays still.
  if (plan.settings.dither > 0) {
    offer(std::move(left));
    return best;
  }
  if (tolerant) offer(left_to_screen(f, runs.data(), n));
  if (!has_clear) f.transparent.reset();
  offer(std::move(f));
  offer(std::move(left));
  return best;
}

}  // namespace

size_t stored_table_bytes(size_t len, std::optional<uint8_t> transparent) {
  const size_t entries = len / 3;
  if (!transparent || entries < 3 || *transparent != entries - 1) return len;
  const size_t stored = entries - 1;
  return (stored & (stored - 1)) == 0 ? stored * 3 : len;
}

Status encode_image(const ImagePlan& plan, Bytes& out) {
  try {
    Written best = encode_forms(plan);
    out = std::move(best.bytes);
  } catch (const std::bad_alloc&) {
    return {err::kOutOfMemory};
  }
  return {};
}

}  // namespace gif
