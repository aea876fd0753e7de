// binding/async.cc: one napi_async_work per part of a job, counted down on the main thread.
#include "binding/async.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "binding/errors.h"
#include "binding/values.h"

namespace binding {
namespace {

constexpr char kOutOfMemory[] = "out of memory";

struct Run;

struct Part {
  Run* run;
  size_t index;
  napi_async_work work = nullptr;
};

struct Run {
  std::unique_ptr<AsyncJob> job;
  napi_deferred deferred = nullptr;
  std::vector<Part> parts;
  size_t pending = 0;  // parts whose complete callback has not run; main thread only
  // Set by pool threads; read on the main thread after every part completed.
  std::atomic<int> failure{0};  // 0 none, 1 out of memory, 2 other exception
  bool cancelled = false;
};

struct FillJob : AsyncJob {
  napi_ref buffer = nullptr;  // deleted by complete(); otherwise freed with the environment
  uint8_t* at = nullptr;
  std::vector<std::vector<uint8_t>> pieces;

  void execute(size_t) override {
    uint8_t* to = at;
    for (const std::vector<uint8_t>& b : pieces) {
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

void execute_part(napi_env, void* data) {
  auto* part = static_cast<Part*>(data);
  try {
    part->run->job->execute(part->index);
  } catch (const std::bad_alloc&) {
    part->run->failure.store(1);
  } catch (...) {
    part->run->failure.store(2);
  }
}

void reject(napi_env env, napi_deferred deferred, OpError error) {
  Result<napi_value> value = error_value(env, std::move(error));
  if (value.ok()) napi_reject_deferred(env, deferred, value.value());
}

void settle(napi_env env, Run& run) {
  if (run.cancelled) return reject(env, run.deferred, OpError{napi_cancelled, "Cancelled"});
  const int failure = run.failure.load();
  if (failure == 1) return reject(env, run.deferred, generic_failure(kOutOfMemory));
  if (failure == 2) return reject(env, run.deferred, generic_failure("asynchronous work failed"));
  Result<napi_value> result = generic_failure(kOutOfMemory);
  try {
    result = run.job->complete(env);
  } catch (const std::bad_alloc&) {
    result = generic_failure(kOutOfMemory);
  }
  if (!result.ok()) return reject(env, run.deferred, std::move(result.error()));
  if (napi_resolve_deferred(env, run.deferred, result.value()) != napi_ok) {
    reject(env, run.deferred, generic_failure("Failed to resolve a Promise"));
  }
}

void complete_part(napi_env env, napi_status status, void* data) {
  auto* part = static_cast<Part*>(data);
  Run* run = part->run;
  napi_delete_async_work(env, part->work);
  if (status != napi_ok) run->cancelled = true;
  if (--run->pending > 0) return;
  // During an environment's teardown these calls fail quietly; the job is freed either way.
  napi_handle_scope scope;
  const bool scoped = napi_open_handle_scope(env, &scope) == napi_ok;
  settle(env, *run);
  if (scoped) napi_close_handle_scope(env, scope);
  delete run;
}

}  // namespace

Result<napi_value> error_value(napi_env env, OpError error) {
  throw_error(env, std::move(error));
  napi_value exception;
  napi_status s = napi_get_and_clear_last_exception(env, &exception);
  if (s != napi_ok) return OpError{s, "Failed to make an Error"};
  return exception;
}

Result<napi_value> run_async(napi_env env, std::unique_ptr<AsyncJob> job, const char* name) {
  const size_t count = job->parts() ? job->parts() : 1;
  auto run = std::make_unique<Run>();
  run->job = std::move(job);
  run->parts.resize(count);
  napi_value promise, resource_name;
  napi_status s = napi_create_promise(env, &run->deferred, &promise);
  if (s != napi_ok) return OpError{s, "Failed to create a Promise"};
  s = napi_create_string_utf8(env, name, NAPI_AUTO_LENGTH, &resource_name);
  for (size_t i = 0; s == napi_ok && i < count; ++i) {
    Part& p = run->parts[i];
    p.run = run.get();
    p.index = i;
    s = napi_create_async_work(env, nullptr, resource_name, execute_part, complete_part, &p,
                               &p.work);
  }
  if (s != napi_ok) {
    // Nothing was queued yet: undo the works made so far and settle the Promise here.
    for (Part& p : run->parts) {
      if (p.work) napi_delete_async_work(env, p.work);
    }
    reject(env, run->deferred, OpError{s, "Failed to create asynchronous work"});
    return promise;
  }
  run->pending = count;
  Run* owned = run.release();
  for (size_t i = 0; i < count; ++i) {
    s = napi_queue_async_work(env, owned->parts[i].work);
    if (s != napi_ok) {
      // Counted as cancelled: the parts already queued complete as usual, and the last one
      // to complete settles and frees the run.
      owned->cancelled = true;
      for (size_t j = i; j < count; ++j) napi_delete_async_work(env, owned->parts[j].work);
      owned->pending -= count - i;
      if (owned->pending == 0) {
        reject(env, owned->deferred, OpError{s, "Failed to queue asynchronous work"});
        delete owned;
      }
      break;
    }
  }
  return promise;
}

Result<napi_value> fill_buffer_async(napi_env env, std::vector<std::vector<uint8_t>> pieces,
                                     const char* name) {
  auto fill = std::make_unique<FillJob>();
  fill->pieces = std::move(pieces);
  size_t total = 0;
  for (const std::vector<uint8_t>& b : fill->pieces) total += b.size();
  auto out = new_buffer(env, total, &fill->at);
  if (!out.ok()) return out;
  napi_status st = napi_create_reference(env, out.value(), 1, &fill->buffer);
  if (st != napi_ok) return OpError{st, "Failed to make the file's Buffer"};
  return run_async(env, std::move(fill), name);
}

}  // namespace binding
