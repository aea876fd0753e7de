// gif/animation/animation_writer.h: whole on-screen frames in, a small GIF out. Owns the serial
// step (what is on screen before each frame, the rectangle that changes, the disposal chosen with
// one frame of look-ahead, identical frames merged, the global colour table) and the bytes
// made so far. The expensive step, one image's colours, indices and LZW data, is a pure
// function of its ImagePlan (encode_image), so callers may run plans on any threads and
// join the results in order. Knows nothing of JS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "color/quantize/quantize.h"
#include "gif/frame_data.h"
#include "gif/status.h"

namespace gif {

enum class PaletteMode : uint8_t { Auto, Global, Local };

struct AnimationSettings {
  uint16_t width = 0;   // 1..65535
  uint16_t height = 0;  // 1..65535
  // Plays: 0 for ever (loop count 0), 1 once (no loop block), n > 1 a loop count of n - 1;
  // at most 65536.
  uint32_t loop = 0;
  uint16_t colors = 256;  // 2..256 table entries, the transparent one included
  // Cut frames to what changes, leave unchanged pixels transparent where that is smaller,
  // merge identical frames. Off: every frame is written whole.
  bool optimize = true;
  PaletteMode palette = PaletteMode::Auto;
  uint8_t effort = kDefaultEffort;  // quantiser effort 1..10
  double dither = 0;                // 0..1
  // 0: exact LZW data; 1..100: each pixel may be written as a colour of its table within
  // lossy_max_error(lossy) per channel of its own (gif/lossy.h), for longer LZW strings.
  uint8_t lossy = 0;
};

class MapCache;  // gif/animation/animation_colors.h

// One colour table: RGB triplets (at most 256) and the entry that is transparent, if any.
using ColorTable = Palette;

// How many of a table's len bytes to store: all of them, except that a transparent last
// entry just past a power of two is left out (its index is then one past the stored table,
// which readers never look up: the pixel is not drawn), so the stored table does not double.
size_t stored_table_bytes(size_t len, std::optional<uint8_t> transparent);

// Everything one image needs, made by the serial step and owned by the plan. Its image
// settings are the rectangle, delay and disposal; the transparent index is the image step's.
struct ImagePlan : ImageSettings {
  // The rectangle's pixels as on screen after the image, each R | G << 8 | B << 16 | A << 24
  // (color/color_set.h) with alpha FF, or 0 for transparent.
  std::vector<uint32_t> pixels;
  // Per pixel, 1 where it is opaque and already shows that colour before the image, so it
  // may be left transparent; empty when no pixel may (the first image, optimize off).
  Bytes unchanged;
  // Quantise onto the global table rather than into a local one when the colours do not
  // fit exactly.
  bool map_to_global = false;
  // Otherwise, such colours go onto the global table all the same when the mean squared RGB
  // error of the mapping is at most this (a scene that keeps its colours, such as a pan,
  // needs no table of its own per frame); negative: never.
  double reuse_error = -1;
  std::shared_ptr<const ColorTable> global;  // null without a global table
  std::shared_ptr<MapCache> global_cache;    // the global table's, shared by every image
  AnimationSettings settings;
};

// The image's blocks: graphic control extension, image descriptor, local colour table and
// image data. Deterministic, and safe to call on several threads at once. Fails only out of
// memory.
Status encode_image(const ImagePlan& plan, Bytes& out);

class AnimationWriter {
 public:
  // Settings are taken as given; callers check the ranges above. Every operation reports
  // running out of memory as err::kOutOfMemory (the codec's policy, gif/encoder.h).
  explicit AnimationWriter(const AnimationSettings& settings);

  // The serial step for the next frame: width x height x 4 RGBA bytes of the whole screen
  // (alpha below kOpaqueAlpha transparent, any other opaque) shown for delay_ms milliseconds.
  // Appends the plans that became ready (at most one: a frame is planned once its successor is
  // known) to ready. Fails, taking nothing, on a wrong byte count.
  Status plan(const uint8_t* rgba, size_t len, double delay_ms, std::vector<ImagePlan>& ready);
  // Plans the last frame. Fails without any frame; nothing is planned after.
  Status plan_end(std::vector<ImagePlan>& ready);

  // Appends the next image's blocks, in plan order; the first also releases the header.
  Status append(const Bytes& image);
  // After plan_end and the last append: the trailer.
  Status end();

  // plan() (or plan_end()), encode_image() and append() in one: the serial form. Out of
  // memory, the animation cannot be completed: every later call fails the same way.
  Status add(const uint8_t* rgba, size_t len, double delay_ms);
  Status finish();

  // Hands over the bytes completed so far; later calls give what was added since. Joined,
  // the pieces are the whole file once end() has run.
  Bytes take_bytes();

 private:
  // Frames held back, at the start, for the global table: as many as fit in kLeadBytes (at
  // least one, at most kMaxLeadFrames), so that a small animation's table can hold the colours
  // of all its frames while memory stays bounded whatever the screen size.
  static constexpr size_t kLeadBytes = size_t{16} << 20;
  static constexpr size_t kMaxLeadFrames = 256;

  // Whether the frame has a transparent pixel.
  bool normalise_into(const uint8_t* rgba, std::vector<uint32_t>& out) const;
  void plan_frame(const uint8_t* rgba, double delay_ms, std::vector<ImagePlan>& ready);
  std::vector<uint32_t> take_spare();
  void start(std::vector<ImagePlan>& ready);
  void feed(std::vector<uint32_t>&& frame, double delay_ms, std::vector<ImagePlan>& ready);
  ImagePlan plan_pending(const std::vector<uint32_t>* next);

  AnimationSettings settings_;
  size_t count_ = 0;  // width * height
  size_t lead_frames_ = 1;
  std::shared_ptr<const ColorTable> global_;
  std::shared_ptr<MapCache> global_cache_;
  double reuse_error_ = -1;  // see ImagePlan
  Bytes header_;             // screen descriptor and global table, made with the first frame
  Bytes loop_block_;
  bool header_sent_ = false;
  Bytes out_;

  // The first frames until the global table is made; what is on screen before the pending
  // frame; the pending frame and its delay; the first frame when it has transparent pixels
  // and the animation plays more than once (what the last frame must clear for the next
  // play); a buffer kept for the next frame.
  std::vector<std::vector<uint32_t>> lead_;
  std::vector<double> lead_delays_;
  bool lead_clear_ = false;        // a lead frame has a transparent pixel
  bool lead_first_clear_ = false;  // the first one has
  std::vector<uint32_t> base_;
  std::vector<uint32_t> pending_;
  std::vector<uint32_t> first_;
  std::vector<uint32_t> spare_;
  double pending_delay_ = 0;
  bool has_pending_ = false;
  bool started_ = false;
  bool ended_ = false;
  bool failed_ = false;
  size_t planned_ = 0;
};

}  // namespace gif
