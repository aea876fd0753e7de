// gif/animation/animation_reader.cc: the limits, and each image decoded then composited.
#include "gif/animation/animation_reader.h"

#include <algorithm>
#include <new>
#include <optional>
#include <utility>

namespace gif {

namespace {

// The decoder keeps indices, which the compositor maps through each image's table; an image
// may hold as many indices as the screen may hold pixels. Extension blocks keep the
// Decoder's default bound, whatever the screen's size: a small maxPixels must not refuse a
// loop block or a comment longer than the screen has pixels.
DecodeSettings settings_for(const AnimationLimits& limits) {
  DecodeSettings s;
  // A max_pixels of 0 gives the decoder a bound of 1 index; open() compares the screen with the
  // unraised limit, so a screen with any pixels is still refused.
  s.memory_limit = limits.max_pixels > 0 ? limits.max_pixels : 1;
  s.block_limit = DecodeSettings::kDefaultMemoryLimit;
  s.color_output = ColorOutput::IndexedPixels;
  return s;
}

}  // namespace

// Walks the image headers until a failure or an empty `frame`, which marks the end; either way the
// totals gathered so far stay in *out.
Status survey_images(const uint8_t* data, size_t size, uint64_t max_pixels, ImageSurvey* out) {
  *out = {};
  DecodeSettings settings;
  settings.skip_frame_decoding = true;
  Decoder decoder(data, size, settings);
  Status s = decoder.open();
  const uint32_t w = decoder.width(), h = decoder.height();
  std::optional<FrameData> frame;
  while (s.ok() && (s = decoder.next_frame_info(frame)).ok() && frame) {
    ++out->images;
    const uint64_t pixels = uint64_t{frame->width} * frame->height;
    if (pixels <= max_pixels) out->index_bytes = std::max(out->index_bytes, pixels);
    if (Compositor::applied_disposal(*frame, decoder.stored_disposal()) == Disposal::Previous) {
      // Both edges are clamped before subtracting, so the difference cannot go below zero: on a
      // screen 100 wide, left 90 and width 20 give 100 - 90 = 10 columns, and left 120 gives 100 -
      // 100 = 0.
      const uint64_t cols = std::min<uint32_t>(uint32_t{frame->left} + frame->width, w) -
                            std::min<uint32_t>(frame->left, w);
      const uint64_t rows = std::min<uint32_t>(uint32_t{frame->top} + frame->height, h) -
                            std::min<uint32_t>(frame->top, h);
      out->saved_bytes = std::max(out->saved_bytes, cols * rows * 4);
    }
  }
  // Other failures become success, so that open() does not refuse a damaged file whose earlier
  // images can still be read.
  if (s.text == err::kOutOfMemory) return s;
  return {};
}

Status count_images(const uint8_t* data, size_t size, size_t* count) {
  ImageSurvey survey;
  // The limit of 0 affects only index_bytes, which is not used here; the count includes images of
  // every size.
  Status s = survey_images(data, size, 0, &survey);
  *count = survey.images;
  return s;
}

// Members are initialised in the order the class declares them, so file_ must stay declared before
// data_, size_ and decoder_: the pointer is taken from the vector after the move.
AnimationReader::AnimationReader(Bytes file, const AnimationLimits& limits)
    : limits_(limits),
      file_(std::move(file)),
      data_(file_.data()),
      size_(file_.size()),
      decoder_(data_, size_, settings_for(limits)) {}

AnimationReader::AnimationReader(const uint8_t* data, size_t size, const AnimationLimits& limits)
    : limits_(limits), data_(data), size_(size), decoder_(data, size, settings_for(limits)) {}

Status AnimationReader::open() {
  stage_ = Stage::Open;
  Status s = decoder_.open();
  if (!s.ok()) return s;
  // Widened to 64 bits before multiplying, and checked before the survey and before next() makes
  // the canvas.
  if (uint64_t{width()} * height() > limits_.max_pixels) return {err::kScreenOverPixelLimit};
  s = survey_images(data_, size_, limits_.max_pixels, &survey_);
  if (!s.ok()) return s;
  // A file without images is charged for no frame, otherwise for one.
  if (!fits_in_memory(survey_.images == 0 ? 0 : 1)) return {err::kOverMemoryLimit};
  return {};
}

uint64_t AnimationReader::cost(uint64_t frames) const {
  // Each term is below 2^36: only the product by `frames` can wrap.
  const uint64_t held = size_ + frame_bytes() + survey_.saved_bytes + survey_.index_bytes;
  const uint64_t each = frame_bytes() + limits_.frame_overhead;
  // Dividing tests for overflow without overflowing, and the zero check keeps the divisor valid. A
  // saturated cost exceeds every memory_limit below UINT64_MAX.
  if (frames != 0 && each > (UINT64_MAX - held) / frames) return UINT64_MAX;
  return held + frames * each;
}

uint32_t AnimationReader::loop() const {
  const Repetition r = decoder_.repetition();
  if (r.infinite) return 0;
  // Widened before the addition: a count of 65535 gives 65536 plays.
  return uint32_t{r.count} + 1;
}

// Runs inside read_next_frame, with the reader passed as `self`. It leaves the local table in
// local_ for next() to pick up, and turns a failed allocation into null so that no exception
// passes through the decoder.
uint8_t* AnimationReader::place_indices(void* self, const FrameData&, const StoredTable* local,
                                        size_t bytes) {
  auto* r = static_cast<AnimationReader*>(self);
  r->local_ = local;
  if (r->indices_.size() < bytes) {
    try {
      r->indices_.resize(bytes);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return r->indices_.data();
}

Status AnimationReader::start_frame() {
  stage_ = Stage::Frame;
  // Only the first frame starts the canvas; later ones must draw over what earlier images left
  // there.
  if (compositor_.size() != frame_bytes()) return compositor_.start(width(), height());
  return {};
}

Status AnimationReader::next(bool* done) {
  *done = false;
  Status s = start_frame();
  if (!s.ok()) return s;
  std::optional<FrameData> image;
  // Cleared first, since only place_indices sets it: otherwise the previous image's table could be
  // taken for this one's.
  local_ = nullptr;
  s = decoder_.read_next_frame(image, place_indices, this);
  if (!s.ok()) return s;
  if (!image) {
    *done = true;
    return {};
  }
  const StoredTable* table = local_                      ? local_
                             : decoder_.global_palette() ? &*decoder_.global_palette()
                                                         : nullptr;
  return draw(image->settings(), indices_.data(), table);
}

Status AnimationReader::next_decoded(const uint8_t* indices, size_t offset, uint32_t count,
                                     bool* done) {
  *done = false;
  Status s = start_frame();
  if (!s.ok()) return s;
  std::optional<FrameData> image;
  s = decoder_.next_frame_info(image);
  if (!s.ok()) return s;
  if (!image) {
    *done = true;
    return {};
  }
  const uint64_t pixels = uint64_t{image->width} * image->height;
  // The supplied indices must match in place and number: a 10 x 4 image needs a count of 40.
  if (!indices || offset != decoder_.image_data_offset() || count != pixels || image->interlaced) {
    // As read_next_frame: the limit checked before allocating, rows in display order.
    if (pixels > decoder_.settings().memory_limit) return {err::kTooLarge};
    if (indices_.size() < pixels) {
      try {
        indices_.resize(static_cast<size_t>(pixels));
      } catch (const std::bad_alloc&) {
        return {err::kOutOfMemory};
      }
    }
    s = decoder_.read_current(indices_.data());
    if (!s.ok()) return s;
    indices = indices_.data();
  }
  image->interlaced = false;
  return draw(image->settings(), indices, decoder_.palette());
}

// The shared last step of next() and next_decoded(). frame_ and frames_read_ change only after the
// compositor succeeds, so after a failure they still describe the last completed frame.
Status AnimationReader::draw(const ImageSettings& image, const uint8_t* indices,
                             const StoredTable* table) {
  ImageView view;
  view.settings() = image;
  view.stored_disposal = decoder_.stored_disposal();
  view.indices = indices;
  if (table) {
    view.palette = table->data();
    view.palette_size = table->size();
  }
  Status s = compositor_.draw(view);
  if (!s.ok()) return s;
  frame_.settings() = image;
  // Replaces the disposal just copied from the image's settings.
  frame_.dispose = Compositor::applied_disposal(view, view.stored_disposal);
  // The first frame gets index 0 and leaves frames_read_ at 1.
  frame_.index = frames_read_++;
  return {};
}

Status AnimationReader::image_data(std::vector<ImageData>& out) const {
  out.clear();
  try {
    // A separate decoder over the same bytes, so the position of decoder_ does not move.
    Decoder d(data_, size_, settings_for(limits_));
    Status s = d.open();
    std::optional<FrameData> frame;
    while (s.ok() && (s = d.next_frame_info(frame)).ok() && frame) {
      ImageData i;
      i.offset = d.image_data_offset();
      const uint64_t pixels = uint64_t{frame->width} * frame->height;
      // The cast loses nothing, as 65535 x 65535 is below 2^32. A 0 for an oversized image cannot
      // equal its pixel count, so next_decoded() takes its own decoding path and meets the limit
      // there.
      i.count = pixels <= limits_.max_pixels ? static_cast<uint32_t>(pixels) : 0;
      i.code_size = d.image_code_size();
      i.interlaced = frame->interlaced;
      out.push_back(i);
    }
  } catch (const std::bad_alloc&) {
    return {err::kOutOfMemory};
  }
  return {};
}

}  // namespace gif
