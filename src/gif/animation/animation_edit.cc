// gif/animation/animation_edit.cc: the checks against the file's header, the sizes, and the
// parts of an edit (see the header). Memory: the reader's canvas and saved copy, the frames cut
// out and not yet planned (about one a thread running parts, and the next one each), their
// resize accumulators, the images planned and written, and what the writer holds.
#include "gif/animation/animation_edit.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>

namespace gif {
namespace {

constexpr uint64_t kMaxSide = 65535;

uint64_t scaled_side(uint32_t side, double scale) {
  return std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(side * scale)));
}

}  // namespace

EditSize edit_size(uint32_t width, uint32_t height, const std::optional<ResizeRequest>& r) {
  EditSize out;
  out.width = width;
  out.height = height;
  if (!r || (r->width == 0 && r->height == 0)) return out;
  uint64_t sw = 0, sh = 0;  // scaled
  uint64_t ow = 0, oh = 0;  // output
  if (r->width == 0 || r->height == 0) {
    // One side: the other keeps the aspect ratio.
    if (r->width != 0) {
      sw = r->width;
      sh = scaled_side(height, static_cast<double>(r->width) / width);
    } else {
      sh = r->height;
      sw = scaled_side(width, static_cast<double>(r->height) / height);
    }
    ow = sw;
    oh = sh;
  } else if (r->fit == Fit::Fill) {
    ow = sw = r->width;
    oh = sh = r->height;
  } else {
    const double sx = static_cast<double>(r->width) / width;
    const double sy = static_cast<double>(r->height) / height;
    if (r->fit == Fit::Inside) {
      // The side that binds is exact; the other is scaled and rounded.
      if (sx <= sy) {
        sw = r->width;
        sh = std::min<uint64_t>(scaled_side(height, sx), r->height);
      } else {
        sh = r->height;
        sw = std::min<uint64_t>(scaled_side(width, sy), r->width);
      }
      ow = sw;
      oh = sh;
    } else {
      if (sx >= sy) {
        sw = r->width;
        sh = std::max<uint64_t>(scaled_side(height, sx), r->height);
      } else {
        sh = r->height;
        sw = std::max<uint64_t>(scaled_side(width, sy), r->width);
      }
      ow = r->width;
      oh = r->height;
    }
  }
  out.width = ow;
  out.height = oh;
  if (sw > kMaxSide || sh > kMaxSide || ow > kMaxSide || oh > kMaxSide) return out;
  out.resizes = !(sw == width && sh == height && ow == sw && oh == sh);
  ResizeGeometry& g = out.geometry;
  g.src_w = width;
  g.src_h = height;
  g.scaled_w = static_cast<uint32_t>(sw);
  g.scaled_h = static_cast<uint32_t>(sh);
  g.offset_x = static_cast<uint32_t>((sw - ow) / 2);
  g.offset_y = static_cast<uint32_t>((sh - oh) / 2);
  g.dst_w = static_cast<uint32_t>(ow);
  g.dst_h = static_cast<uint32_t>(oh);
  g.kernel = r->kernel;
  return out;
}

namespace {

// The checks that need the header and the image count; fills facts.
EditSize check(const AnimationReader& reader, size_t images, const EditSettings& s,
               const AnimationLimits& limits, EditFacts& facts) {
  facts.screen_width = reader.width();
  facts.screen_height = reader.height();
  facts.frames = images;
  if (reader.width() == 0 || reader.height() == 0) {
    facts.refusal = EditRefusal::EmptyScreen;
    return {};
  }
  const FrameSelection& f = s.frames;
  if (f.step == 0 || f.start >= images || f.start >= f.end) {
    facts.refusal = EditRefusal::NoFrameSelected;
    return {};
  }
  uint32_t w = reader.width(), h = reader.height();
  if (s.crop) {
    const CropBox& c = *s.crop;
    if (c.width == 0 || c.height == 0 || uint64_t{c.left} + c.width > reader.width() ||
        uint64_t{c.top} + c.height > reader.height()) {
      facts.refusal = EditRefusal::CropOutside;
      return {};
    }
    w = c.width;
    h = c.height;
  }
  EditSize size = edit_size(w, h, s.resize);
  facts.out_width = size.width;
  facts.out_height = size.height;
  if (size.width > kMaxSide || size.height > kMaxSide || size.geometry.scaled_w > kMaxSide ||
      size.geometry.scaled_h > kMaxSide) {
    facts.refusal = EditRefusal::SizeTooLarge;
  } else if (size.width * size.height > limits.max_pixels) {
    facts.refusal = EditRefusal::OverPixelLimit;
  }
  return size;
}

}  // namespace

