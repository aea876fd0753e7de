// animation_entry/encode_jobs.cc: encodeAsync's job, whose parts make the frames' images in
// parallel while the serial step goes on, joined in order, and addAsync's step.
#include "animation_entry/encode_jobs.h"

#include <new>
#include <string>
#include <utility>

#include "animation_entry/arguments.h"
#include "binding/async.h"
#include "binding/errors.h"
#include "binding/frame_copies.h"
#include "binding/values.h"
#include "gif/animation/palette_plan.h"

namespace animation {
namespace {

using binding::OpError;
using binding::Result;

// One animation over copies of its frames. Part 0 is the serial step (what changed, disposal,
// merges, the global table), a frame at a time; each plan it makes releases one more part, which
// makes that image, so images are made while later frames are planned and no part waits.
struct EncodeJob : binding::AsyncJob {
  std::unique_ptr<gif::AnimationWriter> writer;
  gif::AnimationSettings writer_settings;
  std::shared_ptr<const gif::ColorTable> palette;  // the caller's, or null
  binding::FrameCopies frames;
  std::vector<double> delays;

  // Written by part 0 before it releases the part that reads it.
  std::vector<gif::ImagePlan> plans;  // one slot a frame: at most one image a frame
  size_t planned = 0;
  gif::Status plan_status;

  std::vector<gif::Bytes> images;
  std::vector<gif::Status> status;

  // Moves what the serial step made ready into the slots and releases their parts.
  void release(std::vector<gif::ImagePlan>& ready) {
    if (planned + ready.size() > plans.size()) {
      plan_status = {gif::err::kOutOfMemory};  // never: an image a frame at most
      return;
    }
    const size_t n = ready.size();
    for (gif::ImagePlan& p : ready) plans[planned++] = std::move(p);
    ready.clear();
    add_parts(n);
  }

  void plan_all() {
    std::vector<gif::ImagePlan> ready;
    // The caller's table, or (every frame being known) one planned over all of them, as
    // encodeSync does.
    try {
      if (palette) {
        plan_status = writer->use_global_table(palette, false);
      } else {
        std::vector<const uint8_t*> all;
        for (size_t k = 0; k < frames.count(); ++k) all.push_back(frames.frame(k));
        plan_status = writer->use_global_table(gif::plan_palette(all, writer_settings), true);
      }
    } catch (const std::bad_alloc&) {
      plan_status = {gif::err::kOutOfMemory};
    }
    for (size_t k = 0; k < frames.count() && plan_status.ok(); ++k) {
      plan_status = writer->plan(frames.frame(k), frames.frame_bytes(), delays[k], ready);
      if (plan_status.ok()) release(ready);
    }
    frames.release();
    if (!plan_status.ok()) return;
    plan_status = writer->plan_end(ready);
    if (plan_status.ok()) release(ready);
  }

  void execute(size_t part) override {
    if (part == 0) return plan_all();
    status[part - 1] = gif::encode_image(plans[part - 1], images[part - 1]);
  }

  Result<napi_value> complete(napi_env env) override {
    if (!plan_status.ok()) return encode_error(plan_status);
    for (size_t i = 0; i < planned; ++i) {
      if (!status[i].ok()) return encode_error(status[i]);
    }
    std::vector<gif::Bytes> pieces;  // what goes before the first image, the images, the trailer
    pieces.reserve(planned + 2);
    // Appending nothing releases what goes before the first image.
    gif::Status s = writer->append(gif::Bytes());
    if (s.ok()) pieces.push_back(writer->take_bytes());
    for (size_t i = 0; s.ok() && i < planned; ++i) pieces.push_back(std::move(images[i]));
    if (s.ok()) s = writer->end();
    if (!s.ok()) return encode_error(s);
    pieces.push_back(writer->take_bytes());
    // This job's Promise takes on the fill's.
    return binding::fill_buffer_async(env, std::move(pieces), "gifsmith.encode");
  }
};

// One image of an AnimationEncoder, made from its plan, then appended with those after it
// that were made ahead of their turn.
struct ImageJob : binding::AsyncJob {
  EncoderHandle state;
  gif::ImagePlan plan;
  uint64_t number = 0;
  gif::Status status;

