// gif/animation/animation_reader.h: an animation's frames as they appear on screen, one at a time:
// a Decoder for the images and a Compositor for the canvas. Applies the limits before allocating
// (the screen against a pixel count; what reading holds, and the frames handed out, against a
// byte count) and tells where a failure happened, so callers can keep the frames completed
// before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/status.h"
#include "gif/animation/compositor.h"
#include "gif/decoder.h"
#include "gif/frame_data.h"
#include "gif/image_settings.h"

namespace gif {

struct AnimationLimits {
  static constexpr uint64_t kDefaultMaxPixels = 268'402'689;  // 16383 x 16383
  static constexpr uint64_t kDefaultMemoryLimit = uint64_t{1} << 30;

  uint64_t max_pixels = kDefaultMaxPixels;      // of the logical screen
  uint64_t memory_limit = kDefaultMemoryLimit;  // of what reading holds at once (cost())
  // What each frame handed out costs besides its pixels (the caller's objects for it).
  uint64_t frame_overhead = 0;
};

// What reading an animation holds besides the frames it hands out, found by a pass over the
// file that decompresses nothing: the images before the end or before a failure of the file
// (which is not reported: reading the frames meets it again), the largest image's indices (one
// byte a pixel; an image over max_pixels is refused before any) and the largest rectangle
// that disposal 3 (or a stored 4) saves (cut to the screen, 4 bytes a pixel).
struct ImageSurvey {
  size_t images = 0;
  uint64_t index_bytes = 0;
  uint64_t saved_bytes = 0;
};
// Reads the bytes in place; fails only when memory runs out.
Status survey_images(const uint8_t* data, size_t size, uint64_t max_pixels, ImageSurvey* out);

// The image behind the frame last composited: its own settings, with the disposal as applied
// (Compositor::applied_disposal), and its place in the file.
struct FrameInfo : ImageSettings {
  uint32_t index = 0;
};

// survey_images' count alone.
Status count_images(const uint8_t* data, size_t size, size_t* count);

// Where an image's data is, for decoding it apart from the reader (decode_image_data).
struct ImageData {
  size_t offset = 0;   // of the size byte of its first sub-block
  uint32_t count = 0;  // indices: width x height (0 for an image over max_pixels)
  uint8_t code_size = 0;
  bool interlaced = false;
};

class AnimationReader {
 public:
  // Where a failure came from: the file's header part, or the image after the frames read.
  enum class Stage : uint8_t { Open, Frame };

  AnimationReader(Bytes file, const AnimationLimits& limits);
  // Reads `size` bytes at `data` in place, which the caller keeps, unchanged, while the reader
  // lives (a copy in memory of the caller's own).
  AnimationReader(const uint8_t* data, size_t size, const AnimationLimits& limits);

  // Reads the header part, checks the screen against max_pixels, surveys the images and
  // checks that reading them one at a time fits memory_limit (kOverMemoryLimit). The canvas is
  // made by the first next(), so a caller can weigh fits_in_memory() for more frames held at
  // once before anything large is allocated.
  Status open();
  // The bytes held while `frames` frames handed out are held at once: the file, the canvas,
  // the saved copy for disposal 3 and the indices, and each frame's pixels and overhead.
  // Saturates rather than wraps.
  uint64_t cost(uint64_t frames) const;
  // Whether cost(frames) is within memory_limit.
  bool fits_in_memory(uint64_t frames) const { return cost(frames) <= limits_.memory_limit; }
  uint64_t frame_bytes() const { return Compositor::canvas_bytes(width(), height()); }
  // What open() found.
  const ImageSurvey& survey() const { return survey_; }

  uint16_t width() const { return decoder_.width(); }
  uint16_t height() const { return decoder_.height(); }
  // Plays, counted as sharp does: 0 for ever, 1 without a loop block, else the count + 1.
  uint32_t loop() const;

  // Decodes and composites the next image; *done is true at the end of the stream.
  // canvas() and frame() then describe it. A reader whose step failed (the file, or
  // kOutOfMemory) is done: the frames after a lost one could not be composited right.
  Status next(bool* done);
  // next() for a caller that may have decoded the image's indices already, apart from the
  // reader: `indices` (count of them) from decode_image_data on the data at `offset` of the
  // file. When they are not for the next image (null, another offset or count, an interlaced
  // image), it is decoded here as next() does; the frame is the same either way, and so is a
  // failure.
  Status next_decoded(const uint8_t* indices, size_t offset, uint32_t count, bool* done);
  // After open(): where each image's data is, up to the end or a failure of the file, by a pass
  // that decompresses nothing; and the file they are in.
  Status image_data(std::vector<ImageData>& out) const;
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

  const uint8_t* canvas() const { return compositor_.canvas(); }
  // The part of the canvas the last next() may have changed (all of it for the first frame).
  const Compositor::Rect& changed() const { return compositor_.changed(); }
  size_t canvas_size() const { return compositor_.size(); }
  const FrameInfo& frame() const { return frame_; }
  // Frames composited so far.
  uint32_t frames_read() const { return frames_read_; }
  Stage failed_at() const { return stage_; }

 private:
  // The decoder's PixelPlace: the image's indices go into indices_, kept from image to image.
  static uint8_t* place_indices(void* self, const FrameData& frame, const StoredTable* local,
                                size_t bytes);
  Status start_frame();
  // Draws the image just read with its indices and table (null for none).
  Status draw(const ImageSettings& image, const uint8_t* indices, const StoredTable* table);

  AnimationLimits limits_;
  Bytes file_;           // empty when the caller holds the bytes
  const uint8_t* data_;  // the file, before decoder_, which reads it in place
  size_t size_;
  Decoder decoder_;
  ImageSurvey survey_;
  Compositor compositor_;
  Bytes indices_;                       // sized for the largest image so far
  const StoredTable* local_ = nullptr;  // the current image's local table, if any
  FrameInfo frame_;
  uint32_t frames_read_ = 0;
  Stage stage_ = Stage::Open;
};

}  // namespace gif
