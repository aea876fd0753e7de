// binding/instance.h: native records attached to JavaScript objects, each in a block of its
// object (binding/block.h), with no finaliser. Each record type names its JavaScript class
// and carries a type tag, so `this` and instance arguments are checked for their class
// before use. Also factory construction of instance results.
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
#include "binding/type_tag.h"

namespace binding {

// Specialised once per record type with `static constexpr const char* kName` (the JavaScript
// class name) and `static inline const napi_type_tag kTag = random_type_tag()` (drawn when the
// addon loads, binding/type_tag.h).
template <class T>
struct ClassTraits;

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
}  // namespace detail

template <class T>
Result<T*> unwrap_as(napi_env env, napi_value object, const char* prefix) {
  void* native = nullptr;
  const napi_status s = detail::find_block(env, object, ClassTraits<T>::kTag, &native);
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
// with `record` moved into its block and `extra` bytes after it for the caller to fill
// through *tail before anything else runs.
template <class T>
Result<napi_value> construct_block(napi_env env, T&& record, size_t extra, uint8_t** tail) {
  auto object = detail::new_instance(env, ClassTraits<T>::kName);
  if (!object.ok()) return object.error();
  auto native = detail::attach_block(env, object.value(), std::move(record), extra, tail);
  if (!native.ok()) return native.error();
  return object.value();
}

}  // namespace binding