// Each serial step (reading, planning) is taken by whichever part finds its lock free; a part
// that finds it taken leaves a note, and the holder looks at the notes again after letting go,
// so no request is lost and no part waits.
struct AnimationEdit::Shared {
  // Reading: the reader, the frames cut so far, the delays.
  std::mutex reading;
  std::atomic<bool> read_wanted{false};
  std::atomic<uint32_t> next_source{0};  // source frames read
  std::atomic<size_t> captured{0};  // kept frames cut out, their delays complete up to the last
  Compositor::Rect changed;         // of the screen since the kept frame before, when there is one
  bool kept_any = false;
  std::atomic<bool> read_done{false};
  Status read_status;

  // Decoding ahead: the images' indices, decoded apart from the reader, a window ahead of it,
  // up to the last image the selection needs.
  std::vector<ImageData> data;
  size_t decode_end = 0;
  std::atomic<size_t> next_decode{0};
  struct Decoded {
    Bytes indices;
    bool ok = false;
    std::atomic<bool> ready{false};
  };
  std::unique_ptr<Decoded[]> decoded;
  std::vector<Bytes> spare_indices;  // under spare

  // Scaling: the next frame cut out and not yet taken.
  std::atomic<size_t> next_scale{0};
  std::unique_ptr<std::atomic<bool>[]> ready;  // per frame: made, ready to plan

  // Planning: the writer's serial step, in frame order.
  std::mutex planning;
  std::atomic<bool> plan_wanted{false};
  std::unique_ptr<AnimationWriter> writer;
  std::atomic<size_t> next_plan{0};  // frames handed to the writer
  std::atomic<bool> plan_ended{false};
  double shown = 0;    // ms of the edited timeline so far
  double written = 0;  // ms the delays handed to the writer add up to
  Bytes last_out;      // the output of the frame planned last, when resizing
  std::vector<ImagePlan> made;

  // Images: plans waiting to be written, and every image by its place in the file.
  std::mutex images;
  std::deque<std::pair<Bytes*, ImagePlan>> queue;
  std::deque<Bytes> out;

  // Buffers for frames and resizes, kept for reuse: a frame buffer a thread, roughly, rather
  // than an allocation (and for large frames a mapping, zeroed by the system) a frame.
  std::mutex spare;
  std::vector<Bytes> spare_cut, spare_scaled;
  std::vector<std::unique_ptr<ResampleScratch>> spare_scratch;

  std::mutex failing;
  Status failure;
  std::atomic<bool> failed{false};
};

AnimationEdit::AnimationEdit(AnimationReader& reader, size_t images, const AnimationLimits& limits,
                             const EditSettings& settings)
    : reader_(reader), images_(images), limits_(limits), s_(settings) {}

AnimationEdit::~AnimationEdit() = default;

Status AnimationEdit::start(EditFacts& facts) {
  facts = EditFacts{};
  size_ = check(reader_, images_, s_, limits_, facts);
  if (facts.refusal != EditRefusal::None) return {};
  region_w_ = s_.crop ? s_.crop->width : reader_.width();
  region_h_ = s_.crop ? s_.crop->height : reader_.height();
  try {
    const FrameSelection& f = s_.frames;
    const size_t last = std::min<size_t>(images_, f.end);
    slots_.resize((last - f.start + f.step - 1) / f.step);
    shared_ = std::make_unique<Shared>();
    shared_->ready = std::make_unique<std::atomic<bool>[]>(slots_.size());
    for (size_t i = 0; i < slots_.size(); ++i) shared_->ready[i] = false;
    AnimationSettings a = s_.encode;
    a.width = static_cast<uint16_t>(size_.width);
    a.height = static_cast<uint16_t>(size_.height);
    a.loop = s_.loop ? *s_.loop : reader_.loop();
    shared_->writer = std::make_unique<AnimationWriter>(a);
    Status st = reader_.image_data(shared_->data);
    if (!st.ok()) return st;
    shared_->decode_end = std::min<size_t>(shared_->data.size(), f.end);
    shared_->decoded = std::make_unique<Shared::Decoded[]>(shared_->decode_end);
    if (size_.resizes) return resampler_.init(size_.geometry);
  } catch (const std::bad_alloc&) {
    return {err::kOutOfMemory};
  } catch (const std::length_error&) {
    return {err::kOutOfMemory};
  }
  return {};
}

