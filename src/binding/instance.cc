// binding/instance.cc: the factory flag and the construction of instance results.
#include "binding/instance.h"

namespace binding {

namespace {
// Per thread, because napi_new_instance runs the class constructor synchronously on the calling
// thread: a worker constructing its own objects meanwhile doesn't see this flag.
thread_local bool g_factory = false;
}

bool factory_flag() { return g_factory; }

namespace detail {

FactoryScope::FactoryScope() { g_factory = true; }
FactoryScope::~FactoryScope() { g_factory = false; }

Result<napi_value> new_instance(napi_env env, const char* name) {
  napi_ref ref = lookup_constructor(env, name);
  if (!ref) {
    return invalid_arg(std::string("No constructor of class `") + name +
                       "` was found to turn a native value into a JavaScript value");
  }
  napi_value ctor, object;
  napi_status s = napi_get_reference_value(env, ref, &ctor);
  // A reference can yield napi_ok with a null value; that case is reported as
  // napi_generic_failure, since napi_ok can't stand for an error.
  if (s != napi_ok || !ctor) {
    return OpError{s == napi_ok ? napi_generic_failure : s,
                   std::string("Failed to get constructor reference of class `") + name + "`"};
  }
  {
    // Raised only around the constructor call, so class_constructor returns before reaching the
    // guarded callback.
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
