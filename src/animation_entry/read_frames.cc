// animation_entry/read_frames.cc: readFrames' native side, one frame at a time through a reader
// handle: a step on the calling thread (for...of) or off the main thread (for await). The reader
// holds the canvas and one saved copy, whatever the frame count; each frame handed out is a copy.
#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "animation_entry/animation_module.h"
#include "animation_entry/frame_block.h"
#include "animation_entry/handles.h"
#include "animation_entry/reading.h"
#include "binding/async.h"
#include "binding/call.h"
#include "binding/errors.h"
#include "binding/values.h"

namespace animation {
namespace {

using binding::Call;
using binding::OpError;
using binding::Result;

// readFrames: a reader handle (animation_entry/handles.h) is a plain object carrying the screen
// values and, wrapped, the reader state.
struct ReaderState {
  std::unique_ptr<gif::AnimationReader> reader;  // null once closed, ended or failed
  ReadOptions options;
  bool busy = false;         // a step is queued or running
  bool close_after = false;  // closed while busy
};
using ReaderHandle = std::shared_ptr<ReaderState>;

const napi_type_tag kReaderTag = binding::random_type_tag();
constexpr char kReaderArg[] = "Expected a frame reader made by readFrames";
constexpr char kReaderBusy[] = "The frame reader is already reading a frame: await each step";

Result<ReaderHandle> reader_arg(Call& c, size_t i) {
  return handle_arg<ReaderState>(c, i, kReaderTag, kReaderArg);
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

// readerOpen(gif, maxPixels, memoryLimit, partial): a handle with width, height and loop.
napi_value js_reader_open(napi_env env, napi_callback_info info) {
  binding::CallWith<4> c(env, info);
  auto args = read_args(c);
  if (!args.ok()) return c.fail(args.error());
  const size_t file_bytes = args.value().file.size();
  auto state = std::make_shared<ReaderState>();
  state->options = args.value().options;
  state->reader =
      std::make_unique<gif::AnimationReader>(std::move(args.value().file), state->options.limits);
  gif::Status s;
  try {
    s = state->reader->open();
  } catch (const std::bad_alloc&) {
    s = {gif::err::kOutOfMemory};
  }
  if (!s.ok()) return c.fail(reader_error(*state->reader, s, state->options.limits));
  napi_value values[3];
  binding::Done screen = screen_values(env, state->reader->width(), state->reader->height(),
                                       state->reader->loop(), values);
  if (!screen.ok()) return c.fail(screen.error());
  static const char* const kNames[] = {"width", "height", "loop"};
  auto handle = object_value(env, kNames, values, 3);
  if (!handle.ok()) return c.fail(handle.error());
  // The file, the canvas and its saved copy.
  const size_t bytes = file_bytes + size_t{state->reader->width()} * state->reader->height() * 8;
  auto* owned = new ReaderHandle(std::move(state));
  napi_status ns = wrap_handle(env, handle.value(), kReaderTag, owned, bytes);
  if (ns != napi_ok) return c.fail(OpError{ns, "Failed to make a frame reader"});
  return handle.value();
}

// readerNext(handle): the next frame, or null at the end.
napi_value js_reader_next(napi_env env, napi_callback_info info) {
  binding::CallWith<1> c(env, info);
  auto handle = reader_arg(c, 0);
  if (!handle.ok()) return c.fail(handle.error());
  ReaderState& state = *handle.value();
  if (state.busy) return c.fail(binding::invalid_arg(kReaderBusy));
  auto more = step(state);
  if (!more.ok()) return c.fail(more.error());
  if (!more.value()) return c.finish(binding::null_value(env));
  return c.finish(frame_copy_value(env, *state.reader));
}

struct StepJob : binding::AsyncJob {
  ReaderHandle state;
  std::optional<Result<bool>> more;
  gif::FrameInfo frame;
  // The frame's copy, made off the main thread; its Buffer shares it.
  FrameBlock* block = nullptr;
  size_t size = 0;

  void execute(size_t) override {
    more = step(*state);
    if (!more->ok() || !more->value()) return;
    frame = state->reader->frame();
    size = state->reader->canvas_size();
    try {
      block = new FrameBlock(size);
    } catch (const std::bad_alloc&) {
      more = binding::generic_failure(gif::err::kOutOfMemory);
      return;
    }
    std::copy(state->reader->canvas(), state->reader->canvas() + size, block->bytes());
  }
  // On the main thread, after complete() or when the run ends without it.
  ~StepJob() override {
    if (block) FrameBlock::release(block);
    state->busy = false;
    if (state->close_after) state->reader.reset();
  }
  Result<napi_value> complete(napi_env env) override {
    if (!more) return binding::generic_failure("The frame was not read");
    if (!more->ok()) return more->error();
    if (!more->value()) return binding::null_value(env);
    auto data = FrameBlock::share(env, block, 0, size);
    if (!data.ok()) return data.error();
    return frame_value(env, frame, data.value());
  }
};

// readerNextAsync(handle): a Promise of what readerNext returns, the step off the main thread.
napi_value js_reader_next_async(napi_env env, napi_callback_info info) {
  binding::CallWith<1> c(env, info);
  auto handle = reader_arg(c, 0);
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
  auto handle = reader_arg(c, 0);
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