void AnimationEdit::set_spawner(std::function<void(size_t)> spawn, size_t window) {
  spawn_ = std::move(spawn);
  window_ = std::max<size_t>(2, window);
}

Bytes AnimationEdit::take_spare(std::vector<Bytes>& list) {
  std::lock_guard<std::mutex> hold(shared_->spare);
  if (list.empty()) return {};
  Bytes b = std::move(list.back());
  list.pop_back();
  return b;
}

void AnimationEdit::give_spare(std::vector<Bytes>& list, Bytes&& b) {
  std::lock_guard<std::mutex> hold(shared_->spare);
  list.push_back(std::move(b));
}

void AnimationEdit::fail(Status s) {
  std::lock_guard<std::mutex> hold(shared_->failing);
  if (shared_->failure.ok()) shared_->failure = s;
  shared_->failed = true;
}

// Under the reading lock: the next source frame, cut out when kept, its delay counted.
void AnimationEdit::read_one() {
  Shared& sh = *shared_;
  const FrameSelection& f = s_.frames;
  auto done = [&](Status st) {
    sh.read_status = st;
    sh.read_done = true;
  };
  if (sh.next_source >= f.end) return done({});
  bool end = false;
  const uint32_t i = sh.next_source;
  Status st;
  if (i < sh.decode_end) {
    Shared::Decoded& d = sh.decoded[i];
    const ImageData& at = sh.data[i];
    st = reader_.next_decoded(d.ok ? d.indices.data() : nullptr, at.offset, at.count, &end);
    give_spare(sh.spare_indices, std::move(d.indices));
  } else {
    st = reader_.next(&end);
  }
  if (!st.ok() || end) return done(st);
  ++sh.next_source;
  const Compositor::Rect& c = reader_.changed();
  if (!c.empty()) {
    Compositor::Rect& u = sh.changed;
    u = u.empty() ? c
                  : Compositor::Rect{std::min(u.x0, c.x0), std::min(u.y0, c.y0),
                                     std::max(u.x1, c.x1), std::max(u.y1, c.y1)};
  }
  // A place in the decoding window: a part to decode the image it lets in.
  if (spawn_ && i + window_ < sh.decode_end) spawn_(1);
  if (i < f.start) return;
  const double delay = reader_.frame().delay * 10.0;
  const size_t captured = sh.captured.load();
  if ((i - f.start) % f.step != 0) {
    if (captured > 0) slots_[captured - 1].delay += delay;
    return;
  }
  // The count passed over the image data without decompressing it; data that decodes can
  // only end the file sooner, never hold more images.
  if (captured == slots_.size()) return done({});
  Slot& slot = slots_[captured];
  slot.frame = take_spare(sh.spare_cut);
  const size_t stride = size_t{reader_.width()} * 4;
  const size_t row = size_t{region_w_} * 4;
  const uint32_t left = s_.crop ? s_.crop->left : 0, top = s_.crop ? s_.crop->top : 0;
  const uint8_t* region = reader_.canvas() + top * stride + size_t{left} * 4;
  slot.frame.resize(row * region_h_);
  for (uint32_t y = 0; y < region_h_; ++y) {
    std::memcpy(slot.frame.data() + y * row, region + y * stride, row);
  }
  slot.delay = delay;
  slot.changed = {0, 0, size_.geometry.dst_w, size_.geometry.dst_h};
  if (size_.resizes && sh.kept_any) {
    // What changed on screen, in the region's coordinates, and the outputs that read it.
    const Compositor::Rect& u = sh.changed;
    const uint32_t x0 = std::max(u.x0, left), y0 = std::max(u.y0, top);
    const uint32_t x1 = std::min(u.x1, left + region_w_), y1 = std::min(u.y1, top + region_h_);
    slot.changed = x0 < x1 && y0 < y1 ? resampler_.reach(x0 - left, y0 - top, x1 - left, y1 - top)
                                      : OutputWindow{};
  }
  sh.kept_any = true;
  sh.changed = {};
  ++sh.captured;
  if (spawn_) spawn_(1);  // a part to scale it
}

