// binding/instance.h: native records attached to JavaScript objects. Each record type names
// its JavaScript class and carries a type tag, so `this` and instance arguments are checked
// for their class before use. Also factory construction of instance results.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "binding/errors.h"
#include "binding/registry.h"
#include "binding/result.h"

namespace binding {

// Specialised once per record type with `static constexpr const char* kName` (the JavaScript
// class name) and `static constexpr napi_type_tag kTag` (unique per class).
template <class T>
struct ClassTraits;

// True while native code creates an instance (constructors then return at once).
bool factory_flag();

namespace detail {
struct FactoryScope {
  FactoryScope();
  ~FactoryScope();
};
// Unwraps `object` and checks its tag: ok, the unwrap status, or napi_invalid_arg on a tag
// mismatch (a record of another class).
napi_status unwrap(napi_env env, napi_value object, const napi_type_tag* tag, void** native);

// Native bytes a record holds, told to the engine so that garbage collection sees the
// pressure of objects whose weight lives outside the JavaScript heap. A class can say more
// with `static size_t heap_bytes(const T&)` in its traits.
template <class T, class = void>
struct HeapBytes {
  static size_t of(const T&) { return 0; }
};
template <class T>
struct HeapBytes<T, std::void_t<decltype(ClassTraits<T>::heap_bytes(std::declval<const T&>()))>> {
  static size_t of(const T& v) { return ClassTraits<T>::heap_bytes(v); }
};

// The amount reported at attach time travels as the finaliser's hint and is taken back there.
inline constexpr size_t kReportedBytes = 16 << 10;

template <class T>
void destroy(napi_env env, void* data, void* hint) {
  delete static_cast<T*>(data);
  if (const auto bytes = reinterpret_cast<uintptr_t>(hint)) {
    int64_t ignored;
    napi_adjust_external_memory(env, -static_cast<int64_t>(bytes), &ignored);
  }
}

napi_status wrap_counted(napi_env env, napi_value object, void* native, const napi_type_tag* tag,
                         napi_finalize destroy, size_t bytes);

template <class T>
napi_status wrap_record(napi_env env, napi_value object, T* native) {
  const size_t bytes = sizeof(T) + HeapBytes<T>::of(*native);
  return wrap_counted(env, object, native, &ClassTraits<T>::kTag, destroy<T>, bytes);
}
}  // namespace detail

template <class T>
Result<T*> unwrap_as(napi_env env, napi_value object, const char* prefix) {
  void* native = nullptr;
  napi_status s = detail::unwrap(env, object, &ClassTraits<T>::kTag, &native);
  if (s != napi_ok) {
    return OpError{s, std::string(prefix) + ClassTraits<T>::kName + "` type from napi value"};
  }
  return static_cast<T*>(native);
}

// Instance results: a new object of T's class, made without running its constructor logic,
// with `record` attached.
template <class T>
Result<napi_value> construct(napi_env env, T&& record) {
  const std::string name = ClassTraits<T>::kName;
  napi_ref ref = lookup_constructor(env, ClassTraits<T>::kName);
  if (!ref) {
    return invalid_arg("No constructor of class `" + name +
                       "` was found to turn a native value into a JavaScript value");
  }
  napi_value ctor, object;
  napi_status s = napi_get_reference_value(env, ref, &ctor);
  if (s != napi_ok || !ctor) {
    return OpError{s == napi_ok ? napi_generic_failure : s,
                   "Failed to get constructor reference of class `" + name + "`"};
  }
  {
    detail::FactoryScope scope;
    s = napi_new_instance(env, ctor, 0, nullptr, &object);
  }
  if (s != napi_ok) return call_error(env, s, ("Failed to construct class `" + name + "`").c_str());
  T* native = new T(std::move(record));
  s = detail::wrap_record(env, object, native);
  if (s != napi_ok) {
    delete native;
    return OpError{s, "Failed to wrap native object of class `" + name + "`"};
  }
  return object;
}

}  // namespace binding
