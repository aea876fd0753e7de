// animation_entry/encode_functions.cc: the callbacks of the encoding functions: a whole
// animation at once (encodeSync, and encodeAsync, whose job is in encode_jobs.cc) or one frame at
// a time through an encoder handle (AnimationEncoder in JavaScript). Arguments arrive checked and
// defaulted by lib/animation/encode.js; the checks here only keep the codec safe from a caller
// that skips them.
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "animation_entry/animation_module.h"
#include "animation_entry/arguments.h"
#include "animation_entry/encode_jobs.h"
#include "animation_entry/encode_settings.h"
#include "animation_entry/handles.h"
#include "binding/call.h"
#include "binding/errors.h"
#include "binding/values.h"
#include "gif/animation/animation_writer.h"
#include "gif/animation/interframe.h"
#include "gif/animation/palette_plan.h"

namespace animation {
namespace {

using binding::Call;
using binding::OpError;
using binding::Result;

OpError out_of_memory() { return encode_error({gif::err::kOutOfMemory}); }

bool valid_delay(double ms) { return ms >= 0 && std::isfinite(ms); }

// The frames of an encodeSync or encodeAsync call: an Array of RGBA views and their delays.
struct FrameViews {
  std::vector<binding::ByteView> data;
  const double* delays = nullptr;
};

Result<FrameViews> frames_arg(Call& c, size_t i, const gif::AnimationSettings& s) {
  napi_env env = c.env();
  uint32_t count = 0;
  napi_status st = napi_get_array_length(env, c.arg(i), &count);
  if (st != napi_ok || count == 0)
    return binding::invalid_arg("Expected a non-empty Array of frames");
  auto delays = numbers_value(env, c.arg(i + 1), "delays");
  if (!delays.ok()) return delays.error();
  if (delays.value().count != count) return binding::invalid_arg("Expected one delay per frame");
  FrameViews out;
  out.delays = delays.value().data;
  const size_t need = size_t{s.width} * s.height * 4;
  for (uint32_t k = 0; k < count; ++k) {
    napi_value v;
    st = napi_get_element(env, c.arg(i), k, &v);
    if (st != napi_ok) return OpError{st, "Failed to read a frame"};
    auto view = bytes_value(env, v);
    if (!view.ok()) return view.error();
    if (view.value().size != need || !valid_delay(out.delays[k])) {
      return encode_error({gif::err::kFrameSize});
    }
    out.data.push_back(view.value());
  }
  return out;
}

// A caller's colour table: undefined for none, else a Uint8Array of RGB triplets, 3 to 768
// bytes (lib/animation/encode.js checks it; this only keeps the codec safe).
Result<std::optional<binding::ByteView>> palette_arg(Call& c, size_t i) {
  napi_valuetype type;
  if (napi_typeof(c.env(), c.arg(i), &type) != napi_ok || type == napi_undefined) {
    return std::optional<binding::ByteView>();
  }
  auto view = bytes_value(c.env(), c.arg(i));
  if (!view.ok()) return view.error();
  const size_t n = view.value().size;
  if (n < 3 || n > 768 || n % 3 != 0) return binding::invalid_arg("Expected 1 to 256 RGB triplets");
  return std::optional<binding::ByteView>(view.value());
}

Result<napi_value> take_buffer(napi_env env, gif::AnimationWriter& w) {
  return binding::buffer_value(env, w.take_bytes());
}

// encodeSync(settings, frames, delays, palette?): the whole file as a Buffer.
napi_value js_encode_sync(napi_env env, napi_callback_info info) {
  binding::CallWith<4> c(env, info);
  auto settings = settings_arg(c, 0);
  if (!settings.ok()) return c.fail(settings.error());
  auto frames = frames_arg(c, 1, settings.value());
  if (!frames.ok()) return c.fail(frames.error());
  auto palette = palette_arg(c, 3);
  if (!palette.ok()) return c.fail(palette.error());
  try {
    gif::AnimationWriter w(settings.value());
    gif::Status planned;
    if (palette.value()) {
      planned = w.use_global_table(
          gif::given_palette(palette.value()->data, palette.value()->size, settings.value()),
          false);
    } else {
      // Every frame is known: the global table is planned over all of them.
      std::vector<const uint8_t*> all;
      for (const binding::ByteView& f : frames.value().data) all.push_back(f.data);
      planned = w.use_global_table(gif::plan_palette(all, settings.value()), true);
    }
    if (!planned.ok()) return c.fail(encode_error(planned));
    for (size_t k = 0; k < frames.value().data.size(); ++k) {
      const binding::ByteView& f = frames.value().data[k];
      gif::Status s = w.add(f.data, f.size, frames.value().delays[k]);
      if (!s.ok()) return c.fail(encode_error(s));
    }
    gif::Status s = w.finish();
    if (!s.ok()) return c.fail(encode_error(s));
    return c.finish(take_buffer(env, w));
  } catch (const std::bad_alloc&) {
    return c.fail(out_of_memory());
  }
}

// encodeTriesSync(settings, frames, delays, palette?): an Array of the files encodeSync would
// make for each set of settings (several end to end, of one screen size) over the same frames,
// made in parallel: a byte budget's tries.
napi_value js_encode_tries_sync(napi_env env, napi_callback_info info) {
  binding::CallWith<4> c(env, info);
  auto tries = settings_list_arg(c, 0);
  if (!tries.ok()) return c.fail(tries.error());
  auto frames = frames_arg(c, 1, tries.value()[0]);
  if (!frames.ok()) return c.fail(frames.error());
  auto palette = palette_arg(c, 3);
  if (!palette.ok()) return c.fail(palette.error());
  std::vector<std::vector<gif::Bytes>> files;
  try {
    std::vector<const uint8_t*> all;
    for (const binding::ByteView& f : frames.value().data) all.push_back(f.data);
    const binding::ByteView* given = palette.value() ? &*palette.value() : nullptr;
    gif::Status s =
        encode_tries(tries.value(), all, frames.value().data[0].size, frames.value().delays,
                     given ? given->data : nullptr, given ? given->size : 0, files);
    if (!s.ok()) return c.fail(encode_error(s));
  } catch (const std::bad_alloc&) {
    return c.fail(out_of_memory());
  }
  napi_value out;
  if (napi_create_array_with_length(env, files.size(), &out) != napi_ok) {
    return c.fail(OpError{napi_generic_failure, "Failed to create napi Array"});
  }
  for (size_t i = 0; i < files.size(); ++i) {
    gif::Bytes whole;
    try {
      size_t n = 0;
      for (const gif::Bytes& p : files[i]) n += p.size();
      whole.reserve(n);
      for (gif::Bytes& p : files[i]) {
        whole.insert(whole.end(), p.begin(), p.end());
        gif::Bytes().swap(p);
      }
    } catch (const std::bad_alloc&) {
      return c.fail(out_of_memory());
    }
    auto b = binding::buffer_value(env, whole);
    if (!b.ok()) return c.fail(b.error());
    if (napi_set_element(env, out, static_cast<uint32_t>(i), b.value()) != napi_ok) {
      return c.fail(OpError{napi_generic_failure, "Failed to set an element"});
    }
  }
  return c.finish(Result<napi_value>(out));
}

// encodeAsync(settings, frames, delays, palette?): a Promise of what encodeSync returns. The
// frames are copied before this returns.
napi_value js_encode_async(napi_env env, napi_callback_info info) {
  binding::CallWith<4> c(env, info);
  auto settings = settings_arg(c, 0);
  if (!settings.ok()) return c.fail(settings.error());
  auto frames = frames_arg(c, 1, settings.value());
  if (!frames.ok()) return c.fail(frames.error());
  auto palette = palette_arg(c, 3);
  if (!palette.ok()) return c.fail(palette.error());
  std::shared_ptr<const gif::ColorTable> given;
  try {
    if (palette.value()) {
      given = gif::given_palette(palette.value()->data, palette.value()->size, settings.value());
    }
  } catch (const std::bad_alloc&) {
    return c.fail(out_of_memory());
  }
  return c.finish(encode_async(env, settings.value(), frames.value().data, frames.value().delays,
                               std::move(given)));
}

const Export kEncodeSync("encodeSync", js_encode_sync);
const Export kEncodeAsync("encodeAsync", js_encode_async);
const Export kEncodeTriesSync("encodeTriesSync", js_encode_tries_sync);

// AnimationEncoder: a handle (animation_entry/handles.h) over an EncoderState.
const napi_type_tag kEncoderTag = binding::random_type_tag();
constexpr char kEncoderArg[] = "Expected an encoder made by new AnimationEncoder";
constexpr char kEncoderBusy[] =
    "The AnimationEncoder is still adding a frame: await addAsync before the next call";
constexpr char kEncoderDone[] = "The AnimationEncoder is finished";

// The handle's state, ready for a call: not busy planning, and (unless `images_may_run`, for
// the next addAsync) with every image made.
Result<EncoderHandle> encoder_arg(Call& c, size_t i, bool images_may_run = false) {
  auto h = handle_arg<EncoderState>(c, i, kEncoderTag, kEncoderArg);
  if (h.ok() && (h.value()->busy || (!images_may_run && h.value()->images_pending > 0))) {
    return binding::generic_failure(kEncoderBusy);
  }
  return h;
}

// encoderOpen(settings, palette?): a new encoder handle.
napi_value js_encoder_open(napi_env env, napi_callback_info info) {
  binding::CallWith<2> c(env, info);
  auto settings = settings_arg(c, 0);
  if (!settings.ok()) return c.fail(settings.error());
  auto palette = palette_arg(c, 1);
  if (!palette.ok()) return c.fail(palette.error());
  napi_value handle;
  napi_status s = napi_create_object(env, &handle);
  if (s != napi_ok) return c.fail(OpError{s, "Failed to make an encoder"});
  EncoderHandle* owned = nullptr;
  try {
    auto state = std::make_shared<EncoderState>();
    state->writer = std::make_unique<gif::AnimationWriter>(settings.value());
    if (palette.value()) {
      gif::Status st = state->writer->use_global_table(
          gif::given_palette(palette.value()->data, palette.value()->size, settings.value()),
          false);
      if (!st.ok()) return c.fail(encode_error(st));
    }
    state->frame_bytes = size_t{settings.value().width} * settings.value().height * 4;
    owned = new EncoderHandle(std::move(state));
  } catch (const std::bad_alloc&) {
    return c.fail(out_of_memory());
  }
  // At least the screen before a frame and the frame pending.
  s = wrap_handle(env, handle, kEncoderTag, owned, (*owned)->frame_bytes * 2);
  if (s != napi_ok) return c.fail(OpError{s, "Failed to make an encoder"});
  return handle;
}

// A failed step ends the encoder: what it wrote so far may lack an image.
Result<EncoderHandle> frame_call(Call& c, binding::ByteView& data, double& delay,
                                 bool images_may_run) {
  auto handle = encoder_arg(c, 0, images_may_run);
  if (!handle.ok()) return handle.error();
  if (!handle.value()->writer) return binding::generic_failure(kEncoderDone);
  auto view = c.bytes(1);
  if (!view.ok()) return view.error();
  auto d = numbers_value(c.env(), c.arg(2), "one delay");
  if (!d.ok()) return d.error();
  if (d.value().count != 1 || !valid_delay(d.value().data[0]) ||
      view.value().size != handle.value()->frame_bytes) {
    return encode_error({gif::err::kFrameSize});
  }
  data = view.value();
  delay = d.value().data[0];
  return handle;
}

// encoderAdd(handle, data, delay as a one-element Float64Array)
napi_value js_encoder_add(napi_env env, napi_callback_info info) {
  binding::CallWith<3> c(env, info);
  binding::ByteView data;
  double delay = 0;
  auto handle = frame_call(c, data, delay, false);
  if (!handle.ok()) return c.fail(handle.error());
  EncoderState& state = *handle.value();
  gif::Status s = add_guarded(*state.writer, data.data, data.size, delay);
  if (!s.ok()) {
    state.writer.reset();
    return c.fail(encode_error(s));
  }
  return c.finish(binding::undefined_value(env));
}

// encoderAddAsync(handle, data, delay): a Promise of the Promises of the images its plan made
// ready (see add_async); the frame is copied first.
napi_value js_encoder_add_async(napi_env env, napi_callback_info info) {
  binding::CallWith<3> c(env, info);
  binding::ByteView data;
  double delay = 0;
  auto handle = frame_call(c, data, delay, true);
  if (!handle.ok()) return c.fail(handle.error());
  return c.finish(add_async(env, std::move(handle.value()), data, delay));
}

// encoderTake(handle): the bytes completed since the last take, as a Buffer; also while
// addAsync steps and images run (it takes what is appended so far).
napi_value js_encoder_take(napi_env env, napi_callback_info info) {
  binding::CallWith<1> c(env, info);
  auto handle = handle_arg<EncoderState>(c, 0, kEncoderTag, kEncoderArg);
  if (!handle.ok()) return c.fail(handle.error());
  EncoderState& state = *handle.value();
  gif::Bytes bytes;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    if (!state.writer) return c.fail(binding::generic_failure(kEncoderDone));
    bytes = state.writer->take_bytes();
  }
  return c.finish(binding::buffer_value(env, bytes));
}

// encoderFinish(handle): the last image and the trailer, with whatever was not taken yet.
napi_value js_encoder_finish(napi_env env, napi_callback_info info) {
  binding::CallWith<1> c(env, info);
  auto handle = encoder_arg(c, 0);
  if (!handle.ok()) return c.fail(handle.error());
  EncoderState& state = *handle.value();
  if (!state.writer) return c.fail(binding::generic_failure(kEncoderDone));
  std::unique_ptr<gif::AnimationWriter> writer = std::move(state.writer);
  gif::Status s;
  try {
    s = writer->finish();
  } catch (const std::bad_alloc&) {
    s = {gif::err::kOutOfMemory};
  }
  if (!s.ok()) return c.fail(encode_error(s));
  return c.finish(take_buffer(env, *writer));
}

const Export kEncoderOpen("encoderOpen", js_encoder_open);
const Export kEncoderAdd("encoderAdd", js_encoder_add);
const Export kEncoderAddAsync("encoderAddAsync", js_encoder_add_async);
const Export kEncoderTake("encoderTake", js_encoder_take);
const Export kEncoderFinish("encoderFinish", js_encoder_finish);

}  // namespace
}  // namespace animation
