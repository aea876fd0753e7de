// gif/animation/animation_writer.cc: the serial step of the animation writer. Frames are whole
// screens, so after an image is drawn the screen is exactly that frame; what is on screen before
// the next one is the frame, with its rectangle cleared when its disposal is 2. A pixel that must
// turn transparent can only get there through such a clear (GIF draws no transparency over a
// colour), so a frame is disposed with 2 exactly when its successor has a transparent pixel
// where it has an opaque one, and its rectangle then reaches over every such pixel. Hence the
// invariant the images rely on: wherever a frame is transparent, the screen before it is too.
#include "gif/animation/animation_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <new>

#include "color/color_set.h"
#include "gif/animation/animation_colors.h"
#include "gif/animation/interframe.h"
#include "gif/lossy.h"
#include "gif/writer.h"

namespace gif {

namespace {

uint16_t hundredths(double ms) {
  const double cs = std::round(ms / 10);
  if (!(cs > 0)) return 0;
  return cs >= 65535 ? uint16_t{65535} : static_cast<uint16_t>(cs);
}

// Whether a repeat of a frame shown for `shown` ms may join it: only while one image still
// stores the sum, so merging never shortens the timeline.
bool joins(double shown, double delay_ms) { return std::round((shown + delay_ms) / 10) <= 65535; }

// The global table, from the first frames: the colours of as many of them as fit exactly
// (with a transparent entry when they have transparent pixels or, with optimize, the frames
// after them will want one), else the colours of all of them quantised into one table.
// A frame that maps onto a quantised global table this much worse than the first frame does
// gets a table of its own: squared RGB distance, relative and absolute.
constexpr double kReuseFactor = 1.3;
constexpr double kReuseSlack = 2;

// How much worse than the first frame a later one may map onto a shared table.
double reuse_error_for(const ColorTable& table, const std::vector<uint32_t>& first,
                       const AnimationSettings& s, MapCache& cache) {
  Bytes indices;
  map_image(first.data(), s.width, s.height, table, s, indices, &cache);
  return mapped_error(first.data(), first.size(), table, indices) * kReuseFactor + kReuseSlack;
}

// has_clear: whether any of the lead frames has a transparent pixel.
std::shared_ptr<const ColorTable> global_table(const std::vector<std::vector<uint32_t>>& lead,
                                               bool has_clear, const AnimationSettings& s,
                                               MapCache& cache, double& reuse_error) {
  reuse_error = -1;
  const bool want_clear = s.optimize || has_clear;
  const size_t colors = s.colors;
  // Frames join while the union of their colours fits beside the transparent entry; the
  // first frame alone may fill the table when no frame is transparent.
  ColorSet set;
  size_t joined = 0;
  for (const auto& f : lead) {
    ColorSet grown = set;
    bool fits = true;
    uint32_t prev = 0;
    uint8_t id = 0;
    for (uint32_t c : f) {
      if (c == 0 || c == prev) continue;
      prev = c;
      if (!grown.insert(c, id)) {
        fits = false;
        break;
      }
    }
    const size_t room = colors - (want_clear && (joined > 0 || has_clear) ? 1 : 0);
    if (!fits || grown.size() > room) break;
    set = grown;
    ++joined;
  }
  auto table = std::make_shared<ColorTable>();
  if (joined > 0) {
    const auto order = set.sorted_ids();
    for (size_t k = 0; k < set.size(); ++k) {
      const uint32_t c = set.color(order[k]);
      table->rgb.insert(table->rgb.end(), {red_of(c), green_of(c), blue_of(c)});
    }
    if (set.size() < colors && want_clear) {
      table->transparent = static_cast<uint8_t>(set.size());
      table->rgb.insert(table->rgb.end(), {0, 0, 0});
    }
    return table;
  }
  shared_table(lead, has_clear, want_clear, s, *table);
  reuse_error = reuse_error_for(*table, lead.front(), s, cache);
  return table;
}

}  // namespace

AnimationWriter::AnimationWriter(const AnimationSettings& settings)
    : settings_(settings),
      count_(size_t{settings.width} * settings.height),
      lead_frames_(
          std::clamp<size_t>(kLeadBytes / std::max<size_t>(count_ * 4, 1), 1, kMaxLeadFrames)) {}

bool AnimationWriter::normalise_into(const uint8_t* rgba, std::vector<uint32_t>& out) const {
  out.resize(count_);
  uint32_t* __restrict o = out.data();
  const uint8_t* __restrict in = rgba;
  // Opaque pixels get alpha FF, transparent ones become 0. A pixel's four bytes are its colour
  // word as they lie (color/color_set.h), and opaque is alpha >= 128: the alpha byte's top bit.
  static_assert(kOpaqueAlpha == 128, "opacity is read from the alpha byte's top bit");
  uint32_t clear = 0;
  auto one = [&](size_t i) {
    uint32_t v;
    std::memcpy(&v, in + i * 4, 4);
    const uint32_t opaque = (v >> (kAlphaShift + 7)) & 1u;
    o[i] = (v | kOpaque) & (0u - opaque);
    clear |= opaque ^ 1u;
  };
  const size_t n = count_;
  size_t i = 0;
#if defined(__SSE2__)
  // Four pixels at a time (x86 is little-endian: alpha is each word's top byte).
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(kOpaque));
  __m128i seen_clear = _mm_setzero_si128();
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i * 4));
    const __m128i opaque = _mm_srai_epi32(v, 31);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i),
                     _mm_and_si128(_mm_or_si128(v, alpha), opaque));
    seen_clear = _mm_or_si128(seen_clear, _mm_andnot_si128(opaque, alpha));
  }
  clear = static_cast<uint32_t>(_mm_movemask_epi8(seen_clear));
