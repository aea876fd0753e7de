// tools/wasm/entry.cc: linked into the WebAssembly build only. emnapi registers a module
// through napi_register_wasm_v1; the addon's entry keeps its native name, so this forwards.
#include <node_api.h>

extern "C" napi_value napi_register_module_v1(napi_env env, napi_value exports);

extern "C" __attribute__((visibility("default"))) napi_value napi_register_wasm_v1(
    napi_env env, napi_value exports) {
  return napi_register_module_v1(env, exports);
}
