// binding/async.h: running a job on the scheduler's threads (binding/scheduler.h) behind a
// Promise, settled on the main thread of the environment that queued it.
//
// A job owns copies of everything it reads, made on the main thread before it is queued, and
// everything it produces; nothing JavaScript can see changes until it completes. Its parts
// run on scheduler threads (several parts may run at once, each on its own part of the job);
// complete() then runs once, on the main thread, and is the only step that makes JavaScript
// values. The Promise resolves with complete()'s value or rejects with exactly the Error that
// binding::throw_error would throw for its error, so a sync twin that throws the same OpError
// behaves the same.
//
//   struct DecodeJob : binding::AsyncJob {
//     gif::Bytes file;                           // copied by the caller
//     void execute(size_t) override { ... }      // codec work only, no napi_* call
//     binding::Result<napi_value> complete(napi_env env) override { ... }
//   };
//   return c.finish(binding::run_async(env, std::move(job), "gifsmith.decode"));
//
// A job made of independent pieces (frames compressed in parallel, say) returns their number
// from parts(); execute(i) fills slot i of the job and complete() joins the slots in order.
// No part may wait for another: a serial step that makes later parts possible runs as a part
// of its own and releases them with add_parts() as it goes.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "binding/result.h"
#include "binding/scheduler.h"

namespace binding {

class AsyncJob {
 public:
  virtual ~AsyncJob() = default;
  // Fixed before queueing; at least 1.
  virtual size_t parts() const { return 1; }
  // Pool thread. Must not call Node-API; C++ exceptions are caught and end the job with an
  // out-of-memory error (std::bad_alloc) or a generic one.
  virtual void execute(size_t part) = 0;
  // Main thread, once every part has run.
  virtual Result<napi_value> complete(napi_env env) = 0;

 protected:
  // From a running part: `more` parts more, numbered after those added before.
  void add_parts(size_t more) { binding::add_parts(*run_, more); }

 private:
  friend Result<napi_value> run_async(napi_env, std::unique_ptr<AsyncJob>, const char*);
  Work* run_ = nullptr;
};

// The Error value that throw_error would throw for `error`, for a Promise to reject with or a
// result to carry.
Result<napi_value> error_value(napi_env env, OpError error);

// Queues every part of `job` and returns its Promise. Every Promise is settled: with the
// job's result, or rejected when a part threw. While jobs are in flight the environment's
// event loop stays alive. When the environment is torn down with parts in flight (a worker
// that exits), they finish and the job is freed without touching JavaScript. `name` says
// what the job is ("gifsmith.decode"), in the error when it cannot be queued.
Result<napi_value> run_async(napi_env env, std::unique_ptr<AsyncJob> job, const char* name);

// The second link of a job chain: a Promise of one new Buffer holding `pieces` end to end.
// The Buffer is made here, on the main thread, and filled on the pool, so the main thread never
// copies a whole file; nothing sees it until it is full. A job's complete() returns this to hand
// its Promise over.
Result<napi_value> fill_buffer_async(napi_env env, std::vector<std::vector<uint8_t>> pieces,
                                     const char* name);

}  // namespace binding
