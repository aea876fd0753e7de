// animation/decode.cc: reading an animation's frames as they appear on screen: all at once
// (decodeSync, and decode on the thread pool) or one at a time through a reader handle
// (readFrames in JavaScript). Options arrive checked and defaulted by lib/animation/decode.js.
#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "animation/module.h"
#include "binding/async.h"
#include "binding/call.h"
#include "binding/errors.h"
#include "binding/values.h"
#include "decoder/messages.h"
#include "gif/animation_reader.h"

namespace animation {
namespace {

using binding::Call;
using binding::OpError;
using binding::Result;

// What the JavaScript options became.
struct ReadOptions {
  gif::AnimationLimits limits;
  bool partial = false;
};

Result<ReadOptions> read_options(Call& c, size_t first) {
  ReadOptions o;
  auto max_pixels = c.i64(first);
  if (!max_pixels.ok()) return max_pixels.error();
  auto memory_limit = c.i64(first + 1);
  if (!memory_limit.ok()) return memory_limit.error();
  auto partial = c.boolean(first + 2);
  if (!partial.ok()) return partial.error();
  o.limits.max_pixels = static_cast<uint64_t>(std::max<int64_t>(max_pixels.value(), 0));
  o.limits.memory_limit = static_cast<uint64_t>(std::max<int64_t>(memory_limit.value(), 0));
  o.partial = partial.value();
  return o;
}

Result<gif::Bytes> copy_bytes(Call& c, size_t i) {
  auto view = c.bytes(i);
  if (!view.ok()) return view.error();
  try {
    return gif::Bytes(view.value().data, view.value().data + view.value().size);
  } catch (const std::bad_alloc&) {
    return binding::generic_failure(gif::err::kOutOfMemory);
  }
}

// A failure of the reader, as the Decoder class words it or with the sizes that broke a limit.
OpError reader_error(const gif::AnimationReader& r, gif::Status s,
                     const gif::AnimationLimits& limits) {
  if (s.text == gif::err::kScreenOverPixelLimit) {
    return binding::generic_failure(
        "The logical screen of " + std::to_string(r.width()) + " x " + std::to_string(r.height()) +
        " = " + std::to_string(uint64_t{r.width()} * r.height()) +
        " pixels is over options.maxPixels (" + std::to_string(limits.max_pixels) + ")");
  }
  const char* prefix = r.failed_at() == gif::AnimationReader::Stage::Open ? decoder::kCreatePrefix
                                                                          : decoder::kFramePrefix;
  return binding::generic_failure(std::string(prefix) + s.text);
}

OpError memory_error(const gif::AnimationReader& r, size_t frames,
                     const gif::AnimationLimits& limits) {
  return binding::generic_failure(
      "The " + std::to_string(frames) + " frames of " + std::to_string(r.width()) + " x " +
      std::to_string(r.height()) + " need " + std::to_string(r.frame_bytes() * frames) +
      " bytes at once, over options.memoryLimit (" + std::to_string(limits.memory_limit) +
      "); readFrames reads them one at a time");
}

struct Frame {
  gif::FrameInfo info;
  gif::Bytes data;  // the whole screen, RGBA
};

struct Animation {
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t loop = 1;
  std::vector<Frame> frames;
  std::optional<OpError> error;  // with options.partial: what stopped the reading
};

// Every frame, composited. Pure codec work: runs on the calling thread or on the pool.
Result<Animation> decode_all(gif::Bytes file, const ReadOptions& o) {
  const size_t images = gif::count_images(file.data(), file.size());
  gif::AnimationReader reader(std::move(file), o.limits);
  gif::Status s = reader.open();
  if (!s.ok()) return reader_error(reader, s, o.limits);
  if (!reader.fits_in_memory(images)) return memory_error(reader, images, o.limits);
  Animation out;
  out.width = reader.width();
  out.height = reader.height();
  out.loop = reader.loop();
  out.frames.reserve(images);
  for (;;) {
    bool done = false;
    s = reader.next(&done);
    if (!s.ok()) {
      if (!o.partial) return reader_error(reader, s, o.limits);
      out.error = reader_error(reader, s, o.limits);
      break;
    }
    if (done) break;
    // The count came from a pass that did not decompress; a file can only disagree by ending
    // early, but the limit holds whatever happens.
    if (!reader.fits_in_memory(out.frames.size() + 1)) {
      return memory_error(reader, out.frames.size() + 1, o.limits);
    }
    const uint8_t* canvas = reader.canvas();
    out.frames.push_back({reader.frame(), gif::Bytes(canvas, canvas + reader.canvas_size())});
  }
  return out;
}

Result<Animation> decode_all_guarded(gif::Bytes file, const ReadOptions& o) {
  try {
    return decode_all(std::move(file), o);
  } catch (const std::bad_alloc&) {
    return binding::generic_failure(gif::err::kOutOfMemory);
  }
}

Result<napi_value> number(napi_env env, double v) {
  napi_value out;
  napi_status s = napi_create_double(env, v, &out);
  if (s != napi_ok) return OpError{s, "Failed to create a number"};
  return out;
}

// Defines `values` on a new object under `names`, in one call.
template <size_t N>
Result<napi_value> object(napi_env env, const char* const (&names)[N], napi_value (&values)[N]) {
  napi_property_descriptor d[N];
  for (size_t i = 0; i < N; ++i) {
    d[i] = {names[i], nullptr, nullptr, nullptr, nullptr, values[i], napi_default_jsproperty,
            nullptr};
  }
  napi_value out;
  napi_status s = napi_create_object(env, &out);
  if (s == napi_ok) s = napi_define_properties(env, out, N, d);
  if (s != napi_ok) return OpError{s, "Failed to create an object"};
  return out;
}

Result<napi_value> frame_value(napi_env env, const gif::FrameInfo& info, gif::Bytes&& data) {
  static const char* const kNames[] = {"data", "delay", "index",  "left",
                                       "top",  "width", "height", "dispose"};
  const double numbers[] = {info.delay * 10.0,
                            static_cast<double>(info.index),
                            static_cast<double>(info.left),
                            static_cast<double>(info.top),
                            static_cast<double>(info.width),
                            static_cast<double>(info.height),
                            static_cast<double>(static_cast<uint8_t>(info.dispose))};
  napi_value values[8];
  auto buffer = binding::buffer_value(env, std::move(data));
  if (!buffer.ok()) return buffer.error();
  values[0] = buffer.value();
  for (size_t i = 0; i < 7; ++i) {
    auto n = number(env, numbers[i]);
    if (!n.ok()) return n.error();
    values[i + 1] = n.value();
  }
  return object(env, kNames, values);
}

Result<napi_value> animation_value(napi_env env, Animation& a) {
  napi_value frames;
  napi_status s = napi_create_array_with_length(env, a.frames.size(), &frames);
  if (s != napi_ok) return OpError{s, "Failed to create an Array"};
  for (size_t i = 0; i < a.frames.size(); ++i) {
    auto f = frame_value(env, a.frames[i].info, std::move(a.frames[i].data));
    if (!f.ok()) return f.error();
    s = napi_set_element(env, frames, static_cast<uint32_t>(i), f.value());
    if (s != napi_ok) return OpError{s, "Failed to set a frame"};
  }
  a.frames.clear();
  napi_value values[4];
  const double numbers[] = {static_cast<double>(a.width), static_cast<double>(a.height),
                            static_cast<double>(a.loop)};
  for (size_t i = 0; i < 3; ++i) {
    auto n = number(env, numbers[i]);
    if (!n.ok()) return n.error();
    values[i] = n.value();
  }
  values[3] = frames;
  static const char* const kNames[] = {"width", "height", "loop", "frames"};
  auto out = object(env, kNames, values);
  if (!out.ok() || !a.error) return out;
  auto error = binding::error_value(env, std::move(*a.error));
  if (!error.ok()) return error.error();
  s = napi_set_named_property(env, out.value(), "error", error.value());
  if (s != napi_ok) return OpError{s, "Failed to set the error"};
  return out;
}

// decodeSync(gif, maxPixels, memoryLimit, partial)
napi_value js_decode_sync(napi_env env, napi_callback_info info) {
  binding::CallWith<4> c(env, info);
  auto options = read_options(c, 1);
  if (!options.ok()) return c.fail(options.error());
  auto file = copy_bytes(c, 0);
  if (!file.ok()) return c.fail(file.error());
  auto animation = decode_all_guarded(std::move(file.value()), options.value());
  if (!animation.ok()) return c.fail(animation.error());
  return c.finish(animation_value(env, animation.value()));
}

struct DecodeJob : binding::AsyncJob {
  gif::Bytes file;
  ReadOptions options;
  std::optional<Result<Animation>> result;