// Reads until `window` frames are cut out and not yet planned, or the file ends; whether this
// part did any. Planning one lets the planner read the next.
bool AnimationEdit::try_read() {
  Shared& sh = *shared_;
  // The next image decoded (or not to be decoded ahead) and room in the window.
  auto wanted = [&] {
    if (sh.read_done || sh.captured >= sh.next_plan + window_ || sh.failed) return false;
    const uint32_t next = sh.next_source;
    return next >= sh.decode_end || sh.decoded[next].ready;
  };
  if (!wanted()) return false;
  sh.read_wanted = true;
  bool did = false;
  // The note is looked at after letting go: a part that left one while this one held the lock
  // either finds the lock free or is seen here.
  while (sh.reading.try_lock()) {
    std::unique_lock<std::mutex> hold(sh.reading, std::adopt_lock);
    sh.read_wanted = false;
    while (wanted()) {
      read_one();
      did = true;
    }
    hold.unlock();
    if (!sh.read_wanted || !wanted()) break;
  }
  return did;
}

// Decodes the next image of the window not yet taken, apart from the reader; whether there was
// one. An image that does not decode here is decoded by the reader, which then tells why.
bool AnimationEdit::decode_one() {
  Shared& sh = *shared_;
  size_t j = sh.next_decode;
  do {
    if (j >= sh.decode_end || j >= sh.next_source + window_) return false;
  } while (!sh.next_decode.compare_exchange_weak(j, j + 1));
  Shared::Decoded& d = sh.decoded[j];
  const ImageData& at = sh.data[j];
  if (at.count > 0 && !at.interlaced) {
    d.indices = take_spare(sh.spare_indices);
    d.indices.resize(at.count);
    d.ok = decode_image_data(reader_.data(), reader_.size(), at.offset, at.code_size,
                             d.indices.data(), at.count)
               .ok();
  }
  d.ready = true;
  return true;
}

// Scales the next frame cut out and not yet taken; whether there was one.
bool AnimationEdit::scale_one() {
  Shared& sh = *shared_;
  size_t k = sh.next_scale;
  do {
    if (k >= sh.captured) return false;
  } while (!sh.next_scale.compare_exchange_weak(k, k + 1));
  if (size_.resizes) {
    Slot& slot = slots_[k];
    Bytes scaled = take_spare(sh.spare_scaled);
    scaled.resize(size_t{size_.geometry.dst_w} * size_.geometry.dst_h * 4);
    std::unique_ptr<ResampleScratch> scratch;
    {
      std::lock_guard<std::mutex> hold(sh.spare);
      if (!sh.spare_scratch.empty()) {
        scratch = std::move(sh.spare_scratch.back());
        sh.spare_scratch.pop_back();
      }
    }
    if (!scratch) scratch = std::make_unique<ResampleScratch>();
    resampler_.run(slot.frame.data(), size_t{region_w_} * 4, scaled.data(), *scratch, slot.changed);
    slot.frame.swap(scaled);
    give_spare(sh.spare_cut, std::move(scaled));
    std::lock_guard<std::mutex> hold(sh.spare);
    sh.spare_scratch.push_back(std::move(scratch));
  }
  sh.ready[k] = true;
  plan_ready();
  return true;
}

// Plans every frame made whose delay is complete, in order, and the end once every frame the
// file holds is planned; whether this part planned any.
bool AnimationEdit::plan_ready() {
  Shared& sh = *shared_;
  sh.plan_wanted = true;
  bool did = false;
  while (!sh.plan_ended && sh.planning.try_lock()) {
    std::unique_lock<std::mutex> hold(sh.planning, std::adopt_lock);
    sh.plan_wanted = false;
    did |= plan_some();
    hold.unlock();
    if (!sh.plan_wanted) break;
  }
  return did;
}

