// gif/animation/animation_reader.cc: the limits, and each image decoded then composited.
#include "gif/animation/animation_reader.h"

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
  s.memory_limit = limits.max_pixels > 0 ? limits.max_pixels : 1;
  s.block_limit = DecodeSettings::kDefaultMemoryLimit;
  s.color_output = ColorOutput::IndexedPixels;
  return s;
}

}  // namespace

Status count_images(const uint8_t* data, size_t size, size_t* count) {
  *count = 0;
  DecodeSettings settings;
  settings.skip_frame_decoding = true;
  Decoder decoder(data, size, settings);
  Status s = decoder.open();
  std::optional<FrameData> frame;
  while (s.ok() && (s = decoder.next_frame_info(frame)).ok() && frame) ++*count;
  if (s.text == err::kOutOfMemory) return s;
  return {};
}

AnimationReader::AnimationReader(Bytes file, const AnimationLimits& limits)
    : limits_(limits), decoder_(std::move(file), settings_for(limits)) {}

Status AnimationReader::open() {
  stage_ = Stage::Open;
  Status s = decoder_.open();
  if (!s.ok()) return s;
  if (uint64_t{width()} * height() > limits_.max_pixels) return {err::kScreenOverPixelLimit};
  return {};
}

bool AnimationReader::fits_in_memory(size_t frames) const {
  // frame_bytes() < 2^34, so the product cannot wrap before it passes any 64-bit limit.
  return frames == 0 || frame_bytes() <= limits_.memory_limit / frames;
}

uint32_t AnimationReader::loop() const {
  const Repetition r = decoder_.repetition();
  if (r.infinite) return 0;
  return uint32_t{r.count} + 1;
}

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

Status AnimationReader::next(bool* done) {
  stage_ = Stage::Frame;
  *done = false;
  if (compositor_.size() != frame_bytes()) {
    Status s = compositor_.start(width(), height());
    if (!s.ok()) return s;
  }
  std::optional<FrameData> image;
  local_ = nullptr;
  Status s = decoder_.read_next_frame(image, place_indices, this);
  if (!s.ok()) return s;
  if (!image) {
    *done = true;
    return {};
  }
  ImageView view;
  view.settings() = image->settings();
  view.stored_disposal = decoder_.stored_disposal();
  view.indices = indices_.data();
  const StoredTable* table = local_                      ? local_
                             : decoder_.global_palette() ? &*decoder_.global_palette()
                                                         : nullptr;
  if (table) {
    view.palette = table->data();
    view.palette_size = table->size();
  }
  s = compositor_.draw(view);
  if (!s.ok()) return s;
  frame_.settings() = image->settings();
  frame_.dispose = Compositor::applied_disposal(view);
  frame_.index = frames_read_++;
  return {};
}

}  // namespace gif
