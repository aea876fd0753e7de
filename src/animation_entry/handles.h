// animation_entry/handles.h: the handle pattern of the stateful animation functions (readFrames'
// reader, AnimationEncoder): a plain object, type-tagged, wrapping a std::shared_ptr to the
// state. A step off the main thread holds the shared_ptr too, so the state outlives a handle
// collected (or an environment torn down) while the step runs.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <memory>

#include "binding/call.h"
#include "binding/result.h"

namespace animation {

template <class State>
void delete_handle(napi_env, void* data, void*) {
  delete static_cast<std::shared_ptr<State>*>(data);
}

// Tags `object` and wraps `owned` in it, which it then owns; on a failure `owned` is deleted
// and the status returned for the caller to word.
template <class State>
napi_status wrap_handle(napi_env env, napi_value object, const napi_type_tag& tag,
                        std::shared_ptr<State>* owned) {
  napi_status s = napi_type_tag_object(env, object, &tag);
  if (s == napi_ok) s = napi_wrap(env, object, owned, delete_handle<State>, nullptr, nullptr);
  if (s != napi_ok) delete owned;
  return s;
}

// The state behind argument i, or InvalidArg with `not_a_handle` for anything not tagged `tag`.
template <class State>
binding::Result<std::shared_ptr<State>> handle_arg(binding::Call& c, size_t i,
                                                   const napi_type_tag& tag,
                                                   const char* not_a_handle) {
  if (!c.ready()) return c.init_error();
  bool tagged = false;
  napi_status s = napi_check_object_type_tag(c.env(), c.arg(i), &tag, &tagged);
  if (s != napi_ok || !tagged) return binding::invalid_arg(not_a_handle);
  void* data = nullptr;
  s = napi_unwrap(c.env(), c.arg(i), &data);
  if (s != napi_ok || !data) return binding::invalid_arg(not_a_handle);
  return *static_cast<std::shared_ptr<State>*>(data);
}

}  // namespace animation
