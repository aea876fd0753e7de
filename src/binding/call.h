// binding/call.h: one JavaScript call as a callback sees it: `this`, a fixed number of
// argument slots, the receiver check, argument conversions, and the two exits (`fail` and
// `finish`) through which every error is thrown.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "binding/instance.h"
#include "binding/result.h"
#include "binding/values.h"

namespace binding {

// A Uint8Array's bytes, read in place for the duration of the call.
struct ByteView {
  uint8_t* data = nullptr;
  size_t size = 0;
};

// The elements of `v` when it is a typed array of `type`, read in place for the duration of
// the call; nullopt for any other value, for the caller to word.
struct TypedArrayView {
  void* data = nullptr;
  size_t length = 0;  // in elements
};
std::optional<TypedArrayView> typed_array(napi_env env, napi_value v, napi_typedarray_type type);

struct EnumInfo {
  const char* name;
  int32_t min, max;  // members are the contiguous values min..max
};

class Call {
 public:
  static constexpr size_t kMaxSlots = 6;

  napi_env env() const { return env_; }
  napi_value self() const { return this_; }
  napi_value arg(size_t i) const { return argv_[i]; }
  // Reading the call information failed: every conversion reports it.
  bool ready() const { return init_ == napi_ok; }
  OpError init_error() const;

  // Whether the call runs as a constructor (with new).
  Result<bool> constructing() const;
  // Setters: at least one argument must have been given.
  Done setter_arity() const;

  template <class T>
  Result<T*> receiver() {
    if (!ready()) return init_error();
    return unwrap_as<T>(env_, this_, "Failed to unwrap exclusive reference of `");
  }
  template <class T>
  Result<T*> instance_arg(size_t i) {
    if (!ready()) return init_error();
    return unwrap_as<T>(env_, argv_[i], "Failed to recover `");
  }
  template <class T>
  Result<std::optional<T*>> optional_instance_arg(size_t i) {
    auto absent = is_absent(i);
    if (!absent.ok()) return absent.error();
    if (absent.value()) return std::optional<T*>();
    auto r = instance_arg<T>(i);
    if (!r.ok()) return r.error();
    return std::optional<T*>(r.value());
  }

  Result<uint8_t> u8(size_t i);
  Result<uint16_t> u16(size_t i);
  Result<uint32_t> u32(size_t i);
  Result<int16_t> i16(size_t i);
  Result<int32_t> i32(size_t i);
  Result<int64_t> i64(size_t i);
  Result<bool> boolean(size_t i);
  Result<std::string> string(size_t i);
  Result<std::vector<std::string>> string_array(size_t i);
  Result<ByteView> bytes(size_t i);
  Result<int32_t> enum_arg(size_t i, const EnumInfo& e);

  Result<std::optional<uint8_t>> optional_u8(size_t i);
  Result<std::optional<bool>> optional_boolean(size_t i);
  Result<std::optional<ByteView>> optional_bytes(size_t i);

  // Constructors: moves `record` into a new block of `this` (binding/block.h), with `extra`
  // bytes after it for the caller to fill through *tail. A class called without `new` has no
  // instance of its own to attach to, and is refused.
  template <class T>
  Result<T*> attach_block(T&& record, size_t extra, uint8_t** tail) {
    if (!ready()) return init_error();
    auto constructing = check_new_target(ClassTraits<T>::kName);
    if (!constructing.ok()) return constructing.error();
    return detail::attach_block(env_, this_, std::move(record), extra, tail);
  }

  // For a record built in place: a new block of `size` bytes after the tag for `this`
  // (refused without new, as attach_block).
  template <class T>
  Result<void*> new_block(size_t size) {
    if (!ready()) return init_error();
    auto constructing = check_new_target(ClassTraits<T>::kName);
    if (!constructing.ok()) return constructing.error();
    void* at = nullptr;
    napi_status s = detail::new_block(env_, this_, ClassTraits<T>::kTag, size, &at);
    if (s != napi_ok) {
      return call_error(
          env_, s,
          (std::string("Failed to initialize class `") + ClassTraits<T>::kName + "`").c_str());
    }
    return at;
  }

  // Throws `error` and returns no value.
  napi_value fail(OpError error);
  // The call's end: a value is returned, an error thrown.
  napi_value finish(Result<napi_value> result);
  napi_value finish(Done result);  // undefined on success

 protected:
  // Made through CallWith, which checks the slot count when compiled.
  Call(napi_env env, napi_callback_info info, size_t slots);

 private:
  Result<bool> is_absent(size_t i);  // undefined or null
  Done check_new_target(const char* class_name) const;
  OpError number_error(napi_status s, size_t i, const char* target);

  napi_env env_;
  napi_callback_info info_;
  napi_status init_;
  size_t argc_ = 0;
  napi_value this_ = nullptr;
  napi_value argv_[kMaxSlots] = {};
};

// A call that reads kSlots argument slots: `binding::CallWith<2> c(env, info);`. Missing
// arguments read as undefined; a slot count over Call::kMaxSlots does not compile.
template <size_t kSlots>
class CallWith : public Call {
  static_assert(kSlots <= Call::kMaxSlots, "more argument slots than Call holds");

 public:
  CallWith(napi_env env, napi_callback_info info) : Call(env, info, kSlots) {}
};

}  // namespace binding
