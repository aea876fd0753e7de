// animation_entry/encode_jobs.h: the asynchronous work of the encoding functions: a whole
// animation over copies of its frames (encodeAsync), and one frame added to an encoder handle
// (AnimationEncoder.addAsync). The callbacks in encode_functions.cc read the arguments.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "binding/call.h"
#include "binding/result.h"
#include "gif/animation/animation_writer.h"

namespace animation {

inline constexpr char kEncodePrefix[] = "Failed to encode the animation: ";

binding::OpError encode_error(gif::Status s);

// Queues the encode of copies of `frames` (each width x height x 4 bytes, checked) with their
// delays, and returns its Promise once every frame is copied.
binding::Result<napi_value> encode_async(napi_env env, const gif::AnimationSettings& settings,
                                         const std::vector<binding::ByteView>& frames,
                                         const double* delays,
                                         std::shared_ptr<const gif::ColorTable> palette);

// Several encodes of the same frames (each frame_bytes bytes) with their own settings (one
// screen size), as a byte budget's tries: on the scheduler's threads, the calling thread
// helping, each try's images made in parallel while its serial step goes on; returns once all
// are made. The frames are read in place: the caller holds them unchanged until then (a
// synchronous call). The caller's table (palette, palette_len bytes of RGB triplets) or, when
// null, one planned over the frames for each number of colours asked, shared by the tries
// that ask it. out[i]: try i's file in pieces, joined end to end; or the first failure.
gif::Status encode_tries(const std::vector<gif::AnimationSettings>& tries,
                         const std::vector<const uint8_t*>& frames, size_t frame_bytes,
                         const double* delays, const uint8_t* palette, size_t palette_len,
                         std::vector<std::vector<gif::Bytes>>& out);

// AnimationEncoder's state, behind its handle (animation_entry/handles.h). addAsync plans its
// frame (the serial step) on another thread; each image that plan makes ready is made by a job
// of its own, so the images of frames added one after another are made in parallel, and
// appended in plan order as they are done.
struct EncoderState {
  std::unique_ptr<gif::AnimationWriter> writer;  // null once finished or failed
  size_t frame_bytes = 0;
  bool busy = false;          // an addAsync plan step is queued or running
  size_t images_pending = 0;  // image jobs not yet ended (main thread only)
  // What the plan steps and image jobs share, under `lock`: the writer's calls, the numbers
  // of the next plan and of the next image to append, and the images made ahead of their turn.
  std::mutex lock;
  uint64_t next_plan = 0;
  uint64_t next_append = 0;
  std::map<uint64_t, gif::Bytes> made;
};
using EncoderHandle = std::shared_ptr<EncoderState>;

// w.add with out of memory as a status.
gif::Status add_guarded(gif::AnimationWriter& w, const uint8_t* data, size_t size, double delay);

// Queues the plan step of a copy of `frame` to `state` (marked busy until the step ends) and
// returns its Promise of an Array of Promises, one for each image the step made ready, which
// settle once their image is made (and appended, when those before it are). A failed step or
// image ends the encoder.
binding::Result<napi_value> add_async(napi_env env, EncoderHandle state, binding::ByteView frame,
                                      double delay);

}  // namespace animation
