// animation_entry/encode_jobs.h: the asynchronous work of the encoding functions: a whole
// animation over copies of its frames (encodeAsync), and one frame added to an encoder handle
// (AnimationEncoder.addAsync). The callbacks in encode_functions.cc read the arguments.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <memory>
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

// AnimationEncoder's state, behind its handle (animation_entry/handles.h).
struct EncoderState {
  std::unique_ptr<gif::AnimationWriter> writer;  // null once finished or failed
  size_t frame_bytes = 0;
  bool busy = false;  // an addAsync step is queued or running
};
using EncoderHandle = std::shared_ptr<EncoderState>;

// w.add with out of memory as a status.
gif::Status add_guarded(gif::AnimationWriter& w, const uint8_t* data, size_t size, double delay);

// Queues the addition of a copy of `frame` to `state` (marked busy until the step ends) and
// returns its Promise of undefined. A failed step ends the encoder.
binding::Result<napi_value> add_async(napi_env env, EncoderHandle state, binding::ByteView frame,
                                      double delay);

}  // namespace animation
