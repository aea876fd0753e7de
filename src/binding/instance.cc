// binding/instance.cc: the factory flag, wrapping with type tags, and constructor lookup.
#include "binding/instance.h"

namespace binding {

namespace {
thread_local bool g_factory = false;
}

bool factory_flag() { return g_factory; }

namespace detail {

FactoryScope::FactoryScope() { g_factory = true; }
FactoryScope::~FactoryScope() { g_factory = false; }

napi_status wrap_counted(napi_env env, napi_value object, void* native, const napi_type_tag* tag,
                         napi_finalize destroy, size_t bytes) {
  // Small records are left out: they add little pressure, and telling the engine costs about
  // as much as making the object.
  if (bytes < kReportedBytes) bytes = 0;
  napi_status s = napi_type_tag_object(env, object, tag);
  if (s != napi_ok) return s;
  s = napi_wrap(env, object, native, destroy, reinterpret_cast<void*>(uintptr_t{bytes}), nullptr);
  if (s != napi_ok) return s;
  if (bytes) {
    int64_t ignored;
    napi_adjust_external_memory(env, static_cast<int64_t>(bytes), &ignored);
  }
  return napi_ok;
}

napi_status unwrap(napi_env env, napi_value object, const napi_type_tag* tag, void** native) {
  napi_status s = napi_unwrap(env, object, native);
  if (s != napi_ok) return s;
  bool matches = false;
  s = napi_check_object_type_tag(env, object, tag, &matches);
  if (s != napi_ok) return s;
  return matches ? napi_ok : napi_invalid_arg;
}

Result<napi_value> new_instance(napi_env env, const char* name) {
  napi_ref ref = lookup_constructor(env, name);
  if (!ref) {
    return invalid_arg(std::string("No constructor of class `") + name +
                       "` was found to turn a native value into a JavaScript value");
  }
  napi_value ctor, object;
  napi_status s = napi_get_reference_value(env, ref, &ctor);
  if (s != napi_ok || !ctor) {
    return OpError{s == napi_ok ? napi_generic_failure : s,
                   std::string("Failed to get constructor reference of class `") + name + "`"};
  }
  {
    FactoryScope scope;
    s = napi_new_instance(env, ctor, 0, nullptr, &object);
  }
  if (s != napi_ok) {
    return call_error(env, s, (std::string("Failed to construct class `") + name + "`").c_str());
  }
  return object;
}

}  // namespace detail
}  // namespace binding