  void execute(size_t) override {
    gif::Bytes image;
    try {
      status = gif::encode_image(plan, image);
    } catch (const std::bad_alloc&) {
      status = {gif::err::kOutOfMemory};
    }
    plan = gif::ImagePlan();
    if (!status.ok()) return;
    std::lock_guard<std::mutex> hold(state->lock);
    if (!state->writer) return;  // ended by another step's failure
    try {
      state->made.emplace(number, std::move(image));
      while (!state->made.empty() && state->made.begin()->first == state->next_append) {
        status = state->writer->append(state->made.begin()->second);
        state->made.erase(state->made.begin());
        ++state->next_append;
        if (!status.ok()) return;
      }
    } catch (const std::bad_alloc&) {
      status = {gif::err::kOutOfMemory};
    }
  }
  // On the main thread, after complete() or when the run ends without it.
  ~ImageJob() override {
    if (state) --state->images_pending;
  }
  Result<napi_value> complete(napi_env env) override {
    if (!status.ok()) {
      std::lock_guard<std::mutex> hold(state->lock);
      state->writer.reset();
      return encode_error(status);
    }
    return binding::undefined_value(env);
  }
};

struct AddJob : binding::AsyncJob {
  EncoderHandle state;
  gif::Bytes frame;
  double delay = 0;
  gif::Status status;
  std::vector<gif::ImagePlan> ready;
  uint64_t first = 0;  // the number of the first plan in `ready`

  void execute(size_t) override {
    std::lock_guard<std::mutex> hold(state->lock);
    if (!state->writer) {
      status = {gif::err::kFinished};
      return;
    }
    try {
      status = state->writer->plan(frame.data(), frame.size(), delay, ready);
    } catch (const std::bad_alloc&) {
      status = {gif::err::kOutOfMemory};
    }
    first = state->next_plan;
    state->next_plan += ready.size();
    gif::Bytes().swap(frame);
  }
  // On the main thread, after complete() or when the run ends without it; also when the
  // frame's copy failed, before the job had a state.
  ~AddJob() override {
    if (state) state->busy = false;
  }
  Result<napi_value> complete(napi_env env) override {
    if (!status.ok()) {
      std::lock_guard<std::mutex> hold(state->lock);
      state->writer.reset();
      return encode_error(status);
    }
    napi_value images;
    napi_status s = napi_create_array_with_length(env, ready.size(), &images);
    if (s != napi_ok) return OpError{s, "Failed to create napi Array"};
    for (size_t i = 0; i < ready.size(); ++i) {
      auto job = std::make_unique<ImageJob>();
      job->plan = std::move(ready[i]);
      job->number = first + i;
      job->state = state;
      ++state->images_pending;
      auto promise = binding::run_async(env, std::move(job), "gifsmith.AnimationEncoder.image");
      if (!promise.ok()) return promise.error();
      s = napi_set_element(env, images, static_cast<uint32_t>(i), promise.value());
      if (s != napi_ok) return OpError{s, "Failed to set an element"};
    }
    return images;
  }
};

}  // namespace

OpError encode_error(gif::Status s) { return codec_failure(kEncodePrefix, s); }

gif::Status add_guarded(gif::AnimationWriter& w, const uint8_t* data, size_t size, double delay) {
  try {
    return w.add(data, size, delay);
  } catch (const std::bad_alloc&) {
    return {gif::err::kOutOfMemory};
  }
}

Result<napi_value> encode_async(napi_env env, const gif::AnimationSettings& settings,
                                const std::vector<binding::ByteView>& frames, const double* delays,
                                std::shared_ptr<const gif::ColorTable> palette) {
  auto job = std::make_unique<EncodeJob>();
  try {
    job->writer = std::make_unique<gif::AnimationWriter>(settings);
    job->writer_settings = settings;
    job->palette = std::move(palette);
    const size_t count = frames.size();
    if (!job->frames.copy(frames)) return encode_error({gif::err::kOutOfMemory});
    job->delays.assign(delays, delays + count);
    job->plans.resize(count);
    job->images.resize(count);
    job->status.resize(count);
  } catch (const std::bad_alloc&) {
    return encode_error({gif::err::kOutOfMemory});
  }
  return binding::run_async(env, std::move(job), "gifsmith.encode");
}

Result<napi_value> add_async(napi_env env, EncoderHandle state, binding::ByteView frame,
                             double delay) {
  auto job = std::make_unique<AddJob>();
  try {
    job->frame.assign(frame.data, frame.data + frame.size);
  } catch (const std::bad_alloc&) {
    return encode_error({gif::err::kOutOfMemory});
  }
  job->delay = delay;
  job->state = std::move(state);
  job->state->busy = true;
  return binding::run_async(env, std::move(job), "gifsmith.AnimationEncoder.addAsync");
}

}  // namespace animation
