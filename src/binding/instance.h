// binding/instance.h: native records attached to JavaScript objects. Each record type names
// its JavaScript class and carries a type tag, so `this` and instance arguments are checked
// for their class before use. Also factory construction of instance results.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "binding/block.h"
#include "binding/errors.h"
#include "binding/registry.h"
#include "binding/result.h"

namespace binding {

// Specialised once per record type with `static constexpr const char* kName` (the JavaScript
// class name) and `static constexpr napi_type_tag kTag` (unique per class). A class whose
// traits also say `static constexpr bool kInBlock = true` keeps its record in a block
// (binding/block.h) instead of wrapping it with a finaliser.
template <class T>
struct ClassTraits;

template <class T, class = void>
struct InBlock : std::false_type {};
template <class T>
struct InBlock<T, std::enable_if_t<ClassTraits<T>::kInBlock>> : std::true_type {};

// A block is freed without running a destructor, so a record kept in one is trivially
// destructible, or its traits say `static constexpr bool kEmptyAtRest = true`: its members
// that could own memory are always empty between calls (never running their destructors
// then frees nothing).
template <class T, class = void>
struct EmptyAtRest : std::false_type {};
template <class T>
struct EmptyAtRest<T, std::enable_if_t<ClassTraits<T>::kEmptyAtRest>> : std::true_type {};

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
  napi_status s;
  if constexpr (InBlock<T>::value) {
    s = detail::find_block(env, object, ClassTraits<T>::kTag, &native);
  } else {
    s = detail::unwrap(env, object, &ClassTraits<T>::kTag, &native);
  }
  if (s != napi_ok) {
    return OpError{s, std::string(prefix) + ClassTraits<T>::kName + "` type from napi value"};
  }
  return static_cast<T*>(native);
}

namespace detail {
// A new object of the class `name`, made without running its constructor logic.
Result<napi_value> new_instance(napi_env env, const char* name);

// Moves `record` into a new block of `object` with `extra` bytes after it (uninitialised;
// *tail points to them).
template <class T>
Result<T*> attach_block(napi_env env, napi_value object, T&& record, size_t extra, uint8_t** tail) {
  static_assert(std::is_trivially_destructible_v<T> || EmptyAtRest<T>::value,
                "a block is freed without a destructor");
  static_assert(alignof(T) <= kBlockHeader);
  void* at = nullptr;
  napi_status s = new_block(env, object, ClassTraits<T>::kTag, sizeof(T) + extra, &at);
  if (s != napi_ok) {
    return call_error(
        env, s,
        (std::string("Failed to initialize class `") + ClassTraits<T>::kName + "`").c_str());
  }
  T* native = new (at) T(std::move(record));
  if (tail) *tail = reinterpret_cast<uint8_t*>(native + 1);
  return native;
}
}  // namespace detail

// Instance results: a new object of T's class, made without running its constructor logic,
// with `record` attached.
template <class T>
Result<napi_value> construct(napi_env env, T&& record) {
  static_assert(!InBlock<T>::value, "use construct_block");
  const std::string name = ClassTraits<T>::kName;
  auto object = detail::new_instance(env, ClassTraits<T>::kName);
  if (!object.ok()) return object.error();
  T* native = new T(std::move(record));
  napi_status s = detail::wrap_record(env, object.value(), native);
  if (s != napi_ok) {
    delete native;
    return OpError{s, "Failed to wrap native object of class `" + name + "`"};
  }
  return object.value();
}

// The same for a class kept in blocks, with `extra` bytes after the record for the caller to
// fill through *tail before anything else runs.
template <class T>
Result<napi_value> construct_block(napi_env env, T&& record, size_t extra, uint8_t** tail) {
  auto object = detail::new_instance(env, ClassTraits<T>::kName);
  if (!object.ok()) return object.error();
  auto native = detail::attach_block(env, object.value(), std::move(record), extra, tail);
  if (!native.ok()) return native.error();
  return object.value();
}

}  // namespace binding