#endif
  for (; i < n; ++i) one(i);
  return clear != 0;
}

Status AnimationWriter::stage_allows(Stage from, Stage to) const {
  if (stage_ == Stage::Failed) return error_;
  if (stage_ > to) return {err::kFinished};
  if (stage_ < from) return {err::kOutOfOrder};
  return {};
}

template <typename Op>
Status AnimationWriter::guarded(Op&& op) {
  try {
    op();
  } catch (const std::bad_alloc&) {
    stage_ = Stage::Failed;
    error_ = {err::kOutOfMemory};
    return error_;
  }
  return {};
}

void AnimationWriter::start(std::vector<ImagePlan>& ready) {
  const AnimationSettings& s = settings_;
  base_.assign(count_, 0);
  if (s.loop != 1 && lead_first_clear_) first_ = lead_.front();
  if (s.palette != PaletteMode::Local) {
    global_cache_ = std::make_shared<MapCache>(count_);
    if (!given_) {
      global_ = global_table(lead_, lead_clear_, s, *global_cache_, reuse_error_);
      // A quantised table made for all the first frames serves a dithered frame worse than a
      // table of its own: dithered over it, the error spreads over colours the frame lacks
      // (on a gradient animation, 2.5 dB after a 4 x 4 blur, and 3% more bytes). Dithered
      // frames that need quantising then each get their own table, and none is stored global.
      if (s.dither > 0 && s.palette == PaletteMode::Auto && reuse_error_ >= 0) {
        global_ = nullptr;
        global_cache_ = nullptr;
        reuse_error_ = -1;
      }
    } else {
      global_ = given_;
      reuse_error_ =
          given_planned_ ? -1 : reuse_error_for(*given_, lead_.front(), s, *global_cache_);
    }
  }
  if (global_ && s.lossy > 0) {
    auto near = std::make_shared<NearSymbols>();
    near_symbols(global_->rgb.data(), global_->rgb.size() / 3, std::nullopt,
                 lossy_max_error(s.lossy), *near, NearSymbols::kMaxNear);
    global_near_ = std::move(near);
  }
  // The lead frames are fed as any later frame: the first becomes the pending one.
  stage_ = Stage::Planning;
  pending_ = std::move(lead_.front());
  pending_delay_ = lead_delays_.front();
  for (size_t i = 1; i < lead_.size(); ++i) feed(std::move(lead_[i]), lead_delays_[i], ready);
  lead_.clear();
  lead_delays_.clear();
}

void AnimationWriter::write_header(bool still) {
  const AnimationSettings& s = settings_;
  if (global_) {
    write_screen(out_, s.width, s.height, global_->rgb.data(),
                 stored_table_bytes(global_->rgb.size(), global_->transparent));
  } else {
    write_screen_without_table(out_, s.width, s.height);
  }
  // The NETSCAPE2.0 looping extension: a loop count of plays - 1, 0 for ever. A still image
  // has nothing to loop.
  if (s.loop != 1 && !still) {
    write_loop(out_, static_cast<uint16_t>(s.loop == 0 ? 0 : s.loop - 1));
  }
}

