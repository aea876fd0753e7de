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
