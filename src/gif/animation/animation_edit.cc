// gif/animation/animation_edit.cc: the checks against the file's header, then one loop: read a
// frame, and when it is kept, hand the one kept before it (now that its delay is known) to the
// writer and edit this one into its place. Memory: the reader's canvas and saved copy, the
// resampler's accumulator, one edited frame, and what the writer holds.
#include "gif/animation/animation_edit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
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

class Editor {
 public:
  Editor(const EditSettings& s, const EditSize& size, uint32_t region_w, uint32_t region_h)
      : s_(s), size_(size), region_w_(region_w), region_h_(region_h) {}

  Status start(uint32_t source_loop) {
    AnimationSettings a = s_.encode;
    a.width = static_cast<uint16_t>(size_.width);
    a.height = static_cast<uint16_t>(size_.height);
    a.loop = s_.loop ? *s_.loop : source_loop;
    writer_ = std::make_unique<AnimationWriter>(a);
    frame_.resize(size_t{a.width} * a.height * 4);
    if (size_.resizes) return resampler_.init(size_.geometry);
    return {};
  }

  // The kept frame `canvas` (the whole screen, `stride` bytes a row), shown for delay_ms
  // until the next kept frame is known.
  Status keep(const uint8_t* canvas, size_t stride, double delay_ms) {
    Status st = flush();
    if (!st.ok()) return st;
    const uint32_t left = s_.crop ? s_.crop->left : 0, top = s_.crop ? s_.crop->top : 0;
    const uint8_t* region = canvas + top * stride + size_t{left} * 4;
    if (size_.resizes) {
      resampler_.run(region, stride, frame_.data());
    } else {
      const size_t row = size_t{region_w_} * 4;
      for (uint32_t y = 0; y < region_h_; ++y) {
        std::memcpy(frame_.data() + y * row, region + y * stride, row);
      }
    }
    pending_ = true;
    pending_delay_ = delay_ms;
    return {};
  }

  // A dropped frame: its time goes to the frame kept before it.
  void drop(double delay_ms) { pending_delay_ += delay_ms; }

  Status finish(Bytes& out) {
    Status st = flush();
    if (st.ok()) st = writer_->finish();
    if (!st.ok()) return st;
    out = writer_->take_bytes();
    return {};
  }

 private:
  Status flush() {
    if (!pending_) return {};
    pending_ = false;
    if (s_.delay_ms) return writer_->add(frame_.data(), frame_.size(), *s_.delay_ms);
    // The file stores hundredths: each delay is what brings the time shown so far to the
    // edited timeline's, rounded, so that rounding errors do not add up over many frames.
    shown_ += pending_delay_ / s_.speed;
    const double until = std::round(shown_ / 10) * 10;
    const double delay = std::max(0.0, until - written_);
    written_ += delay;
    return writer_->add(frame_.data(), frame_.size(), delay);
  }

  const EditSettings& s_;
  EditSize size_;
  uint32_t region_w_, region_h_;
  std::unique_ptr<AnimationWriter> writer_;
  Resampler resampler_;
  Bytes frame_;
  bool pending_ = false;
  double pending_delay_ = 0;
  double shown_ = 0;    // ms of the edited timeline so far
  double written_ = 0;  // ms the delays handed to the writer add up to
};

}  // namespace

Status edit_animation(AnimationReader& reader, size_t images, const AnimationLimits& limits,
                      const EditSettings& settings, EditFacts& facts, Bytes& out) {
  facts = EditFacts{};
  const EditSize size = check(reader, images, settings, limits, facts);
  if (facts.refusal != EditRefusal::None) return {};
  const uint32_t region_w = settings.crop ? settings.crop->width : reader.width();
  const uint32_t region_h = settings.crop ? settings.crop->height : reader.height();
  try {
    Editor editor(settings, size, region_w, region_h);
    Status s = editor.start(reader.loop());
    if (!s.ok()) return s;
    const FrameSelection& f = settings.frames;
    const size_t stride = size_t{reader.width()} * 4;
    for (uint32_t i = 0; i < f.end; ++i) {
      bool done = false;
      s = reader.next(&done);
      if (!s.ok()) return s;
      if (done) break;
      if (i < f.start) continue;
      const double delay = reader.frame().delay * 10.0;
      if ((i - f.start) % f.step == 0) {
        s = editor.keep(reader.canvas(), stride, delay);
        if (!s.ok()) return s;
      } else {
        editor.drop(delay);
      }
    }
    return editor.finish(out);
  } catch (const std::bad_alloc&) {
    return {err::kOutOfMemory};
  } catch (const std::length_error&) {
    return {err::kOutOfMemory};
  }
}

}  // namespace gif
