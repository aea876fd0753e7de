// binding/state_table.cc: the table of states held for JavaScript objects.
#include "binding/state_table.h"

#include <algorithm>
#include <utility>

namespace binding {

napi_status StateTable::adopt(napi_env env, napi_value object, std::shared_ptr<StateHolder> holder,
                              size_t bytes) {
  if (entries_.size() >= sweep_at_) sweep(env);
  napi_ref ref = nullptr;
  napi_status s = napi_create_reference(env, object, 0, &ref);
  if (s != napi_ok) return s;
  // If push_back throws, no entry holds the new reference, so it is deleted before the exception
  // goes on.
  try {
    entries_.push_back({ref, std::move(holder), static_cast<int64_t>(bytes)});
  } catch (...) {
    napi_delete_reference(env, ref);
    throw;
  }
  int64_t ignored;
  // Reported only once the entry is stored, so that sweep() later takes back the same figure.
  napi_adjust_external_memory(env, static_cast<int64_t>(bytes), &ignored);
  return napi_ok;
}

void StateTable::sweep(napi_env env) {
  int64_t freed = 0;
  // Releases the entry as well as testing it; remove_if calls it exactly once per entry, so no
  // bytes count twice.
  auto gone = [&](Entry& e) {
    napi_value v = nullptr;
    if (napi_get_reference_value(env, e.object, &v) == napi_ok && v != nullptr) return false;
    napi_delete_reference(env, e.object);
    e.holder->state.reset();
    freed += e.bytes;
    return true;
  };
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), gone), entries_.end());
  // 12 survivors put the next sweep at 24 entries; 5 put it at 16, not 10.
  sweep_at_ = std::max(kMinSweep, entries_.size() * 2);
  int64_t ignored;
  if (freed != 0) napi_adjust_external_memory(env, -freed, &ignored);
}

}  // namespace binding