// Under the planning lock.
bool AnimationEdit::plan_some() {
  Shared& sh = *shared_;
  Status st;
  bool did = false;
  auto plannable = [&](size_t k) {
    // The delay of frame k is complete once the next kept frame is cut out or reading is over.
    const bool done = sh.read_done;
    return k < slots_.size() && sh.ready[k] && (k + 1 < sh.captured || done);
  };
  while (st.ok() && !sh.plan_ended && !sh.failed && plannable(sh.next_plan)) {
    Slot& slot = slots_[sh.next_plan++];
    double delay = 0;
    if (s_.delay_ms) {
      delay = *s_.delay_ms;
    } else {
      // The file stores hundredths: each delay is what brings the time shown so far to the
      // edited timeline's, rounded, so that rounding errors do not add up over many frames.
      sh.shown += slot.delay / s_.speed;
      delay = std::max(0.0, std::round(sh.shown / 10) * 10 - sh.written);
      sh.written += delay;
    }
    if (size_.resizes) keep_unchanged(slot);
    st = sh.writer->plan(slot.frame.data(), slot.frame.size(), delay, sh.made);
    give_spare(size_.resizes ? sh.spare_scaled : sh.spare_cut, std::move(slot.frame));
    did = true;
  }
  if (st.ok() && !sh.plan_ended && sh.read_done && sh.next_plan == sh.captured) {
    sh.plan_ended = true;
    st = sh.writer->plan_end(sh.made);
    did = true;
  }
  if (!st.ok()) {
    sh.plan_ended = true;
    fail(st);
  }
  if (!sh.made.empty()) {
    const size_t count = sh.made.size();
    {
      std::lock_guard<std::mutex> queue(sh.images);
      for (ImagePlan& p : sh.made) {
        sh.out.emplace_back();
        sh.queue.emplace_back(&sh.out.back(), std::move(p));
      }
      sh.made.clear();
    }
    if (spawn_) spawn_(count);  // parts to write them
  }
  return did;
}

// Under the planning lock, in frame order: the output pixels of a scaled frame outside what
// changed are the frame before's; then this frame is the one before the next.
void AnimationEdit::keep_unchanged(Slot& slot) {
  Bytes& last = shared_->last_out;
  const OutputWindow& w = slot.changed;
  const uint32_t width = size_.geometry.dst_w, height = size_.geometry.dst_h;
  const bool all = w.x0 == 0 && w.y0 == 0 && w.x1 == width && w.y1 == height;
  if (!all && last.size() == slot.frame.size()) {
    const size_t row = size_t{width} * 4;
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* to = slot.frame.data() + y * row;
      const uint8_t* from = last.data() + y * row;
      if (y < w.y0 || y >= w.y1 || w.empty()) {
        std::memcpy(to, from, row);
      } else {
        std::memcpy(to, from, size_t{w.x0} * 4);
        std::memcpy(to + size_t{w.x1} * 4, from + size_t{w.x1} * 4, row - size_t{w.x1} * 4);
      }
    }
  }
  last.assign(slot.frame.begin(), slot.frame.end());
}

// Writes the next image planned and not yet taken; false when there is none.
bool AnimationEdit::write_one() {
  Shared& sh = *shared_;
  std::pair<Bytes*, ImagePlan> job;
  {
    std::lock_guard<std::mutex> hold(sh.images);
    if (sh.queue.empty()) return false;
    job = std::move(sh.queue.front());
    sh.queue.pop_front();
  }
  Status st = encode_image(job.second, *job.first);
  if (!st.ok()) fail(st);
  return true;
}

void AnimationEdit::run(size_t) {
  Shared& sh = *shared_;
  try {
    // Whatever work there is, until there is none: every step that makes work (reading,
    // planning) is followed by this part doing it, so none is left when the parts are done.
    while (!sh.failed) {
      bool did = try_read();
      did |= decode_one();
      did |= scale_one();
      did |= plan_ready();
      did |= write_one();
      if (!did) break;
    }
  } catch (const std::bad_alloc&) {
    fail({err::kOutOfMemory});
  } catch (const std::length_error&) {
    fail({err::kOutOfMemory});
  }
}

Status AnimationEdit::finish(Bytes& out) {
  Shared& sh = *shared_;
  if (!sh.read_status.ok()) return sh.read_status;
  if (!sh.failure.ok()) return sh.failure;
  if (!sh.plan_ended) return {err::kOutOfMemory};  // cannot happen once every part has run
  for (const Bytes& image : sh.out) {
    Status st = sh.writer->append(image);
    if (!st.ok()) return st;
  }
  Status st = sh.writer->end();
  if (!st.ok()) return st;
  out = sh.writer->take_bytes();
  return {};
}

Status edit_animation(AnimationReader& reader, size_t images, const AnimationLimits& limits,
                      const EditSettings& settings, EditFacts& facts, Bytes& out) {
  try {
    AnimationEdit edit(reader, images, limits, settings);
    Status s = edit.start(facts);
    if (!s.ok() || facts.refusal != EditRefusal::None) return s;
    size_t parts = 0;
    edit.set_spawner([&parts](size_t more) { parts += more; }, 2);
    parts = edit.first_parts();
    for (size_t i = 0; i < parts; ++i) edit.run(i);
    return edit.finish(out);
  } catch (const std::bad_alloc&) {
    return {err::kOutOfMemory};
  }
}

}  // namespace gif
