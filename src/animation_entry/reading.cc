// animation_entry/reading.cc: the shared parts of the reading functions.
#include "animation_entry/reading.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "addon/decoder_messages.h"
#include "binding/values.h"

namespace animation {

using binding::OpError;
using binding::Result;

namespace {

// Arguments first..first+2: maxPixels, memoryLimit, partial.
Result<ReadOptions> read_options(binding::Call& c, size_t first) {
  ReadOptions o;
  // Each argument is checked before the next is read, so the first bad one is the one reported.
  auto max_pixels = c.i64(first);
  if (!max_pixels.ok()) return max_pixels.error();
  auto memory_limit = c.i64(first + 1);
  if (!memory_limit.ok()) return memory_limit.error();
  auto partial = c.boolean(first + 2);
  if (!partial.ok()) return partial.error();
  // Negative values become 0 before the cast. Without this, -1 would turn into
  // 18446744073709551615 and in effect lift the limit.
  o.limits.max_pixels = static_cast<uint64_t>(std::max<int64_t>(max_pixels.value(), 0));
  o.limits.memory_limit = static_cast<uint64_t>(std::max<int64_t>(memory_limit.value(), 0));
  // Set for every reading function, so that the memory limit also counts what a frame costs beyond
  // its pixels.
  o.limits.frame_overhead = kFrameObjectBytes;
  o.partial = partial.value();
  return o;
}

}  // namespace

Result<ReadView> read_view_args(binding::Call& c) {
  auto options = read_options(c, 1);
  if (!options.ok()) return options.error();
  auto view = c.bytes(0);
  if (!view.ok()) return view.error();
  return ReadView{view.value(), options.value()};
}

// Builds on read_view_args, so both forms accept and refuse the same arguments, and the copy is
// made only once all of them have passed.
Result<ReadArgs> read_args(binding::Call& c) {
  auto args = read_view_args(c);
  if (!args.ok()) return args.error();
  const binding::ByteView file = args.value().file;
  try {
    return ReadArgs{gif::Bytes(file.data, file.data + file.size), args.value().options};
  } catch (const std::bad_alloc&) {
    return binding::generic_failure(gif::err::kOutOfMemory);
  }
}

// The sizes, the cost and the stage are asked of the reader itself, so it must still exist: a
// caller that drops its reader on failure has to build the error first.
OpError reader_error(const gif::AnimationReader& r, gif::Status s,
                     const gif::AnimationLimits& limits) {
  // The product is widened to 64 bits before multiplying, since 65535 x 65535 is 4294836225, more
  // than a signed 32-bit int holds.
  if (s.text == gif::err::kScreenOverPixelLimit) {
    return binding::generic_failure(
        "The logical screen of " + std::to_string(r.width()) + " x " + std::to_string(r.height()) +
        " = " + std::to_string(uint64_t{r.width()} * r.height()) +
        " pixels is over options.maxPixels (" + std::to_string(limits.max_pixels) + ")");
  }
  // The cost is quoted for one frame, however many the animation has.
  if (s.text == gif::err::kOverMemoryLimit) {
    return binding::generic_failure(
        "Reading the frames of " + std::to_string(r.width()) + " x " + std::to_string(r.height()) +
        " one at a time needs " + std::to_string(r.cost(1)) +
        " bytes (the file, the canvas, the decoding state and a frame), over "
        "options.memoryLimit (" +
        std::to_string(limits.memory_limit) + ")");
  }
  // The prefix tells a failure while opening the file from one while reading a frame.
  const char* prefix = r.failed_at() == gif::AnimationReader::Stage::Open ? decoder::kCreatePrefix
                                                                          : decoder::kFramePrefix;
  return binding::generic_failure(std::string(prefix) + s.text);
}

// The hint about readFrames depends on a second question to the reader: whether one frame alone
// would fit, or none when the count is 0. The wording follows the count, as in "The 1 frame of ...
// needs" and "The 2 frames of ... need"; 0 takes the plural.
OpError memory_error(const gif::AnimationReader& r, size_t frames,
                     const gif::AnimationLimits& limits) {
  // readFrames is named only when it would do.
  const bool one = r.fits_in_memory(frames == 0 ? 0 : 1);
  return binding::generic_failure(
      "The " + std::to_string(frames) + (frames == 1 ? " frame of " : " frames of ") +
      std::to_string(r.width()) + " x " + std::to_string(r.height()) +
      (frames == 1 ? " needs " : " need ") + std::to_string(r.cost(frames)) +
      " bytes at once with the file and the decoding state, over options.memoryLimit (" +
      std::to_string(limits.memory_limit) + ")" +
      (one ? "; readFrames reads them one at a time" : ""));
}

Result<napi_value> number_value(napi_env env, double v) {
  napi_value out;
  napi_status s = napi_create_double(env, v, &out);
  if (s != napi_ok) return OpError{s, "Failed to create a number"};
  return out;
}

// The caller provides room for three values. On a failure the earlier ones may already be written,
// so out is to be used only when the result is ok. A double holds each of these integers exactly.
binding::Done screen_values(napi_env env, uint16_t width, uint16_t height, uint32_t loop,
                            napi_value* out) {
  const double numbers[] = {static_cast<double>(width), static_cast<double>(height),
                            static_cast<double>(loop)};
  for (size_t i = 0; i < 3; ++i) {
    auto n = number_value(env, numbers[i]);
    if (!n.ok()) return n.error();
    out[i] = n.value();
  }
  return binding::ok();
}

Result<napi_value> object_value(napi_env env, const char* const* names, const napi_value* values,
                                size_t count) {
  napi_property_descriptor d[8];
  // The count is checked before the loop writes into the fixed array. A frame object fills all 8
  // places, so a ninth property there needs a larger array.
  if (count > 8) return binding::generic_failure("Too many properties");
  for (size_t i = 0; i < count; ++i) {
    d[i] = {names[i], nullptr, nullptr, nullptr, nullptr, values[i], napi_default_jsproperty,
            nullptr};
  }
  napi_value out;
  napi_status s = napi_create_object(env, &out);
  // The properties are defined only if the object was made, and s keeps whichever failure came
  // first.
  if (s == napi_ok) s = napi_define_properties(env, out, count, d);
  if (s != napi_ok) return OpError{s, "Failed to create an object"};
  return out;
}

// Names and values are matched by position: data is first, and numbers[i] lands in values[i + 1].
// A new field must go in the same place in both lists, with the array sizes and loop bound raised
// to suit.
Result<napi_value> frame_value(napi_env env, const gif::FrameInfo& info, napi_value data) {
  static const char* const kNames[] = {"data", "delay", "index",  "left",
                                       "top",  "width", "height", "dispose"};
  // The factor of 10 turns GIF's hundredths of a second into milliseconds, so a delay of 7 comes
  // out as 70.
  const double numbers[] = {info.delay * 10.0,
                            static_cast<double>(info.index),
                            static_cast<double>(info.left),
                            static_cast<double>(info.top),
                            static_cast<double>(info.width),
                            static_cast<double>(info.height),
                            static_cast<double>(static_cast<uint8_t>(info.dispose))};
  napi_value values[8] = {data};
  for (size_t i = 0; i < 7; ++i) {
    auto n = number_value(env, numbers[i]);
    if (!n.ok()) return n.error();
    values[i + 1] = n.value();
  }
  return object_value(env, kNames, values, 8);
}

// Call this only after a step that produced a frame, and before the next one: the canvas belongs
// to the reader, which goes on using it, hence the copy.
Result<napi_value> frame_copy_value(napi_env env, const gif::AnimationReader& r) {
  auto data = binding::buffer_copy_value(env, r.canvas(), r.canvas_size());
  if (!data.ok()) return data.error();
  return frame_value(env, r.frame(), data.value());
}

}  // namespace animation
