// animation_entry/encode_functions.cc: writing an animation from whole frames: all at once
// (encodeSync, and encodeAsync on the thread pool, where the frames' images are made in parallel
// and joined in order) or one frame at a time through an encoder handle (AnimationEncoder in
// JavaScript). Arguments arrive checked and defaulted by lib/animation/encode.js; the checks here
// only keep the codec safe from a caller that skips them.
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "animation_entry/animation_module.h"
#include "animation_entry/handles.h"
#include "binding/async.h"
#include "binding/call.h"
#include "binding/errors.h"
#include "binding/values.h"
#include "gif/animation/animation_writer.h"

namespace animation {
namespace {

using binding::Call;
using binding::OpError;
using binding::Result;

constexpr char kEncodePrefix[] = "Failed to encode the animation: ";

OpError codec_error(gif::Status s) {
  return binding::generic_failure(kEncodePrefix + std::string(s.text));
}

OpError out_of_memory() { return codec_error({gif::err::kOutOfMemory}); }

// A Float64Array's numbers, read in place for the duration of the call.
Result<std::pair<const double*, size_t>> doubles(napi_env env, napi_value v, const char* what) {
  auto view = binding::typed_array(env, v, napi_float64_array);
  if (!view) return binding::invalid_arg(std::string("Expected a Float64Array of ") + what);
  return std::make_pair(static_cast<const double*>(view->data), view->length);
}

Result<binding::ByteView> bytes_of(napi_env env, napi_value v) {
  auto view = binding::typed_array(env, v, napi_uint8_array);
  if (!view) return binding::invalid_arg("Expected a Uint8Array");
  return binding::ByteView{static_cast<uint8_t*>(view->data), view->length};
}

// The settings array, one number per field in this order (lib/animation/encode.js, SETTINGS,
// lists the same names): each field's range, whether it is a whole number, and where it goes.
// A new option is one line here and one name there.
struct SettingField {
  double lo;
  double hi;
  bool whole;
  void (*set)(gif::AnimationSettings&, double);
};
constexpr SettingField kSettings[] = {
    {1, 65535, true,
     [](gif::AnimationSettings& s, double v) { s.width = static_cast<uint16_t>(v); }},
    {1, 65535, true,
     [](gif::AnimationSettings& s, double v) { s.height = static_cast<uint16_t>(v); }},
    {0, 65536, true,
     [](gif::AnimationSettings& s, double v) { s.loop = static_cast<uint32_t>(v); }},
    {2, 256, true,
     [](gif::AnimationSettings& s, double v) { s.colors = static_cast<uint16_t>(v); }},
    {0, 1, true, [](gif::AnimationSettings& s, double v) { s.optimize = v != 0; }},
    // 0 auto, 1 global, 2 local
    {0, 2, true,
     [](gif::AnimationSettings& s, double v) {
       s.palette = static_cast<gif::PaletteMode>(static_cast<int>(v));
     }},
    {1, 10, true, [](gif::AnimationSettings& s, double v) { s.effort = static_cast<uint8_t>(v); }},
    {0, 1, false, [](gif::AnimationSettings& s, double v) { s.dither = v; }},
    {0, 100, true, [](gif::AnimationSettings& s, double v) { s.lossy = static_cast<uint8_t>(v); }},
};
constexpr size_t kSettingCount = sizeof kSettings / sizeof kSettings[0];

Result<gif::AnimationSettings> settings_arg(Call& c, size_t i) {
  if (!c.ready()) return c.init_error();
  auto v = doubles(c.env(), c.arg(i), "settings");
  if (!v.ok()) return v.error();
  const double* d = v.value().first;
  if (v.value().second != kSettingCount) {
    return binding::invalid_arg("Expected " + std::to_string(kSettingCount) + " settings");
  }
  gif::AnimationSettings s;
  for (size_t k = 0; k < kSettingCount; ++k) {
    const SettingField& f = kSettings[k];
    if (!(d[k] >= f.lo && d[k] <= f.hi) || (f.whole && d[k] != std::floor(d[k]))) {
      return binding::invalid_arg("Settings out of range");
    }
    f.set(s, d[k]);
  }
  return s;
}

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
  auto delays = doubles(env, c.arg(i + 1), "delays");
  if (!delays.ok()) return delays.error();
  if (delays.value().second != count) return binding::invalid_arg("Expected one delay per frame");
  FrameViews out;
  out.delays = delays.value().first;
  const size_t need = size_t{s.width} * s.height * 4;
  for (uint32_t k = 0; k < count; ++k) {
    napi_value v;
    st = napi_get_element(env, c.arg(i), k, &v);
    if (st != napi_ok) return OpError{st, "Failed to read a frame"};
    auto view = bytes_of(env, v);
    if (!view.ok()) return view.error();
    if (view.value().size != need || !valid_delay(out.delays[k])) {
      return codec_error({gif::err::kFrameSize});
    }
    out.data.push_back(view.value());
  }
  return out;
}

Result<napi_value> take_buffer(napi_env env, gif::AnimationWriter& w) {
  return binding::buffer_value(env, w.take_bytes());
}

// encodeSync(settings, frames, delays): the whole file as a Buffer.
napi_value js_encode_sync(napi_env env, napi_callback_info info) {
  binding::CallWith<3> c(env, info);
  auto settings = settings_arg(c, 0);
  if (!settings.ok()) return c.fail(settings.error());
  auto frames = frames_arg(c, 1, settings.value());
  if (!frames.ok()) return c.fail(frames.error());
  try {
    gif::AnimationWriter w(settings.value());
    for (size_t k = 0; k < frames.value().data.size(); ++k) {
      const binding::ByteView& f = frames.value().data[k];
      gif::Status s = w.add(f.data, f.size, frames.value().delays[k]);
      if (!s.ok()) return c.fail(codec_error(s));
    }
    gif::Status s = w.finish();
    if (!s.ok()) return c.fail(codec_error(s));
    return c.finish(take_buffer(env, w));
  } catch (const std::bad_alloc&) {
    return c.fail(out_of_memory());
  }
}

// Copies of every frame in one block (one allocation rather than one per frame), made after
// the job is queued and before encode returns (the caller may then reuse its buffers). The
// main thread copies frames in order, and parts with nothing else to do (waiting for a frame
// or for the serial step) take the next one too, so the copy is shared and planning starts
// while it goes on. The caller's frames are read only while encode runs: it returns once every
// frame is copied, and no frame is taken after the last. Shared by the job and the copying
// call, so neither outlives the block.
class FrameCopies {
 public:
  bool allocate(const std::vector<binding::ByteView>& frames) {
    count_ = frames.size();
    frame_bytes_ = count_ ? frames[0].size : 0;
    sources_.resize(count_);
    for (size_t k = 0; k < count_; ++k) sources_[k] = frames[k].data;
    ready_.assign(count_, 0);
    const size_t total = frame_bytes_ * count_;
    if (total == 0) return true;
    void* p = std::malloc(total);
    if (!p) return false;
    block_.reset(static_cast<uint8_t*>(p));
    return true;
  }
  // Copies the next frame not yet taken; false when every frame is taken.
  bool copy_one() {
    const size_t k = taken_.fetch_add(1, std::memory_order_relaxed);
    if (k >= count_) return false;
    std::memcpy(block_.get() + k * frame_bytes_, sources_[k], frame_bytes_);
    {
      std::lock_guard<std::mutex> hold(lock_);
      ready_[k] = 1;
      ++copied_;
    }
    arrived_.notify_all();
    return true;
  }
  // Main thread: copies until every frame is taken, then waits for those others took.
  void copy_all() {
    while (copy_one()) {
    }
    std::unique_lock<std::mutex> hold(lock_);
    arrived_.wait(hold, [&] { return copied_ == count_; });
  }
  // Frame k, once copied, helping with the copy meanwhile.
  const uint8_t* frame(size_t k) {
    while (!ready(k) && copy_one()) {
    }
    std::unique_lock<std::mutex> hold(lock_);
    arrived_.wait(hold, [&] { return ready_[k] != 0; });
    return block_.get() + k * frame_bytes_;
  }
  size_t frame_bytes() const { return frame_bytes_; }
  size_t count() const { return count_; }
  // Once every frame is copied and planned.
  void release() { block_.reset(); }