Status AnimationWriter::use_global_table(std::shared_ptr<const ColorTable> table, bool planned) {
  Status s = stage_allows(Stage::Lead, Stage::Lead);
  if (!s.ok()) return s;
  if (!lead_.empty()) return {err::kOutOfOrder};
  given_ = std::move(table);
  given_planned_ = planned;
  if (given_) lead_frames_ = 1;
  return {};
}

Status AnimationWriter::plan(const uint8_t* rgba, size_t len, double delay_ms,
                             std::vector<ImagePlan>& ready) {
  Status s = stage_allows(Stage::Lead, Stage::Planning);
  if (!s.ok()) return s;
  if (len != count_ * 4) return {err::kFrameSize};
  return guarded([&] { plan_frame(rgba, delay_ms, ready); });
}

void AnimationWriter::plan_frame(const uint8_t* rgba, double delay_ms,
                                 std::vector<ImagePlan>& ready) {
  std::vector<uint32_t> frame = take_spare();
  const bool clear = normalise_into(rgba, frame);
  if (settings_.interframe_error > 0) {
    // What is on screen before this frame, as the writer will show it: the frame before.
    const std::vector<uint32_t>* screen =
        stage_ == Stage::Planning ? &pending_ : (lead_.empty() ? nullptr : &lead_.back());
    if (screen)
      keep_screen_within(frame.data(), screen->data(), count_, settings_.interframe_error);
  }
  if (stage_ == Stage::Planning) {
    feed(std::move(frame), delay_ms, ready);
    return;
  }
  // The first frames wait for the global table, which is made from them.
  if (settings_.optimize && !lead_.empty() && joins(lead_delays_.back(), delay_ms) &&
      lead_.back() == frame) {
    lead_delays_.back() += delay_ms;
    spare_ = std::move(frame);
    return;
  }
  if (lead_.empty()) lead_first_clear_ = clear;
  lead_clear_ = lead_clear_ || clear;
  lead_.push_back(std::move(frame));
  lead_delays_.push_back(delay_ms);
  if (lead_.size() == lead_frames_ || settings_.palette == PaletteMode::Local) start(ready);
}

Status AnimationWriter::plan_end(std::vector<ImagePlan>& ready) {
  Status s = stage_allows(Stage::Lead, Stage::Planning);
  if (!s.ok()) return s;
  if (stage_ == Stage::Lead && lead_.empty()) return {err::kNoFrames};
  s = guarded([&] {
    if (stage_ == Stage::Lead) start(ready);
    // When the animation plays again, the last frame clears what the first shows transparent.
    ready.push_back(plan_pending(first_.empty() ? nullptr : &first_, true));
  });
  if (!s.ok()) return s;
  stage_ = Stage::Planned;
  spare_ = {};
  pending_ = {};
  base_ = {};
  first_ = {};
  return {};
}

std::vector<uint32_t> AnimationWriter::take_spare() {
  std::vector<uint32_t> v;
  v.swap(spare_);
  return v;
}

void AnimationWriter::feed(std::vector<uint32_t>&& frame, double delay_ms,
                           std::vector<ImagePlan>& ready) {
  if (settings_.optimize && joins(pending_delay_, delay_ms) && frame == pending_) {
    pending_delay_ += delay_ms;
    spare_ = std::move(frame);
    return;
  }
  ready.push_back(plan_pending(&frame, false));
  spare_ = std::move(pending_);  // the screen before the frame just planned
  pending_ = std::move(frame);
  pending_delay_ = delay_ms;
}

