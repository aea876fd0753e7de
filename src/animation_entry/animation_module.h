// animation_entry/animation_module.h: the gifsmith/animation addon's export list. Each file of
// src/animation_entry adds its functions at load time, so a new file needs no edit to the module
// entry:
//   const animation::Export kDecodeSync("decodeSync", js_decode_sync);
// The module entry defines them on every environment's exports, in name order, and gives each
// environment its state table.
#pragma once

#include <node_api.h>

namespace binding {
class StateTable;
}

namespace animation {

struct Export {
  Export(const char* js_name, napi_callback callback);
};

// The environment's table of handle states (animation_entry/handles.h), or null.
binding::StateTable* state_table(napi_env env);

}  // namespace animation
