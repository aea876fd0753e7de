// binding/guard.h: the guard every Node-API callback of the addon runs under. The codec
// reports running out of memory as a status (base/status.h); what the binding allocates
// itself (argument copies, result values, records) throws std::bad_alloc, and the guard is
// where that stops: it becomes a thrown Error with code GenericFailure and the message
// "out of memory", behind the operation's prefix where it has one. Operations allocate
// before they change an object, so every object keeps its state.
#pragma once

#include <node_api.h>

#include <cstddef>

namespace binding {

// Runs cb(env, info); a C++ exception escaping it is thrown into JavaScript instead (unless
// a JavaScript exception is already pending: the first one wins) and the call returns no
// value. oom_prefix may be null.
napi_value run_guarded(napi_env env, napi_callback_info info, napi_callback cb,
                       const char* oom_prefix);

// Cb as a guarded napi_callback, chosen when compiling: `binding::guarded<js_decode>` or,
// with a prefix declared as `constexpr char kPrefix[] = "Failed to ...: ";`,
// `binding::guarded<js_decode, kPrefix>`. Leaves the callback data to Cb.
template <napi_callback Cb, const char* kOomPrefix = nullptr>
napi_value guarded(napi_env env, napi_callback_info info) {
  return run_guarded(env, info, Cb, kOomPrefix);
}

// The same for callbacks known only when running (a module entry's table): a function value,
// or a property descriptor whose method, getter and setter run under the guard. The guard
// takes the callback data (napi_get_cb_info's data is not the callback's), and keeps what it
// needs for the process's life, once per distinct callback. The registry of the main addon
// registers everything through these.
napi_status create_guarded_function(napi_env env, const char* name, napi_callback cb,
                                    const char* oom_prefix, napi_value* result);
napi_property_descriptor guarded_descriptor(const char* name, napi_callback method,
                                            napi_callback getter, napi_callback setter,
                                            napi_property_attributes attributes,
                                            const char* oom_prefix);

namespace detail {
// The data and callback of a guarded method, for napi_define_class's constructor slot.
void* guard_data(napi_callback method, napi_callback getter, napi_callback setter,
                 const char* oom_prefix);
napi_value guarded_method(napi_env env, napi_callback_info info);
}  // namespace detail

// Throws std::bad_alloc when `bytes` cannot be allocated now, with kEngineSlack to spare. The
// engine ends the process when it cannot back a Buffer made through Node-API, where everything
// else fails with std::bad_alloc; so every Buffer the addon makes checks its size here first,
// and a call that makes several checks their sum before it makes any. Making a Buffer may take
// more than its bytes: the engine may collect first, and a collector thread's first allocation
// reserves a malloc arena of its own (64 MiB of address space); with less to spare than that,
// a probe that passed still saw the engine fail. Small Buffers are tried together, once
// kProbeFrom bytes of them have been made since the last try, so that many small ones cost
// one probe a MiB and are covered all the same.
inline constexpr size_t kEngineSlack = size_t{64} << 20;
inline constexpr size_t kProbeFrom = size_t{1} << 20;
void check_engine_allocation(size_t bytes);

}  // namespace binding
