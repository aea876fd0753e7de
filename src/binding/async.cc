// binding/async.cc: a job as scheduler work, and each environment's way back to its main
// thread: one thread-safe function per environment, through which finished jobs are settled.
#include "binding/async.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "binding/errors.h"
#include "binding/values.h"

namespace binding {
namespace {

constexpr char kOutOfMemory[] = "out of memory";

// An environment's way back: its thread-safe function, while the environment lives. A part may
// write into memory of the environment's (a Buffer made for it), so the environment's teardown
// waits for the parts running, and parts not started by then are skipped.
struct Hub {
  std::mutex lock;  // guards alive, running and the calls through tsfn
  std::condition_variable stopped;
  bool alive = true;
  size_t running = 0;  // parts of this environment's jobs running now
  napi_threadsafe_function tsfn = nullptr;
  size_t pending = 0;  // jobs queued and not settled; main thread only
};

std::mutex& hubs_lock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::unordered_map<napi_env, std::shared_ptr<Hub>>& hubs() {
  static auto* m = new std::unordered_map<napi_env, std::shared_ptr<Hub>>;
  return *m;
}

struct Run : Work {
  std::unique_ptr<AsyncJob> job;
  napi_deferred deferred = nullptr;
  std::shared_ptr<Hub> hub;
  // Set by scheduler threads; read on the main thread once every part has run.
  std::atomic<int> failure{0};  // 0 none, 1 out of memory, 2 other exception

  void run_part(size_t part) override {
    {
      std::lock_guard<std::mutex> hold(hub->lock);
      if (!hub->alive) return;  // the environment is gone: nothing will read the result
      ++hub->running;
    }
    try {
      job->execute(part);
    } catch (const std::bad_alloc&) {
      failure.store(1);
    } catch (...) {
      failure.store(2);
    }
    std::lock_guard<std::mutex> hold(hub->lock);
    if (--hub->running == 0 && !hub->alive) hub->stopped.notify_all();
  }
  // Back to the main thread; when the environment is gone, freed here.
  void done() override {
    {
      std::lock_guard<std::mutex> hold(hub->lock);
      if (hub->alive &&
          napi_call_threadsafe_function(hub->tsfn, this, napi_tsfn_nonblocking) == napi_ok) {
        return;
      }
    }
    delete this;
  }
};

void reject(napi_env env, napi_deferred deferred, OpError error) {
  Result<napi_value> value = error_value(env, std::move(error));
  if (value.ok()) napi_reject_deferred(env, deferred, value.value());
}

void settle(napi_env env, Run& run) {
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

// The main thread, for each finished run; env is null when the environment is being torn down.
void call_js(napi_env env, napi_value, void*, void* data) {
  auto* run = static_cast<Run*>(data);
  if (env) {
    Hub& hub = *run->hub;
    if (--hub.pending == 0) napi_unref_threadsafe_function(env, hub.tsfn);
    napi_handle_scope scope;
    const bool scoped = napi_open_handle_scope(env, &scope) == napi_ok;
    settle(env, *run);
    if (scoped) napi_close_handle_scope(env, scope);
  }
  delete run;
}

// The environment's teardown, before its memory goes: no part starts any more, and those
// running end first.
void hub_teardown(void* data) {
  auto* held = static_cast<std::shared_ptr<Hub>*>(data);
  Hub& hub = **held;
  {
    std::unique_lock<std::mutex> hold(hub.lock);
    hub.alive = false;
    hub.stopped.wait(hold, [&] { return hub.running == 0; });
  }
  delete held;
}

// The thread-safe function's end: nothing goes through it any more.
void hub_finalize(napi_env env, void* data, void*) {
  auto* hub = static_cast<Hub*>(data);
  {
    std::lock_guard<std::mutex> hold(hub->lock);
    hub->alive = false;
  }
  std::lock_guard<std::mutex> hold(hubs_lock());
  auto it = hubs().find(env);
  if (it != hubs().end() && it->second.get() == hub) hubs().erase(it);
}

Result<std::shared_ptr<Hub>> hub_of(napi_env env) {
  {
    std::lock_guard<std::mutex> hold(hubs_lock());
    auto it = hubs().find(env);
    if (it != hubs().end()) return it->second;
  }
  auto hub = std::make_shared<Hub>();
  napi_value name;
  napi_status s = napi_create_string_utf8(env, "gifsmith", NAPI_AUTO_LENGTH, &name);
  if (s == napi_ok) {
    s = napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1, hub.get(), hub_finalize,
                                        nullptr, call_js, &hub->tsfn);
  }
  if (s != napi_ok) return OpError{s, "Failed to create asynchronous work"};
  // Holds the event loop only while jobs are pending.
  napi_unref_threadsafe_function(env, hub->tsfn);
  auto* held = new std::shared_ptr<Hub>(hub);
  s = napi_add_env_cleanup_hook(env, hub_teardown, held);
  if (s != napi_ok) {
    delete held;
    return OpError{s, "Failed to create asynchronous work"};
  }
  std::lock_guard<std::mutex> hold(hubs_lock());
  hubs()[env] = hub;
  return hub;
}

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
  auto hub = hub_of(env);
  if (!hub.ok()) return OpError{hub.error().status, hub.error().message + " for " + name};
  auto run = std::make_unique<Run>();
  run->job = std::move(job);
  run->job->run_ = run.get();
  run->hub = std::move(hub.value());
  napi_value promise;
  napi_status s = napi_create_promise(env, &run->deferred, &promise);
  if (s != napi_ok) return OpError{s, "Failed to create a Promise"};
  if (run->hub->pending++ == 0) napi_ref_threadsafe_function(env, run->hub->tsfn);
  submit(*run.release(), count);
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
