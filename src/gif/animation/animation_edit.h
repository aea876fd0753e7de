// gif/animation/animation_edit.h: editing a whole animation in one pass: each on-screen frame is
// read, kept or dropped, cut, scaled, retimed and handed to the animation writer before the
// next is read, so memory holds a few frames whatever the frame count. The edits apply in a
// fixed order: frame selection, crop, resize, timing. Knows nothing of JS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "gif/animation/animation_reader.h"
#include "gif/animation/animation_writer.h"
#include "gif/animation/resample.h"
#include "gif/frame_data.h"
#include "gif/status.h"

namespace gif {

// On-screen frames start, start + step, ... before end (end past the last frame: to the last).
// A dropped frame's delay goes to the kept frame shown in its place.
struct FrameSelection {
  uint32_t start = 0;
  uint32_t end = UINT32_MAX;
  uint32_t step = 1;  // at least 1
};

struct CropBox {
  uint32_t left = 0, top = 0, width = 0, height = 0;
};

// As sharp's fits: fill stretches to width x height; inside keeps the aspect ratio within
// them; cover keeps it, covers both and cuts the centre. One side alone (the other 0) keeps
// the aspect ratio whatever the fit.
enum class Fit : uint8_t { Fill, Inside, Cover };

struct ResizeRequest {
  uint32_t width = 0;  // 0: from the height
  uint32_t height = 0;
  Fit fit = Fit::Cover;
  Kernel kernel = Kernel::Lanczos3;
};

struct EditSettings {
  FrameSelection frames;
  std::optional<CropBox> crop;
  std::optional<ResizeRequest> resize;
  double speed = 1;                // every delay divided by this; > 0
  std::optional<double> delay_ms;  // instead, one delay for every frame
  std::optional<uint32_t> loop;    // plays (AnimationSettings::loop); the source's when absent
  // The writer's settings; width, height and loop are the edit's.
  AnimationSettings encode;
};

// Why an edit does not fit the file, found before any frame is decoded.
enum class EditRefusal : uint8_t {
  None,
  NoFrameSelected,  // the selection holds no frame of the file
  CropOutside,      // the crop is not inside the screen
  SizeTooLarge,     // the resize makes a side over 65535
  OverPixelLimit,   // or more pixels than the limits allow the screen it reads
};

// What the header and the image count tell, for the caller to word a refusal.
struct EditFacts {
  uint16_t screen_width = 0, screen_height = 0;
  size_t frames = 0;  // images in the file
  uint64_t out_width = 0, out_height = 0;
  EditRefusal refusal = EditRefusal::None;
};

// The output size and the resize geometry for a source region of width x height; sides may pass
// 65535 (the caller refuses them).
struct EditSize {
  uint64_t width = 0, height = 0;
  ResizeGeometry geometry;  // meaningful when resizing
  bool resizes = false;     // false when the output is the region itself
};
EditSize edit_size(uint32_t width, uint32_t height, const std::optional<ResizeRequest>& r);

// Edits the frames of `reader` (opened, nothing read yet; `images` as count_images gave it;
// `limits` the reader's, which bound the output screen too) into `out`, the whole new file. Returns
// the reader's failure (its failed_at() tells where), kOutOfMemory, or ok; `facts` tells what was
// found, and a refusal (with an ok status and nothing read or written) when the settings do not fit
// the file.
Status edit_animation(AnimationReader& reader, size_t images, const AnimationLimits& limits,
                      const EditSettings& settings, EditFacts& facts, Bytes& out);

}  // namespace gif
