// binding/registry.h: the export registry. Source files add their functions, enumerations
// and class members at load time through the registrars below; each entry carries its
// position in the module's registration order, which decides the order JavaScript sees.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "binding/result.h"

namespace binding {

using Definer = Result<napi_value> (*)(napi_env env);

// Every callback is registered under the guard of binding/guard.h; oom_prefix is the
// operation's message prefix that an out-of-memory Error gets (null: none).
struct Property {
  const char* name;
  napi_callback method = nullptr;
  napi_callback getter = nullptr;
  napi_callback setter = nullptr;
  napi_property_attributes attributes = napi_default;
  bool is_constructor = false;
  const char* oom_prefix = nullptr;
};

// Property records as the class tables use them.
inline constexpr auto kInstanceAttributes =
    static_cast<napi_property_attributes>(napi_writable | napi_enumerable | napi_configurable);
inline Property method(const char* name, napi_callback cb, const char* oom_prefix = nullptr) {
  return {name, cb, nullptr, nullptr, kInstanceAttributes, false, oom_prefix};
}
inline Property static_method(const char* name, napi_callback cb,
                              const char* oom_prefix = nullptr) {
  return {name, cb, nullptr, nullptr, napi_static, false, oom_prefix};
}
inline Property getter(const char* name, napi_callback get, const char* oom_prefix = nullptr) {
  return {name, nullptr, get, nullptr, kInstanceAttributes, false, oom_prefix};
}
inline Property accessor(const char* name, napi_callback get, napi_callback set) {
  return {name, nullptr, get, set, kInstanceAttributes, false, nullptr};
}
inline Property constructor(napi_callback cb, const char* oom_prefix = nullptr) {
  return {"constructor", cb, nullptr, nullptr, kInstanceAttributes, true, oom_prefix};
}

struct ExportRegistrar {
  ExportRegistrar(int position, const char* js_name, Definer definer);
};
struct ClassRegistrar {
  ClassRegistrar(int position, const char* name, std::initializer_list<Property> properties);
};

// Definers shared by the function and enumeration entries.
struct EnumMember {
  const char* name;
  int32_t value;
};
// A module function; cb runs under the guard.
Result<napi_value> define_function(napi_env env, const char* js_name, const char* internal_name,
                                   napi_callback cb, const char* oom_prefix = nullptr);
Result<napi_value> define_enum(napi_env env, const char* enum_name,
                               std::initializer_list<EnumMember> members);

// The calling environment's constructor of a class, or null.
napi_ref lookup_constructor(napi_env env, const char* class_name);

}  // namespace binding
