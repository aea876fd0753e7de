// binding/state_table.h: native state owned by JavaScript objects whose memory the codec
// allocates as it goes (an animation reader's canvas, an animation writer's frames), so it
// cannot sit in a block of its object (binding/block.h). The table holds each state and a weak
// reference to its object. Node-API runs finalisers only once the event loop turns, so a loop
// that never yields would keep every dropped state; the table drops a state by itself instead,
// at the first sweep after the collector has taken its object: an object's weak reference
// reads empty from the collection on. Sweeps run as states are added, at a cost that stays
// constant per state. The object's own finaliser, once the loop turns, drops the state too
// (through the holder both share), so states go even when no handle is made after them. One
// table per environment, used on its main thread only.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace binding {

// A state as its object and the table both hold it: whichever of the table's sweep and the
// object's finaliser comes first drops the state; the holder itself (a pointer) goes with
// the later one. Main thread only.
struct StateHolder {
  std::shared_ptr<void> state;
};

class StateTable {
 public:
  StateTable() = default;
  // At the environment's end: every state still held goes with the table (its weak
  // references go with the environment).
  ~StateTable() = default;
  StateTable(const StateTable&) = delete;
  StateTable& operator=(const StateTable&) = delete;

  // Holds `state` until `object` has been collected, telling the engine that `bytes` of
  // memory go with it (so that the collector runs soon enough in a loop that allocates little
  // of its own). Sweeps first when due.
  napi_status adopt(napi_env env, napi_value object, std::shared_ptr<StateHolder> holder,
                    size_t bytes);
  // Drops the states whose objects have been collected.
  void sweep(napi_env env);
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    napi_ref object;  // weak
    std::shared_ptr<StateHolder> holder;
    int64_t bytes;
  };
  std::vector<Entry> entries_;
  // The next sweep runs when the table holds this many: twice what the last one left, so that
  // live states are looked at a bounded number of times each.
  size_t sweep_at_ = kMinSweep;
  static constexpr size_t kMinSweep = 16;
};

}  // namespace binding
