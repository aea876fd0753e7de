// animation_entry/reading.h: what the reading functions share: their options as JavaScript passes
// them, the input copy, the reader's failures worded for JavaScript, and the frame objects.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>

#include "binding/call.h"
#include "binding/result.h"
#include "gif/animation/animation_reader.h"

namespace animation {

// What each frame handed out costs besides its pixels, as memoryLimit counts it: its object,
// its Buffer and the engine's bookkeeping for them. Resident memory per frame of an animation
// of 1,000,000 one-pixel frames, on Node 20: about 720 bytes from decodeSync, 880 from decode
// (whose Buffers share one block, each with a finaliser); a round KiB bounds both.
inline constexpr uint64_t kFrameObjectBytes = 1024;

// What the JavaScript options became (lib/animation/decode.js checks and defaults them).
struct ReadOptions {
  gif::AnimationLimits limits;
  bool partial = false;
};

// The arguments of every reading function: (gif, maxPixels, memoryLimit, partial). The options
// are read before the bytes are copied (the caller may reuse its buffer once the call returns).
struct ReadArgs {
  gif::Bytes file;
  ReadOptions options;
};
binding::Result<ReadArgs> read_args(binding::Call& c);
// The same with the bytes read in place for the duration of the call, for a caller that
// copies them where it needs them.
struct ReadView {
  binding::ByteView file;
  ReadOptions options;
};
binding::Result<ReadView> read_view_args(binding::Call& c);

// A failure of the reader, as the Decoder class words it, or with the sizes that broke
// maxPixels or memoryLimit.
binding::OpError reader_error(const gif::AnimationReader& r, gif::Status s,
                              const gif::AnimationLimits& limits);
// `frames` frames held at once over memoryLimit.
binding::OpError memory_error(const gif::AnimationReader& r, size_t frames,
                              const gif::AnimationLimits& limits);

binding::Result<napi_value> number_value(napi_env env, double v);
// The numbers under width, height and loop, into out[0..2].
binding::Done screen_values(napi_env env, uint16_t width, uint16_t height, uint32_t loop,
                            napi_value* out);
// A new object with `values` under `names`, defined in one call.
binding::Result<napi_value> object_value(napi_env env, const char* const* names,
                                         const napi_value* values, size_t count);
// { data, delay, index, left, top, width, height, dispose } with `data` made by the caller.
binding::Result<napi_value> frame_value(napi_env env, const gif::FrameInfo& info, napi_value data);
// A frame whose data is a new Buffer holding a copy of the reader's canvas. The Buffer's
// memory belongs to the engine, so it goes with the next collection, even in a loop that
// never yields to the event loop.
binding::Result<napi_value> frame_copy_value(napi_env env, const gif::AnimationReader& r);

}  // namespace animation