  void execute(size_t) override { result = decode_all_guarded(std::move(file), options); }
  Result<napi_value> complete(napi_env env) override {
    if (!result->ok()) return result->error();
    return animation_value(env, result->value());
  }
};

// decodeAsync(gif, maxPixels, memoryLimit, partial): a Promise of what decodeSync returns.
napi_value js_decode_async(napi_env env, napi_callback_info info) {
  binding::CallWith<4> c(env, info);
  auto options = read_options(c, 1);
  if (!options.ok()) return c.fail(options.error());
  auto file = copy_bytes(c, 0);
  if (!file.ok()) return c.fail(file.error());
  auto job = std::make_unique<DecodeJob>();
  job->file = std::move(file.value());
  job->options = options.value();
  return c.finish(binding::run_async(env, std::move(job), "gifsmith.decode"));
}

const Export kDecodeSync("decodeSync", js_decode_sync);
const Export kDecodeAsync("decodeAsync", js_decode_async);

// readFrames: a reader handle is a plain object carrying the screen values and, wrapped, a
// shared reader state; a step off the main thread shares it too, so the state outlives a
// handle collected (or an environment torn down) while the step runs.
struct ReaderState {
  std::unique_ptr<gif::AnimationReader> reader;  // null once closed, ended or failed
  ReadOptions options;
  bool busy = false;         // a step is on the pool
  bool close_after = false;  // closed while busy
};
using ReaderHandle = std::shared_ptr<ReaderState>;

constexpr napi_type_tag kReaderTag = {0x6a2f0c51d4e8b937ULL, 0x93b1e0a47c25f6d8ULL};
constexpr char kReaderArg[] = "Expected a frame reader made by readFrames";
constexpr char kReaderBusy[] = "The frame reader is already reading a frame: await each step";

void delete_handle(napi_env, void* data, void*) { delete static_cast<ReaderHandle*>(data); }

Result<ReaderHandle> handle_arg(Call& c, size_t i) {
  if (!c.ready()) return c.init_error();
  bool tagged = false;
  napi_status s = napi_check_object_type_tag(c.env(), c.arg(i), &kReaderTag, &tagged);
  if (s != napi_ok || !tagged) return binding::invalid_arg(kReaderArg);
  void* data = nullptr;
  s = napi_unwrap(c.env(), c.arg(i), &data);
  if (s != napi_ok || !data) return binding::invalid_arg(kReaderArg);
  return *static_cast<ReaderHandle*>(data);
}

// One step of the reader: false at the end. Ends the reader on a failure or at the end, so
// its canvas goes at once rather than with the handle.
Result<bool> step(ReaderState& state) {
  if (!state.reader) return false;
  bool done = false;
  gif::Status s;
  try {
    s = state.reader->next(&done);
  } catch (const std::bad_alloc&) {
    s = {gif::err::kOutOfMemory};
  }
  if (!s.ok()) {
    OpError e = reader_error(*state.reader, s, state.options.limits);
    state.reader.reset();
    return e;
  }
  if (done) state.reader.reset();
  return !done;
}

Result<gif::Bytes> canvas_copy(const gif::AnimationReader& r) {
  try {
    return gif::Bytes(r.canvas(), r.canvas() + r.canvas_size());
  } catch (const std::bad_alloc&) {
    return binding::generic_failure(gif::err::kOutOfMemory);
  }
}

// readerOpen(gif, maxPixels, memoryLimit, partial): a handle with width, height and loop.
napi_value js_reader_open(napi_env env, napi_callback_info info) {
  binding::CallWith<4> c(env, info);
  auto options = read_options(c, 1);
  if (!options.ok()) return c.fail(options.error());
  auto file = copy_bytes(c, 0);
  if (!file.ok()) return c.fail(file.error());
  auto state = std::make_shared<ReaderState>();
  state->options = options.value();
  state->reader =
      std::make_unique<gif::AnimationReader>(std::move(file.value()), state->options.limits);
  gif::Status s;
  try {
    s = state->reader->open();
  } catch (const std::bad_alloc&) {
    s = {gif::err::kOutOfMemory};
  }
  if (!s.ok()) return c.fail(reader_error(*state->reader, s, state->options.limits));
  napi_value values[3];
  const double numbers[] = {static_cast<double>(state->reader->width()),
                            static_cast<double>(state->reader->height()),
                            static_cast<double>(state->reader->loop())};
  for (size_t i = 0; i < 3; ++i) {
    auto n = number(env, numbers[i]);
    if (!n.ok()) return c.fail(n.error());
    values[i] = n.value();
  }
  static const char* const kNames[] = {"width", "height", "loop"};
  auto handle = object(env, kNames, values);
  if (!handle.ok()) return c.fail(handle.error());
  auto* owned = new ReaderHandle(std::move(state));
  napi_status ns = napi_type_tag_object(env, handle.value(), &kReaderTag);
  if (ns == napi_ok) ns = napi_wrap(env, handle.value(), owned, delete_handle, nullptr, nullptr);
  if (ns != napi_ok) {
    delete owned;
    return c.fail(OpError{ns, "Failed to make a frame reader"});
  }
  return handle.value();
}

// readerNext(handle): the next frame, or null at the end.
napi_value js_reader_next(napi_env env, napi_callback_info info) {
  binding::CallWith<1> c(env, info);
  auto handle = handle_arg(c, 0);
  if (!handle.ok()) return c.fail(handle.error());
  ReaderState& state = *handle.value();
  if (state.busy) return c.fail(binding::invalid_arg(kReaderBusy));
  auto more = step(state);
  if (!more.ok()) return c.fail(more.error());
  if (!more.value()) return c.finish(binding::null_value(env));
  auto data = canvas_copy(*state.reader);
  if (!data.ok()) return c.fail(data.error());
  return c.finish(frame_value(env, state.reader->frame(), std::move(data.value())));
}

struct StepJob : binding::AsyncJob {
  ReaderHandle state;
  std::optional<Result<bool>> more;
  gif::FrameInfo frame;
  gif::Bytes data;

