// animation_entry/encode_jobs.cc: encodeAsync's job, whose parts make the frames' images in
// parallel while the serial step goes on, joined in order, and addAsync's step.
#include "animation_entry/encode_jobs.h"

#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "animation_entry/arguments.h"
#include "binding/async.h"
#include "binding/errors.h"
#include "binding/frame_copies.h"
#include "binding/scheduler.h"
#include "binding/values.h"
#include "gif/animation/palette_plan.h"

namespace animation {
namespace {

using binding::OpError;
using binding::Result;

// One animation's encode cut into parts. Part 0 is the serial step (what changed, disposal,
// merges, the global table), a frame at a time; each plan it makes releases one more part, which
// makes that image, so images are made while later frames are planned and no part waits. The
// frames are read through frame(k) until the serial step ends.
struct EncodeRun {
  std::unique_ptr<gif::AnimationWriter> writer;
  gif::AnimationSettings settings;
  // The global table: the caller's (given) or one planned over every frame; planned in the
  // serial step when neither is set.
  std::shared_ptr<const gif::ColorTable> given;
  std::shared_ptr<const gif::ColorTable> planned_table;
  bool have_plan = false;

  // Written by part 0 before it releases the part that reads it.
  std::vector<gif::ImagePlan> plans;  // one slot a frame: at most one image a frame
  size_t planned = 0;
  gif::Status plan_status;
  std::vector<gif::Bytes> images;
  std::vector<gif::Status> status;

  // Throws std::bad_alloc.
  void init(const gif::AnimationSettings& s, size_t frames) {
    writer = std::make_unique<gif::AnimationWriter>(s);
    settings = s;
    plans.resize(frames);
    images.resize(frames);
    status.resize(frames);
  }

  // Moves what the serial step made ready into the slots; release(n) makes their parts.
  template <typename Release>
  void take(std::vector<gif::ImagePlan>& ready, Release& release) {
    if (planned + ready.size() > plans.size()) {
      plan_status = {gif::err::kOutOfMemory};  // never: an image a frame at most
      return;
    }
    const size_t n = ready.size();
    for (gif::ImagePlan& p : ready) plans[planned++] = std::move(p);
    ready.clear();
    release(n);
  }

  // Part 0. frame(k) gives frame k's bytes (frame_bytes each), for k below the plans' count.
  template <typename Frame, typename Release>
  void plan_all(Frame frame, size_t frame_bytes, const double* delays, Release release) {
    const size_t count = plans.size();
    std::vector<gif::ImagePlan> ready;
    // The caller's table, or (every frame being known) one planned over all of them, as
    // encodeSync does.
    try {
      if (given) {
        plan_status = writer->use_global_table(given, false);
      } else {
        if (!have_plan) {
          std::vector<const uint8_t*> all;
          for (size_t k = 0; k < count; ++k) all.push_back(frame(k));
          planned_table = gif::plan_palette(all, settings);
        }
        plan_status = writer->use_global_table(planned_table, true);
      }
    } catch (const std::bad_alloc&) {
      plan_status = {gif::err::kOutOfMemory};
    }
    for (size_t k = 0; k < count && plan_status.ok(); ++k) {
      plan_status = writer->plan(frame(k), frame_bytes, delays[k], ready);
      if (plan_status.ok()) take(ready, release);
    }
    if (!plan_status.ok()) return;
    plan_status = writer->plan_end(ready);
    if (plan_status.ok()) take(ready, release);
  }

  // Part i + 1.
  void image(size_t i) { status[i] = gif::encode_image(plans[i], images[i]); }

  // Once every part has run: what goes before the first image, the images, the trailer.
  gif::Status join(std::vector<gif::Bytes>& pieces) {
    if (!plan_status.ok()) return plan_status;
    for (size_t i = 0; i < planned; ++i) {
      if (!status[i].ok()) return status[i];
    }
    pieces.reserve(planned + 2);
    // Appending nothing releases what goes before the first image.
    gif::Status s = writer->append(gif::Bytes());
    if (s.ok()) pieces.push_back(writer->take_bytes());
    for (size_t i = 0; s.ok() && i < planned; ++i) pieces.push_back(std::move(images[i]));
    if (s.ok()) s = writer->end();
    if (s.ok()) pieces.push_back(writer->take_bytes());
    return s;
  }
};

// One animation over copies of its frames.
struct EncodeJob : binding::AsyncJob {
  EncodeRun run;
  binding::FrameCopies frames;
  std::vector<double> delays;

  void execute(size_t part) override {
    if (part > 0) return run.image(part - 1);
    run.plan_all([&](size_t k) { return frames.frame(k); }, frames.frame_bytes(), delays.data(),
                 [&](size_t n) { add_parts(n); });
    frames.release();
  }

  Result<napi_value> complete(napi_env env) override {
    std::vector<gif::Bytes> pieces;
    gif::Status s = run.join(pieces);
    if (!s.ok()) return encode_error(s);
    // This job's Promise takes on the fill's.
    return binding::fill_buffer_async(env, std::move(pieces), "gifsmith.encode");
  }
};

// encode_tries' work over the caller's frames: part t < tries is try t's serial step; each
// image it makes ready is one more part, numbered in the order they were released.
struct TriesWork : binding::Work {
  std::vector<EncodeRun> runs;
  const std::vector<const uint8_t*>* frames = nullptr;
  size_t frame_bytes = 0;
  const double* delays = nullptr;
  std::mutex lock;
  std::vector<std::pair<uint32_t, uint32_t>> images;  // part runs.size() + j: (try, image)
  std::vector<uint32_t> released;                     // per try, its images released so far
  bool alone = false;  // run on the calling thread, each part in turn (run_alone)

