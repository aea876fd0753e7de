// gif/animation/animation_writer.h: whole on-screen frames in, a small GIF out. Owns the serial
// step (what is on screen before each frame, the rectangle that changes, the disposal chosen with
// one frame of look-ahead, identical frames merged, the global colour table) and the bytes
// made so far. The expensive step, one image's colours, indices and LZW data, is a pure
// function of its ImagePlan (encode_image, gif/animation/animation_image.h), so callers may run
// plans on any threads and join the results in order. Knows nothing of JS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/status.h"
#include "gif/animation/animation_image.h"
#include "gif/animation/animation_plan.h"
#include "gif/frame_data.h"

namespace gif {

class AnimationWriter {
 public:
  // Settings are taken as given; callers check the ranges above.
  explicit AnimationWriter(const AnimationSettings& settings);

  // Every call below checks the writer's stage first. A call out of order fails with
  // err::kFinished after the trailer (or, for plan and plan_end, after plan_end) and
  // err::kOutOfOrder before its time, and changes nothing; a refused frame (err::kFrameSize)
  // or an end without frames (err::kNoFrames) changes nothing either. Running out of memory
  // is the one error that ends the writer: the animation can no longer be completed, so
  // that error is kept and every later call returns it (as err::kOutOfMemory). Nothing throws.

  // Before the first frame: the global table to use instead of one made from the first frames.
  // planned: made over every frame (gif/animation/palette_plan.h), so any frame it lacks
  // colours of is written with a table of its own; otherwise a caller's design, which serves
  // a quantised frame as a table made from the first frames would.
  Status use_global_table(std::shared_ptr<const ColorTable> table, bool planned);

  // The serial step for the next frame: width x height x 4 RGBA bytes of the whole screen
  // (alpha below kOpaqueAlpha transparent, any other opaque) shown for delay_ms milliseconds.
  // Appends the plans that became ready (at most one: a frame is planned once its successor is
  // known) to ready.
  Status plan(const uint8_t* rgba, size_t len, double delay_ms, std::vector<ImagePlan>& ready);
  // Plans the last frame; nothing is planned after.
  Status plan_end(std::vector<ImagePlan>& ready);

  // Appends the next image's blocks, in plan order, once a plan has been made.
  Status append(const Bytes& image);
  // After plan_end and the last append: the trailer.
  Status end();

  // plan() (or plan_end()), encode_image() and append() in one: the serial form.
  Status add(const uint8_t* rgba, size_t len, double delay_ms);
  Status finish();

  // Hands over the bytes completed so far (the header is there once the first plan is made);
  // later calls give what was added since. Joined, the pieces are the whole file once end()
  // has run.
  Bytes take_bytes();

 private:
  // Frames held back, at the start, for the global table: as many as fit in kLeadBytes (at
  // least one, at most kMaxLeadFrames), so that a small animation's table can hold the colours
  // of all its frames while memory stays bounded whatever the screen size.
  static constexpr size_t kLeadBytes = size_t{16} << 20;
  static constexpr size_t kMaxLeadFrames = 256;

  enum class Stage : uint8_t {
    Lead,      // the first frames wait for the global table, made from them
    Planning,  // the table is made; a frame is pending until its successor is known
    Planned,   // plan_end has run: the images are appended, then end()
    Ended,     // the trailer is written
    Failed,    // out of memory: error_ answers every call
  };

  // What the stage answers a call that may run in stages [from, to]: ok, or its error.
  Status stage_allows(Stage from, Stage to) const;
  // Runs op (which may throw std::bad_alloc) and, out of memory, fails the writer.
  template <typename Op>
  Status guarded(Op&& op);

  // Whether the frame has a transparent pixel.
  bool normalise_into(const uint8_t* rgba, std::vector<uint32_t>& out) const;
  void plan_frame(const uint8_t* rgba, double delay_ms, std::vector<ImagePlan>& ready);
  std::vector<uint32_t> take_spare();
  void start(std::vector<ImagePlan>& ready);
  void feed(std::vector<uint32_t>&& frame, double delay_ms, std::vector<ImagePlan>& ready);
  // The pending frame's plan; next is the screen that follows it (null: none), last whether
  // the animation ends with it.
  ImagePlan plan_pending(const std::vector<uint32_t>* next, bool last);
  // encode_image() and append() for each plan: the serial form's image step.
  Status append_images(const std::vector<ImagePlan>& ready);
  // The header, before the first image: screen descriptor, global table, and the loop block
  // unless the animation is a still image.
  void write_header(bool still);

  AnimationSettings settings_;
  Stage stage_ = Stage::Lead;
  Status error_;      // what made the writer fail
  size_t count_ = 0;  // width * height
  size_t lead_frames_ = 1;
  std::shared_ptr<const ColorTable> global_;
  std::shared_ptr<MapCache> global_cache_;
  std::shared_ptr<const NearSymbols> global_near_;
  std::shared_ptr<const ColorTable> given_;  // use_global_table's
  bool given_planned_ = false;
  double reuse_error_ = -1;  // see ImagePlan
  Bytes out_;

  // The first frames until the global table is made; what is on screen before the pending
  // frame; the pending frame (in stage Planning) and its delay; the first frame when it has
  // transparent pixels and the animation plays more than once (what the last frame must clear
  // for the next play); a buffer kept for the next frame.
  std::vector<std::vector<uint32_t>> lead_;
  std::vector<double> lead_delays_;
  bool lead_clear_ = false;        // a lead frame has a transparent pixel
  bool lead_first_clear_ = false;  // the first one has
  std::vector<uint32_t> base_;
  std::vector<uint32_t> pending_;
  std::vector<uint32_t> first_;
  std::vector<uint32_t> spare_;
  double pending_delay_ = 0;
  size_t planned_ = 0;
};

}  // namespace gif
