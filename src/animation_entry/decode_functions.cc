// animation_entry/decode_functions.cc: every frame of an animation as it appears on screen, at
// once: decodeSync on the calling thread, decode off the main thread. Both survey the images first
// and refuse what would pass memoryLimit (every frame with the reading state) before decoding
// any.
#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "animation_entry/animation_module.h"
#include "animation_entry/frame_block.h"
#include "animation_entry/reading.h"
#include "binding/async.h"
#include "binding/call.h"
#include "binding/errors.h"
#include "binding/frame_copies.h"

namespace animation {
namespace {

using binding::Call;
using binding::Done;
using binding::OpError;
using binding::Result;

// The screen values, and with options.partial the failure that ended the reading.
struct Outcome {
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t loop = 1;
  std::optional<OpError> error;
};

// Reads every frame, handing each to keep(reader, images) as it is composited; `images` is
// the count made before decoding. Pure codec work unless `keep` makes JavaScript values.
template <class Keep>
Result<Outcome> read_all(const uint8_t* file, size_t size, const ReadOptions& o, Keep&& keep) {
  try {
    gif::AnimationReader reader(file, size, o.limits);
    gif::Status s = reader.open();
    const size_t images = reader.survey().images;
    if (s.text == gif::err::kOverMemoryLimit || (s.ok() && !reader.fits_in_memory(images)))
      return memory_error(reader, images, o.limits);
    if (!s.ok()) return reader_error(reader, s, o.limits);
    Outcome out{reader.width(), reader.height(), reader.loop(), std::nullopt};
    for (;;) {
      bool done = false;
      s = reader.next(&done);
      if (!s.ok()) {
        if (!o.partial) return reader_error(reader, s, o.limits);
        out.error = reader_error(reader, s, o.limits);
        return out;
      }
      if (done) return out;
      // The count passed over the image data without decompressing it; data that decodes can
      // only end the file sooner, never hold more images.
      if (reader.frames_read() > images)
        return memory_error(reader, reader.frames_read(), o.limits);
      Done kept = keep(reader, images);
      if (!kept.ok()) return kept.error();
    }
  } catch (const std::bad_alloc&) {
    return binding::generic_failure(gif::err::kOutOfMemory);
  }
}

Result<napi_value> animation_value(napi_env env, Outcome& a, napi_value frames) {
  static const char* const kNames[] = {"width", "height", "loop", "frames", "error"};
  napi_value values[5];
  Done screen = screen_values(env, a.width, a.height, a.loop, values);
  if (!screen.ok()) return screen.error();
  values[3] = frames;
  if (a.error) {
    auto error = binding::error_value(env, std::move(*a.error));
    if (!error.ok()) return error.error();
    values[4] = error.value();
  }
  return object_value(env, kNames, values, a.error ? 5 : 4);
}

Result<napi_value> new_array(napi_env env) {
  napi_value out;
  napi_status s = napi_create_array(env, &out);
  if (s != napi_ok) return OpError{s, "Failed to create an Array"};
  return out;
}

Done append(napi_env env, napi_value array, uint32_t i, Result<napi_value> value) {
  if (!value.ok()) return value.error();
  napi_status s = napi_set_element(env, array, i, value.value());
  if (s != napi_ok) return OpError{s, "Failed to set a frame"};
  return binding::ok();
}

// decodeSync(gif, maxPixels, memoryLimit, partial): each frame goes straight into a Buffer
// of the engine's.
napi_value js_decode_sync(napi_env env, napi_callback_info info) {
  binding::CallWith<4> c(env, info);
  auto args = read_args(c);
  if (!args.ok()) return c.fail(args.error());
  auto frames = new_array(env);
  if (!frames.ok()) return c.fail(frames.error());
  const gif::Bytes& file = args.value().file;
  auto outcome = read_all(
      file.data(), file.size(), args.value().options, [&](const gif::AnimationReader& r, size_t) {
        return append(env, frames.value(), r.frame().index, frame_copy_value(env, r));
      });
  if (!outcome.ok()) return c.fail(outcome.error());
  return c.finish(animation_value(env, outcome.value(), frames.value()));
}

struct DecodeJob : binding::AsyncJob {
  binding::FrameCopies file;  // one frame: the file
  ReadOptions options;
  std::optional<Result<Outcome>> outcome;
  // One block for every frame, sized once the count is known; the frames' Buffers share it.
  FrameBlock* block = nullptr;
  size_t frame_bytes = 0;
  std::vector<gif::FrameInfo> frames;

  ~DecodeJob() override {
    if (block) FrameBlock::release(block);
  }

  void execute(size_t) override {
    const uint8_t* data = file.frame(0);
    outcome =
        read_all(data, file.frame_bytes(), options, [&](const gif::AnimationReader& r, size_t n) {
          if (!block) {
            frame_bytes = r.canvas_size();
            block = new FrameBlock(frame_bytes * n);
            frames.reserve(n);
          }
          std::copy(r.canvas(), r.canvas() + frame_bytes,
                    block->bytes() + frame_bytes * frames.size());
          frames.push_back(r.frame());
          return binding::ok();
        });
    file.release();
  }

  Result<napi_value> complete(napi_env env) override {
    if (!outcome->ok()) return outcome->error();
    auto array = new_array(env);
    if (!array.ok()) return array.error();
    for (size_t i = 0; i < frames.size(); ++i) {
      auto data = FrameBlock::share(env, block, frame_bytes * i, frame_bytes);
      if (!data.ok()) return data.error();
      Done kept = append(env, array.value(), static_cast<uint32_t>(i),
                         frame_value(env, frames[i], data.value()));
      if (!kept.ok()) return kept.error();
    }
    return animation_value(env, outcome->value(), array.value());
  }
};

// decodeAsync(gif, maxPixels, memoryLimit, partial): a Promise of what decodeSync returns.
napi_value js_decode_async(napi_env env, napi_callback_info info) {
  binding::CallWith<4> c(env, info);
  auto args = read_view_args(c);
  if (!args.ok()) return c.fail(args.error());
  auto job = std::make_unique<DecodeJob>();
  if (!job->file.copy(args.value().file))
    return c.fail(binding::generic_failure(gif::err::kOutOfMemory));
  job->options = args.value().options;
  return c.finish(binding::run_async(env, std::move(job), "gifsmith.decode"));
}

const Export kDecodeSync("decodeSync", js_decode_sync);
const Export kDecodeAsync("decodeAsync", js_decode_async);

}  // namespace
}  // namespace animation
