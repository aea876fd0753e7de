// animation_entry/handles.h: the handle pattern of the stateful animation functions (readFrames'
// reader, AnimationEncoder): a plain object with a type tag drawn at load (binding/type_tag.h)
// and, wrapped, the holder of its state, which the environment's state table
// (binding/state_table.h) shares. Their ownership differs from the main entry's records, which
// live in blocks the collector frees with their objects (binding/block.h): a state's memory is
// the codec's, allocated as frames come and on pool threads, so it cannot sit in a block of
// the object. The table drops a state at the first sweep after its object is collected, in a
// loop that never yields too, and the object's finaliser when the loop turns, whichever comes
// first; a step off the main thread holds a share of its own, so the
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

// The object's finaliser: its share of the holder, and the state if the table still has it.
inline void delete_handle(napi_env, void* data, void*) {
  auto* holder = static_cast<std::shared_ptr<binding::StateHolder>*>(data);
  (*holder)->state.reset();
  delete holder;
}

// Tags `object` and gives `owned`'s state to a holder that the object and the environment's
// state table share (`bytes`: about how much memory the state holds), deleting `owned`; on a
// failure the state goes and the status is returned for the caller to word.
template <class State>
napi_status wrap_handle(napi_env env, napi_value object, const napi_type_tag& tag,
                        std::shared_ptr<State>* owned, size_t bytes = 0) {
  std::unique_ptr<std::shared_ptr<State>> state(owned);
  binding::StateTable* table = state_table(env);
  if (!table) return napi_generic_failure;
  auto holder = std::make_shared<binding::StateHolder>();
  holder->state = std::move(*state);
  auto* wrapped = new std::shared_ptr<binding::StateHolder>(holder);
  napi_status s = napi_type_tag_object(env, object, &tag);
  if (s == napi_ok) s = napi_wrap(env, object, wrapped, delete_handle, nullptr, nullptr);
  if (s != napi_ok) {
    delete wrapped;
    return s;
  }
  return table->adopt(env, object, std::move(holder), bytes);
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
  // The tag says which type the state is.
  const auto& holder = *static_cast<std::shared_ptr<binding::StateHolder>*>(data);
  if (!holder->state) return binding::invalid_arg(not_a_handle);
  return std::static_pointer_cast<State>(holder->state);
}

}  // namespace animation
