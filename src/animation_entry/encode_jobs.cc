// animation_entry/encode_jobs.cc: encodeAsync's job, whose parts make the frames' images in
// parallel and join them in order, and addAsync's step.
#include "animation_entry/encode_jobs.h"

#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "animation_entry/arguments.h"
#include "binding/async.h"
#include "binding/errors.h"
#include "binding/frame_copies.h"
#include "binding/values.h"

namespace animation {
namespace {

using binding::OpError;
using binding::Result;

// One animation over copies of its frames. Part i makes image i (an animation has at most one
// image a frame; parts past the last image find nothing to do). The serial step runs under a
// lock, a frame at a time, in whichever part needs the next plan, so frames are planned while
// the images of earlier ones are made.
struct EncodeJob : binding::AsyncJob {
  std::unique_ptr<gif::AnimationWriter> writer;
  std::shared_ptr<binding::FrameCopies> frames;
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

  Result<napi_value> complete(napi_env env) override {
    if (!plan_status.ok()) return encode_error(plan_status);
    for (size_t i = 0; i < plans.size(); ++i) {
      if (!status[i].ok()) return encode_error(status[i]);
    }
    std::vector<gif::Bytes> pieces;  // what goes before the first image, the images, the trailer
    pieces.reserve(plans.size() + 2);
    // Appending nothing releases what goes before the first image.
    gif::Status s = writer->append(gif::Bytes());
    if (s.ok()) pieces.push_back(writer->take_bytes());
    for (size_t i = 0; s.ok() && i < plans.size(); ++i) pieces.push_back(std::move(images[i]));
    if (s.ok()) s = writer->end();
    if (!s.ok()) return encode_error(s);
    pieces.push_back(writer->take_bytes());
    // This job's Promise takes on the fill's.
    return binding::fill_buffer_async(env, std::move(pieces), "gifsmith.encode");
  }
};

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
      return encode_error(status);
    }
    return binding::undefined_value(env);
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
                                const std::vector<binding::ByteView>& frames,
                                const double* delays) {
  auto job = std::make_unique<EncodeJob>();
  std::shared_ptr<binding::FrameCopies> copies;
  try {
    job->writer = std::make_unique<gif::AnimationWriter>(settings);
    const size_t count = frames.size();
    copies = std::make_shared<binding::FrameCopies>();
    if (!copies->allocate(frames)) return encode_error({gif::err::kOutOfMemory});
    job->frames = copies;
    job->delays.assign(delays, delays + count);
    job->plans.reserve(count);
    job->images.resize(count);
    job->status.resize(count);
  } catch (const std::bad_alloc&) {
    return encode_error({gif::err::kOutOfMemory});
  }
  auto promise = binding::run_async(env, std::move(job), "gifsmith.encode");
  // Whatever became of the job, its parts may be waiting for frames.
  copies->copy_all();
  return promise;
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
