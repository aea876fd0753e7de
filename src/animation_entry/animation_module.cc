// animation_entry/animation_module.cc: the export list's storage and the addon's entry, its one
// exported symbol. Every environment (main thread, each worker) gets its own function objects over
// the same callbacks, and its own table of handle states as the addon's instance data.
#include "animation_entry/animation_module.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "binding/errors.h"
#include "binding/guard.h"
#include "binding/state_table.h"

namespace animation {
namespace {

struct Entry {
  const char* js_name;
  napi_callback callback;
};

// Function-local: the registrars in other files may run before this file's globals would be
// initialised. Written only while the library loads, read-only afterwards.
std::vector<Entry>& entries() {
  static std::vector<Entry> list;
  return list;
}

}  // namespace

Export::Export(const char* js_name, napi_callback callback) {
  entries().push_back({js_name, callback});
}

binding::StateTable* state_table(napi_env env) {
  void* data = nullptr;
  if (napi_get_instance_data(env, &data) != napi_ok) return nullptr;
  return static_cast<binding::StateTable*>(data);
}

}  // namespace animation

// NAPI_MODULE_EXPORT: dllexport with MSVC, default visibility elsewhere; the rest is hidden.
extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  // The list is complete once the library has loaded, so its entries stay where they are.
  std::vector<const animation::Entry*> sorted;
  for (const auto& e : animation::entries()) sorted.push_back(&e);
  std::sort(sorted.begin(), sorted.end(),
            [](const auto* a, const auto* b) { return std::strcmp(a->js_name, b->js_name) < 0; });
  {
    auto table = std::make_unique<binding::StateTable>();
    napi_status s = napi_set_instance_data(
        env, table.get(),
        [](napi_env, void* data, void*) { delete static_cast<binding::StateTable*>(data); },
        nullptr);
    if (s != napi_ok) {
      binding::throw_error(env, binding::OpError{s, "Failed to make the handle table"});
      return nullptr;
    }
    table.release();
  }
  for (const animation::Entry* e : sorted) {
    napi_value fn;
    // Every function runs under the binding's guard (out of memory becomes an Error).
    napi_status s = binding::create_guarded_function(env, e->js_name, e->callback, nullptr, &fn);
    if (s == napi_ok) s = napi_set_named_property(env, exports, e->js_name, fn);
    if (s != napi_ok) {
      binding::throw_error(env, binding::OpError{s, std::string("Failed to register function `") +
                                                        e->js_name + "`"});
      return nullptr;
    }
  }
  return exports;
}
