// binding/guard.cc: the callback guard: which exceptions become which Error.
#include "binding/guard.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <tuple>

#include "base/status.h"
#include "binding/errors.h"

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

namespace {

// What a guarded registration calls: the callbacks of one function or property, and its prefix.
struct Guard {
  napi_callback method;
  napi_callback getter;
  napi_callback setter;
  const char* oom_prefix;
};

const Guard* guard_for(napi_callback method, napi_callback getter, napi_callback setter,
                       const char* oom_prefix) {
  static std::mutex m;
  static std::map<std::tuple<napi_callback, napi_callback, napi_callback, const char*>, Guard>
      guards;
  std::lock_guard<std::mutex> lock(m);
  const auto key = std::make_tuple(method, getter, setter, oom_prefix);
  auto it = guards.find(key);
  if (it == guards.end()) it = guards.emplace(key, Guard{method, getter, setter, oom_prefix}).first;
  return &it->second;
}

// Each registered callback finds its Guard in the callback data.
template <napi_callback Guard::*kWhich>
napi_value trampoline(napi_env env, napi_callback_info info) {
  void* data = nullptr;
  if (napi_get_cb_info(env, info, nullptr, nullptr, nullptr, &data) != napi_ok || !data) {
    napi_throw_error(env, "GenericFailure", "Failed to initialize napi function call.");
    return nullptr;
  }
  const Guard* g = static_cast<const Guard*>(data);
  return run_guarded(env, info, g->*kWhich, g->oom_prefix);
}

}  // namespace

namespace detail {
void* guard_data(napi_callback method, napi_callback getter, napi_callback setter,
                 const char* oom_prefix) {
  return const_cast<Guard*>(guard_for(method, getter, setter, oom_prefix));
}
napi_value guarded_method(napi_env env, napi_callback_info info) {
  return trampoline<&Guard::method>(env, info);
}
}  // namespace detail

napi_status create_guarded_function(napi_env env, const char* name, napi_callback cb,
                                    const char* oom_prefix, napi_value* result) {
  return napi_create_function(env, name, NAPI_AUTO_LENGTH, trampoline<&Guard::method>,
                              detail::guard_data(cb, nullptr, nullptr, oom_prefix), result);
}

napi_property_descriptor guarded_descriptor(const char* name, napi_callback method,
                                            napi_callback getter, napi_callback setter,
                                            napi_property_attributes attributes,
                                            const char* oom_prefix) {
  return {name,
          nullptr,
          method ? trampoline<&Guard::method> : nullptr,
          getter ? trampoline<&Guard::getter> : nullptr,
          setter ? trampoline<&Guard::setter> : nullptr,
          nullptr,
          attributes,
          detail::guard_data(method, getter, setter, oom_prefix)};
}

void check_engine_allocation(size_t bytes) {
  // Buffers are made on the thread of their environment: each counts its own.
  thread_local size_t unprobed = 0;
  if (bytes < kProbeFrom) {
    unprobed += bytes;
    if (unprobed < kProbeFrom) return;
    bytes = unprobed;
  }
  unprobed = 0;
  // The engine's allocator takes the same address space: what malloc finds now with room to
  // spare, it finds.
  if (bytes > SIZE_MAX - kEngineSlack) throw std::bad_alloc();
  void* probe = std::malloc(bytes + kEngineSlack);
  if (!probe) throw std::bad_alloc();
  std::free(probe);
}

}  // namespace binding