 private:
  bool ready(size_t k) {
    std::lock_guard<std::mutex> hold(lock_);
    return ready_[k] != 0;
  }
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> block_;
  size_t frame_bytes_ = 0;
  size_t count_ = 0;
  std::vector<const uint8_t*> sources_;
  std::atomic<size_t> taken_{0};
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<uint8_t> ready_;  // per frame, 1 once copied
  size_t copied_ = 0;
};

// One animation over copies of its frames. Part i makes image i (an animation has at most one
// image a frame; parts past the last image find nothing to do). The serial step runs under a
// lock, a frame at a time, in whichever part needs the next plan, so frames are planned while
// the images of earlier ones are made.
struct EncodeJob : binding::AsyncJob {
  std::unique_ptr<gif::AnimationWriter> writer;
  std::shared_ptr<FrameCopies> frames;
  std::vector<double> delays;

  std::mutex planning;  // guards what follows up to images
  size_t next_frame = 0;
  bool planned_all = false;
  gif::Status plan_status;
  std::vector<gif::ImagePlan> plans;

  std::vector<gif::Bytes> images;
  std::vector<gif::Status> status;

  size_t parts() const override { return frames->count(); }

  // Under the lock: the next frame into the serial step, or its end after the last frame.
  void plan_next() {
    if (next_frame < frames->count()) {
      const size_t k = next_frame++;
      plan_status = writer->plan(frames->frame(k), frames->frame_bytes(), delays[k], plans);
      if (!plan_status.ok()) planned_all = true;
      return;
    }
    plan_status = writer->plan_end(plans);
    planned_all = true;
    frames->release();
  }