  void execute(size_t) override {
    more = step(*state);
    if (!more->ok() || !more->value()) return;
    frame = state->reader->frame();
    auto copy = canvas_copy(*state->reader);
    if (copy.ok())
      data = std::move(copy.value());
    else
      more = copy.error();
  }
  // On the main thread, after complete() or when the run ends without it.
  ~StepJob() override {
    state->busy = false;
    if (state->close_after) state->reader.reset();
  }
  Result<napi_value> complete(napi_env env) override {
    if (!more) return binding::generic_failure("The frame was not read");
    if (!more->ok()) return more->error();
    if (!more->value()) return binding::null_value(env);
    return frame_value(env, frame, std::move(data));
  }
};

// readerNextAsync(handle): a Promise of what readerNext returns, the step on the pool.
napi_value js_reader_next_async(napi_env env, napi_callback_info info) {
  binding::CallWith<1> c(env, info);
  auto handle = handle_arg(c, 0);
  if (!handle.ok()) return c.fail(handle.error());
  if (handle.value()->busy) return c.fail(binding::invalid_arg(kReaderBusy));
  auto job = std::make_unique<StepJob>();
  job->state = handle.value();
  job->state->busy = true;
  return c.finish(binding::run_async(env, std::move(job), "gifsmith.readFrames"));
}

// readerClose(handle): frees the canvas now (after the step in flight, if any).
napi_value js_reader_close(napi_env env, napi_callback_info info) {
  binding::CallWith<1> c(env, info);
  auto handle = handle_arg(c, 0);
  if (!handle.ok()) return c.fail(handle.error());
  ReaderState& state = *handle.value();
  if (state.busy)
    state.close_after = true;
  else
    state.reader.reset();
  return c.finish(binding::undefined_value(env));
}

const Export kReaderOpen("readerOpen", js_reader_open);
const Export kReaderNext("readerNext", js_reader_next);
const Export kReaderNextAsync("readerNextAsync", js_reader_next_async);
const Export kReaderClose("readerClose", js_reader_close);

}  // namespace
}  // namespace animation