  // Every part in order on this thread: for tries so small that waking threads would cost
  // more than they save.
  void run_alone() {
    alone = true;
    for (size_t t = 0; t < runs.size(); ++t) run_part(t);
    for (size_t j = 0; j < images.size(); ++j) run_part(runs.size() + j);
  }

  void run_part(size_t part) override {
    const size_t tries = runs.size();
    if (part >= tries) {
      std::pair<uint32_t, uint32_t> at;
      {
        std::lock_guard<std::mutex> hold(lock);
        at = images[part - tries];
      }
      return image(runs[at.first], at.second);
    }
    EncodeRun& run = runs[part];
    try {
      run.plan_all([&](size_t k) { return (*frames)[k]; }, frame_bytes, delays,
                   [&](size_t n) {
                     {
                       // Each entry is listed before the part that reads it is added.
                       std::lock_guard<std::mutex> hold(lock);
                       for (size_t i = 0; i < n; ++i) images.emplace_back(part, released[part]++);
                     }
                     if (!alone) binding::add_parts(*this, n);
                   });
    } catch (const std::bad_alloc&) {
      run.plan_status = {gif::err::kOutOfMemory};
    }
  }
  static void image(EncodeRun& run, size_t i) {
    try {
      run.image(i);
    } catch (const std::bad_alloc&) {
      run.status[i] = {gif::err::kOutOfMemory};
    }
  }
  void done() override {}
};

// The global table of each number of colours the tries ask, planned over the frames: part i
// plans try first[i]'s.
struct PlanWork : binding::Work {
  std::vector<EncodeRun>* runs = nullptr;
  std::vector<size_t> first;
  std::vector<gif::Status> status;
  const std::vector<const uint8_t*>* frames = nullptr;
  void run_part(size_t i) override {
    EncodeRun& run = (*runs)[first[i]];
    try {
      run.planned_table = gif::plan_palette(*frames, run.settings);
    } catch (const std::bad_alloc&) {
      status[i] = {gif::err::kOutOfMemory};
    }
  }
  void done() override {}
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
    const size_t count = frames.size();
    job->run.init(settings, count);
    job->run.given = std::move(palette);
    if (!job->frames.copy(frames)) return encode_error({gif::err::kOutOfMemory});
    job->delays.assign(delays, delays + count);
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

gif::Status encode_tries(const std::vector<gif::AnimationSettings>& tries,
                         const std::vector<const uint8_t*>& frames, size_t frame_bytes,
                         const double* delays, const uint8_t* palette, size_t palette_len,
                         std::vector<std::vector<gif::Bytes>>& out) {
  try {
    // Below this many pixels over all tries, the calling thread makes them alone.
    constexpr size_t kSmallTries = size_t{1} << 18;
    const bool small = frames.size() * (frame_bytes / 4) * tries.size() < kSmallTries;
    TriesWork work;
    work.runs.resize(tries.size());
    work.released.assign(tries.size(), 0);
    work.images.reserve(tries.size() * frames.size());
    work.frames = &frames;
    work.frame_bytes = frame_bytes;
    work.delays = delays;
    for (size_t t = 0; t < tries.size(); ++t) {
      work.runs[t].init(tries[t], frames.size());
      if (palette) work.runs[t].given = gif::given_palette(palette, palette_len, tries[t]);
    }
    // The planned table depends on the frames and the number of colours alone: planned once
    // for each number of colours, in parallel, and shared by the tries that ask for it.
    if (!palette) {
      PlanWork plan;
      plan.runs = &work.runs;
      plan.frames = &frames;
      std::vector<size_t> source(tries.size());
      for (size_t t = 0; t < tries.size(); ++t) {
        size_t j = 0;
        while (j < plan.first.size() && tries[plan.first[j]].colors != tries[t].colors) ++j;
        if (j == plan.first.size()) plan.first.push_back(t);
        source[t] = plan.first[j];
      }
      plan.status.resize(plan.first.size());
      if (small) {
        for (size_t i = 0; i < plan.first.size(); ++i) plan.run_part(i);
      } else {
        binding::run_and_wait(plan, plan.first.size());
      }
      for (const gif::Status& s : plan.status) {
        if (!s.ok()) return s;
      }
      for (size_t t = 0; t < tries.size(); ++t) {
        work.runs[t].planned_table = work.runs[source[t]].planned_table;
        work.runs[t].have_plan = true;
      }
    }
    if (small) {
      work.run_alone();
    } else {
      binding::run_and_wait(work, tries.size());
    }
    out.assign(tries.size(), {});
    for (size_t t = 0; t < tries.size(); ++t) {
      gif::Status s = work.runs[t].join(out[t]);
      if (!s.ok()) return s;
    }
  } catch (const std::bad_alloc&) {
    return {gif::err::kOutOfMemory};
  }
  return {};
}

}  // namespace animation
