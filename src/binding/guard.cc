// binding/guard.cc: the callback guard: which exceptions become which Error.
#include "binding/guard.h"

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

#include "binding/errors.h"
#include "gif/status.h"

namespace binding {

namespace {

// Memory is what just ran out: when even the message cannot be built, the bare text goes.
void throw_out_of_memory(napi_env env, const char* prefix) {
  try {
    std::string message =
        prefix ? std::string(prefix) + gif::err::kOutOfMemory : std::string(gif::err::kOutOfMemory);
    throw_error(env, generic_failure(std::move(message)));
  } catch (...) {
    bool pending = false;
    if (napi_is_exception_pending(env, &pending) == napi_ok && pending) return;
    napi_throw_error(env, "GenericFailure", gif::err::kOutOfMemory);
  }
}

}  // namespace

napi_value run_guarded(napi_env env, napi_callback_info info, napi_callback cb,
                       const char* oom_prefix) {
  try {
    return cb(env, info);
  } catch (const std::bad_alloc&) {
    throw_out_of_memory(env, oom_prefix);
  } catch (const std::length_error&) {
    // A container asked for more than it can ever hold: an allocation that cannot succeed.
    throw_out_of_memory(env, oom_prefix);
  } catch (const std::exception& e) {
    try {
      throw_error(env, generic_failure(std::string(oom_prefix ? oom_prefix : "") + e.what()));
    } catch (...) {
      throw_out_of_memory(env, nullptr);
    }
  } catch (...) {
    bool pending = false;
    if (napi_is_exception_pending(env, &pending) != napi_ok || !pending) {
      napi_throw_error(env, "GenericFailure", "unexpected internal error");
    }
  }
  return nullptr;
}

void check_engine_allocation(size_t bytes) {
  if (bytes < (size_t{1} << 20)) return;
  // The engine's allocator takes the same address space: what malloc finds now, it finds.
  void* probe = std::malloc(bytes);
  if (!probe) throw std::bad_alloc();
  std::free(probe);
}

}  // namespace binding