  void execute(size_t i) override {
    gif::ImagePlan plan;
    bool have = false;
    {
      // While another part plans, copy frames rather than wait.
      while (!planning.try_lock()) {
        if (!frames->copy_one()) {
          planning.lock();
          break;
        }
      }
      std::lock_guard<std::mutex> hold(planning, std::adopt_lock);
      while (plans.size() <= i && !planned_all) plan_next();
      if (plans.size() > i) {
        plan = std::move(plans[i]);
        have = true;
      }
    }
    if (have) status[i] = gif::encode_image(plan, images[i]);
  }

  Result<napi_value> complete(napi_env env) override;
};

// The file's bytes copied into a Buffer made for them, on the pool, so that the main thread
// never copies a whole file: the completion of the images makes the Buffer (nothing sees it
// until it is full) and this job's completion hands it over.
struct FillJob : binding::AsyncJob {
  napi_ref buffer = nullptr;  // deleted by complete(); otherwise freed with the environment
  uint8_t* at = nullptr;
  std::vector<gif::Bytes> pieces;  // what goes before the first image, the images, the trailer

  void execute(size_t) override {
    uint8_t* to = at;
    for (const gif::Bytes& b : pieces) {
      if (!b.empty()) std::memcpy(to, b.data(), b.size());
      to += b.size();
    }
  }
  Result<napi_value> complete(napi_env env) override {
    napi_value v;
    napi_status s = napi_get_reference_value(env, buffer, &v);
    napi_delete_reference(env, buffer);
    buffer = nullptr;
    if (s != napi_ok || v == nullptr) return OpError{s, "Failed to make the file's Buffer"};
    return v;
  }
};

Result<napi_value> EncodeJob::complete(napi_env env) {
  if (!plan_status.ok()) return codec_error(plan_status);
  for (size_t i = 0; i < plans.size(); ++i) {
    if (!status[i].ok()) return codec_error(status[i]);
  }
  auto fill = std::make_unique<FillJob>();
  fill->pieces.reserve(plans.size() + 2);
  // Appending nothing releases what goes before the first image.
  gif::Status s = writer->append(gif::Bytes());
  if (s.ok()) fill->pieces.push_back(writer->take_bytes());
  for (size_t i = 0; s.ok() && i < plans.size(); ++i) fill->pieces.push_back(std::move(images[i]));
  if (s.ok()) s = writer->end();
  if (!s.ok()) return codec_error(s);
  fill->pieces.push_back(writer->take_bytes());
  size_t total = 0;
  for (const gif::Bytes& b : fill->pieces) total += b.size();
  auto out = binding::new_buffer(env, total, &fill->at);
  if (!out.ok()) return out;
  napi_status st = napi_create_reference(env, out.value(), 1, &fill->buffer);
  if (st != napi_ok) return OpError{st, "Failed to make the file's Buffer"};
  // This job's Promise takes on the fill's.
  return binding::run_async(env, std::move(fill), "gifsmith.encode");
}

// encodeAsync(settings, frames, delays): a Promise of what encodeSync returns. The frames are
// copied before this returns.
napi_value js_encode_async(napi_env env, napi_callback_info info) {
  binding::CallWith<3> c(env, info);
  auto settings = settings_arg(c, 0);
  if (!settings.ok()) return c.fail(settings.error());
  auto frames = frames_arg(c, 1, settings.value());
  if (!frames.ok()) return c.fail(frames.error());
  auto job = std::make_unique<EncodeJob>();
  std::shared_ptr<FrameCopies> copies;
  const std::vector<binding::ByteView>& views = frames.value().data;
  try {
    job->writer = std::make_unique<gif::AnimationWriter>(settings.value());
    const size_t count = views.size();
    copies = std::make_shared<FrameCopies>();
    if (!copies->allocate(views)) return c.fail(out_of_memory());
    job->frames = copies;
    job->delays.assign(frames.value().delays, frames.value().delays + count);
    job->plans.reserve(count);
    job->images.resize(count);
    job->status.resize(count);
  } catch (const std::bad_alloc&) {
    return c.fail(out_of_memory());
  }
  auto promise = binding::run_async(env, std::move(job), "gifsmith.encode");
  // Whatever became of the job, its parts may be waiting for frames.
  copies->copy_all();
  return c.finish(std::move(promise));
}

const Export kEncodeSync("encodeSync", js_encode_sync);
const Export kEncodeAsync("encodeAsync", js_encode_async);

// AnimationEncoder: a handle (animation_entry/handles.h) over the encoder state.
struct EncoderState {
  std::unique_ptr<gif::AnimationWriter> writer;  // null once finished or failed
  size_t frame_bytes = 0;
  bool busy = false;  // an addAsync step is on the pool
};
using EncoderHandle = std::shared_ptr<EncoderState>;

constexpr napi_type_tag kEncoderTag = {0x41c7e25b90d3f816ULL, 0xb8305fa1e6c24d97ULL};
constexpr char kEncoderArg[] = "Expected an encoder made by new AnimationEncoder";
constexpr char kEncoderBusy[] =
    "The AnimationEncoder is still adding a frame: await addAsync before the next call";
constexpr char kEncoderDone[] = "The AnimationEncoder is finished";

// The handle's state, ready for a call: not busy.
Result<EncoderHandle> encoder_arg(Call& c, size_t i) {
  auto h = handle_arg<EncoderState>(c, i, kEncoderTag, kEncoderArg);
  if (h.ok() && h.value()->busy) return binding::generic_failure(kEncoderBusy);
  return h;
}

// encoderOpen(settings): a new encoder handle.
napi_value js_encoder_open(napi_env env, napi_callback_info info) {
  binding::CallWith<1> c(env, info);
  auto settings = settings_arg(c, 0);
  if (!settings.ok()) return c.fail(settings.error());
  napi_value handle;
  napi_status s = napi_create_object(env, &handle);
  if (s != napi_ok) return c.fail(OpError{s, "Failed to make an encoder"});
  EncoderHandle* owned = nullptr;
  try {
    auto state = std::make_shared<EncoderState>();
    state->writer = std::make_unique<gif::AnimationWriter>(settings.value());
    state->frame_bytes = size_t{settings.value().width} * settings.value().height * 4;
    owned = new EncoderHandle(std::move(state));
  } catch (const std::bad_alloc&) {
    return c.fail(out_of_memory());
  }
  s = wrap_handle(env, handle, kEncoderTag, owned);
  if (s != napi_ok) return c.fail(OpError{s, "Failed to make an encoder"});
  return handle;
}

gif::Status add_guarded(gif::AnimationWriter& w, const uint8_t* data, size_t size, double delay) {
  try {
    return w.add(data, size, delay);
  } catch (const std::bad_alloc&) {
    return {gif::err::kOutOfMemory};
  }
}

// A failed step ends the encoder: what it wrote so far may lack an image.
Result<EncoderHandle> frame_call(Call& c, binding::ByteView& data, double& delay) {
  auto handle = encoder_arg(c, 0);
  if (!handle.ok()) return handle.error();
  if (!handle.value()->writer) return binding::generic_failure(kEncoderDone);
  auto view = c.bytes(1);
  if (!view.ok()) return view.error();
  auto d = doubles(c.env(), c.arg(2), "one delay");
  if (!d.ok()) return d.error();
  if (d.value().second != 1 || !valid_delay(d.value().first[0]) ||
      view.value().size != handle.value()->frame_bytes) {
    return codec_error({gif::err::kFrameSize});
  }
  data = view.value();
  delay = d.value().first[0];
  return handle;
}

// encoderAdd(handle, data, delay as a one-element Float64Array)
napi_value js_encoder_add(napi_env env, napi_callback_info info) {
  binding::CallWith<3> c(env, info);
  binding::ByteView data;
  double delay = 0;
  auto handle = frame_call(c, data, delay);
  if (!handle.ok()) return c.fail(handle.error());
  EncoderState& state = *handle.value();
  gif::Status s = add_guarded(*state.writer, data.data, data.size, delay);
  if (!s.ok()) {
    state.writer.reset();
    return c.fail(codec_error(s));
  }
  return c.finish(binding::undefined_value(env));
}

struct AddJob : binding::AsyncJob {
  EncoderHandle state;
  gif::Bytes frame;
  double delay = 0;
  gif::Status status;