ImagePlan AnimationWriter::plan_pending(const std::vector<uint32_t>* next, bool last) {
  if (planned_ == 0) write_header(last);
  const size_t w = settings_.width;
  const size_t h = settings_.height;
  const uint32_t* p = pending_.data();
  const uint32_t* b = base_.data();
  const uint32_t* nx = next ? next->data() : nullptr;

  // The bounding box of the pixels that change and of those the next frame needs cleared.
  size_t x0 = w, x1 = 0, y0 = h, y1 = 0;
  bool clears = false;
  for (size_t y = 0; y < h; ++y) {
    const size_t row = y * w;
    size_t first = w, last = 0;
    if (std::memcmp(p + row, b + row, w * 4) != 0) {
      for (size_t x = 0; x < w; ++x) {
        if (p[row + x] != b[row + x]) {
          first = x;
          break;
        }
      }
      for (size_t x = w; x-- > 0;) {
        if (p[row + x] != b[row + x]) {
          last = x;
          break;
        }
      }
    }
    if (nx) {
      // A cheap test of the whole row first: most rows need nothing cleared.
      uint32_t any = 0;
      for (size_t x = 0; x < w; ++x)
        any |= static_cast<uint32_t>(p[row + x] != 0 && nx[row + x] == 0);
      for (size_t x = 0; any && x < w; ++x) {
        if (p[row + x] != 0 && nx[row + x] == 0) {
          clears = true;
          first = std::min(first, x);
          last = std::max(last, x);
        }
      }
    }
    if (first < w) {
      y0 = std::min(y0, y);
      y1 = y;
      x0 = std::min(x0, first);
      x1 = std::max(x1, last);
    }
  }

  ImagePlan plan;
  if (!settings_.optimize) {
    x0 = 0, y0 = 0, x1 = w - 1, y1 = h - 1;
  } else if (y0 == h) {
    // Nothing changes (the frame is what the last clear left): one pixel carries the delay.
    x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  }
  plan.left = static_cast<uint16_t>(x0);
  plan.top = static_cast<uint16_t>(y0);
  plan.width = static_cast<uint16_t>(x1 - x0 + 1);
  plan.height = static_cast<uint16_t>(y1 - y0 + 1);
  plan.delay = hundredths(pending_delay_);
  plan.dispose = clears ? Disposal::Background : Disposal::Keep;

  const size_t rw = plan.width;
  const size_t rh = plan.height;
  plan.pixels.resize(rw * rh);
  bool any_unchanged = false;
  if (settings_.optimize) plan.unchanged.assign(rw * rh, 0);
  for (size_t y = 0; y < rh; ++y) {
    const size_t from = (y0 + y) * w + x0;
    std::memcpy(plan.pixels.data() + y * rw, p + from, rw * 4);
    if (!settings_.optimize) continue;
    uint8_t* keep = plan.unchanged.data() + y * rw;
    for (size_t x = 0; x < rw; ++x) {
      const uint32_t c = p[from + x];
      keep[x] = c != 0 && c == b[from + x];
      any_unchanged |= keep[x] != 0;
    }
  }
  if (!any_unchanged) plan.unchanged.clear();
  plan.map_to_global = settings_.palette == PaletteMode::Global ||
                       (settings_.palette == PaletteMode::Auto && planned_ == 0);
  if (settings_.palette == PaletteMode::Auto && planned_ > 0) plan.reuse_error = reuse_error_;
  plan.global = global_;
  plan.global_cache = global_cache_;
  plan.global_near = global_near_;
  plan.settings = settings_;
  ++planned_;

  // What the next frame is drawn over.
  base_.swap(pending_);
  if (clears) {
    for (size_t y = y0; y <= y1; ++y) std::fill_n(base_.data() + y * w + x0, rw, 0u);
  }
  return plan;
}

Status AnimationWriter::append(const Bytes& image) {
  Status s = stage_allows(Stage::Planning, Stage::Planned);
  if (!s.ok()) return s;
  if (planned_ == 0) return {err::kOutOfOrder};
  return guarded([&] { out_.insert(out_.end(), image.begin(), image.end()); });
}

Status AnimationWriter::end() {
  Status s = stage_allows(Stage::Planned, Stage::Planned);
  if (!s.ok()) return s;
  s = guarded([&] { write_trailer(out_); });
  if (s.ok()) stage_ = Stage::Ended;
  return s;
}

Status AnimationWriter::append_images(const std::vector<ImagePlan>& ready) {
  for (const ImagePlan& p : ready) {
    Bytes image;
    Status s = encode_image(p, image);
    if (!s.ok()) {
      // The image is lost, and with it the animation.
      stage_ = Stage::Failed;
      error_ = s;
      return s;
    }
    s = append(image);
    if (!s.ok()) return s;
  }
  return {};
}

Status AnimationWriter::add(const uint8_t* rgba, size_t len, double delay_ms) {
  std::vector<ImagePlan> ready;
  Status s = plan(rgba, len, delay_ms, ready);
  if (s.ok()) s = append_images(ready);
  return s;
}

Status AnimationWriter::finish() {
  std::vector<ImagePlan> ready;
  Status s = plan_end(ready);
  if (s.ok()) s = append_images(ready);
  if (s.ok()) s = end();
  return s;
}

Bytes AnimationWriter::take_bytes() {
  Bytes out;
  out.swap(out_);
  return out;
}

}  // namespace gif
