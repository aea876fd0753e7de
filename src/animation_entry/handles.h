// animation_entry/handles.h: the handle pattern of the stateful animation functions (readFrames'
// reader, AnimationEncoder): a plain object with a type tag drawn at load (binding/type_tag.h)
// and, wrapped, a weak pointer to its state, which the environment's state table
// (binding/state_table.h) holds. Their ownership differs from the main entry's records, which
// live in blocks the collector frees with their objects (binding/block.h): a state's memory is
// the codec's, allocated as frames come and on pool threads, so it cannot sit in a block of
// the object. The table drops a state at the first sweep after its object is collected, in a
// loop that never yields too; a step off the main thread holds a share of its own, so the
// state outlives a handle collected (or an environment torn down) while the step runs.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <memory>

#include "animation_entry/animation_module.h"
#include "binding/call.h"
#include "binding/result.h"
#include "binding/state_table.h"

namespace animation {

template <class State>
void delete_handle(napi_env, void* data, void*) {
  delete static_cast<std::weak_ptr<State>*>(data);
}

// Tags `object` and gives `owned`'s state to the environment's state table for as long as the
// object lives (`bytes`: about how much memory the state holds), deleting `owned`; on a
// failure the state goes and the status is returned for the caller to word.
template <class State>
napi_status wrap_handle(napi_env env, napi_value object, const napi_type_tag& tag,
                        std::shared_ptr<State>* owned, size_t bytes = 0) {
  std::unique_ptr<std::shared_ptr<State>> state(owned);
  binding::StateTable* table = state_table(env);
  if (!table) return napi_generic_failure;
  auto* weak = new std::weak_ptr<State>(*state);
  napi_status s = napi_type_tag_object(env, object, &tag);
  if (s == napi_ok) s = napi_wrap(env, object, weak, delete_handle<State>, nullptr, nullptr);
  if (s != napi_ok) {
    delete weak;
    return s;
  }
  return table->adopt(env, object, std::move(*state), bytes);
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
  std::shared_ptr<State> state = static_cast<std::weak_ptr<State>*>(data)->lock();
  if (!state) return binding::invalid_arg(not_a_handle);
  return state;
}

}  // namespace animation