  void execute(size_t) override {
    status = add_guarded(*state->writer, frame.data(), frame.size(), delay);
  }
  // On the main thread, after complete() or when the run ends without it; also when the
  // frame's copy failed, before the job had a state.
  ~AddJob() override {
    if (state) state->busy = false;
  }
  Result<napi_value> complete(napi_env env) override {
    if (!status.ok()) {
      state->writer.reset();
      return codec_error(status);
    }
    return binding::undefined_value(env);
  }
};

// encoderAddAsync(handle, data, delay): a Promise of undefined; the frame is copied first.
napi_value js_encoder_add_async(napi_env env, napi_callback_info info) {
  binding::CallWith<3> c(env, info);
  binding::ByteView data;
  double delay = 0;
  auto handle = frame_call(c, data, delay);
  if (!handle.ok()) return c.fail(handle.error());
  auto job = std::make_unique<AddJob>();
  try {
    job->frame.assign(data.data, data.data + data.size);
  } catch (const std::bad_alloc&) {
    return c.fail(out_of_memory());
  }
  job->delay = delay;
  job->state = handle.value();
  job->state->busy = true;
  return c.finish(binding::run_async(env, std::move(job), "gifsmith.AnimationEncoder.addAsync"));
}

// encoderTake(handle): the bytes completed since the last take, as a Buffer.
napi_value js_encoder_take(napi_env env, napi_callback_info info) {
  binding::CallWith<1> c(env, info);
  auto handle = encoder_arg(c, 0);
  if (!handle.ok()) return c.fail(handle.error());
  if (!handle.value()->writer) return c.fail(binding::generic_failure(kEncoderDone));
  return c.finish(take_buffer(env, *handle.value()->writer));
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
  if (!s.ok()) return c.fail(codec_error(s));
  return c.finish(take_buffer(env, *writer));
}

const Export kEncoderOpen("encoderOpen", js_encoder_open);
const Export kEncoderAdd("encoderAdd", js_encoder_add);
const Export kEncoderAddAsync("encoderAddAsync", js_encoder_add_async);
const Export kEncoderTake("encoderTake", js_encoder_take);
const Export kEncoderFinish("encoderFinish", js_encoder_finish);

}  // namespace
}  // namespace animation
