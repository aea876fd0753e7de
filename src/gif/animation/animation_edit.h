// gif/animation/animation_edit.h: editing a whole animation in one pass: each on-screen frame is
// read, kept or dropped, cut, scaled, retimed and handed to the animation writer before the
// next is read, so memory holds a few frames whatever the frame count. The edits apply in a
// fixed order: frame selection, crop, resize, timing. Knows nothing of JS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/status.h"
#include "gif/animation/animation_reader.h"
#include "gif/animation/animation_writer.h"
#include "gif/animation/resample.h"
#include "gif/frame_data.h"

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
  EmptyScreen,      // the file's screen has no pixels (a side of 0)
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

// An edit as parts that may run on several threads at once, none waiting for another. The
// work is: reading the file and cutting the kept frames out of the canvas (a serial step:
// whoever finds it free takes it), scaling a frame cut out (any number at once), planning the
// frames made, in order (the writer's serial step, taken the same way), and writing an image
// planned (any number at once); and ahead of reading, decoding the images' LZW data (any number
// at once, a window ahead), so that reading is left only compositing. A part does whatever work
// there is until there is none, and each step that makes work asks for as many parts more (the
// frames cut out, the images planned) through the edit's spawner, so no work waits for a part that
// has already ended. Reading keeps at most `window` frames cut out and not yet planned, so memory
// holds about that many frames (and the scales in progress) whatever the frame count. Run every
// part exactly once, in any order on any threads, or all of them in order on one thread: the same
// bytes.
class AnimationEdit {
 public:
  // `reader` opened, nothing read yet, and `images` as count_images gave it; `limits` the
  // reader's, which bound the output screen too. The reader must outlive the edit.
  AnimationEdit(AnimationReader& reader, size_t images, const AnimationLimits& limits,
                const EditSettings& settings);
  ~AnimationEdit();

  // The checks against the header and the image count, then the writer and the tables.
  // `facts` tells what was found, and a refusal (with an ok status: then run nothing). Fails
  // only out of memory.
  Status start(EditFacts& facts);
  // The kept frames the selection holds, at most (a file that ends early holds fewer).
  size_t frames() const { return slots_.size(); }
  // Before any part runs: what asks for `more` parts, called from a running part, and how many
  // frames reading may keep cut out and not yet planned, and images decoded ahead of it (at
  // least 2; the threads running parts, or a few more, keep them all busy). Only speed and
  // memory depend on these.
  void set_spawner(std::function<void(size_t more)> spawn, size_t window);
  // The parts to start with, once the spawner is set (more are asked for as work is made).
  size_t first_parts() const { return window_; }
  void run(size_t part);
  // Once every part has run: the new file, or the first failure: the reader's (its
  // failed_at() tells where), or kOutOfMemory.
  Status finish(Bytes& out);

 private:
  struct Slot {
    Bytes frame;         // cut from the screen (region_w x region_h), then scaled in place
    double delay = 0;    // ms, the dropped frames after it included
    bool ready = false;  // made; under the planning lock
    // The output pixels that may differ from the kept frame before's (all of them for the
    // first): only these are scaled, the rest are copied from that frame when it is planned.
    OutputWindow changed;
  };
  bool try_read();
  void read_one();
  bool decode_one();
  bool scale_one();
  bool plan_ready();
  bool plan_some();
  void keep_unchanged(Slot& slot);
  bool write_one();
  void fail(Status s);
  Bytes take_spare(std::vector<Bytes>& list);
  void give_spare(std::vector<Bytes>& list, Bytes&& b);

  AnimationReader& reader_;
  size_t images_;
  AnimationLimits limits_;
  EditSettings s_;
  EditSize size_;
  uint32_t region_w_ = 0, region_h_ = 0;
  Resampler resampler_;
  std::vector<Slot> slots_;
  std::function<void(size_t)> spawn_;
  size_t window_ = 2;

  struct Shared;
  std::unique_ptr<Shared> shared_;  // the locks and what they guard
};

// The same edit on this thread, all at once: every part, those asked for included, in order.
Status edit_animation(AnimationReader& reader, size_t images, const AnimationLimits& limits,
                      const EditSettings& settings, EditFacts& facts, Bytes& out);

}  // namespace gif
