// binding/call.cc: reading a call and converting its arguments.
#include "binding/call.h"

#include <limits>

#include "binding/errors.h"

namespace binding {

namespace {

// Node-API's number readers fail on a value that is not a Number, but not in every runtime:
// one converts a String or undefined as Number() would. The type is checked first, so every
// runtime refuses the same values.
napi_status number_type(napi_env env, napi_value value) {
  napi_valuetype t;
  napi_status s = napi_typeof(env, value, &t);
  if (s != napi_ok) return s;
  return t == napi_number ? napi_ok : napi_number_expected;
}

}  // namespace

// argc_ goes in as the number of slots to fill and comes out as the number of arguments really
// passed, which may be larger. A failure is not thrown here: it stays in init_, and the
// conversions return it through init_error.
Call::Call(napi_env env, napi_callback_info info, size_t slots) : env_(env), info_(info) {
  argc_ = slots;
  init_ = napi_get_cb_info(env, info, &argc_, argv_, &this_, nullptr);
  if (init_ == napi_ok) {
    napi_value undef = nullptr;
    napi_get_undefined(env, &undef);
    // With two slots and one argument passed, argc_ comes back as 1 and slots 1 to 5 are set to
    // undefined, so reading an omitted argument gives a real JavaScript value.
    for (size_t i = argc_; i < kMaxSlots; ++i) argv_[i] = undef;
  }
}

OpError Call::init_error() const {
  return OpError{init_, "Failed to initialize napi function call."};
}

// Tests the count rather than the slot, because a setter given an explicit undefined has one
// argument and passes, while one called with none fails.
Done Call::setter_arity() const {
  if (!ready()) return init_error();
  if (argc_ < 1) return invalid_arg("1 arguments required by received 0.");
  return ok();
}

// A plain call has a null new target. That is the ordinary false result, not an error.
Result<bool> Call::constructing() const {
  if (!ready()) return init_error();
  napi_value target = nullptr;
  napi_status s = napi_get_new_target(env_, info_, &target);
  if (s != napi_ok) return OpError{s, "Failed to initialize napi function call."};
  return target != nullptr;
}

// attach_block and new_block run this before they touch `this`, so a class called as a plain
// function gets an error and no block is attached to whatever `this` happens to be.
Done Call::check_new_target(const char* class_name) const {
  napi_value target = nullptr;
  napi_status s = napi_get_new_target(env_, info_, &target);
  if (s != napi_ok) return OpError{s, "Failed to initialize napi function call."};
  if (!target) {
    return invalid_arg(std::string("Class constructor ") + class_name +
                       " cannot be invoked without 'new'");
  }
  return ok();
}

// A pending exception keeps its status and gets no text, because throw_error returns at once for
// that status and leaves the JavaScript exception to propagate. Otherwise the value's type is
// named: undefined passed to u8 gives "Failed to convert napi value Undefined into u8".
OpError Call::number_error(napi_status s, size_t i, const char* target) {
  if (s == napi_pending_exception) return OpError{s, ""};
  return OpError{s, std::string("Failed to convert napi value ") + type_name(env_, argv_[i]) +
                        " into " + target};
}

Result<uint32_t> Call::u32(size_t i) {
  if (!ready()) return init_error();
  uint32_t v;
  napi_status s = number_type(env_, argv_[i]);
  // Node-API does not refuse a Number outside the range but converts it modulo 2^32 and drops
  // fractions: -1 reads as 4294967295 and 2.7 as 2.
  if (s == napi_ok) s = napi_get_value_uint32(env_, argv_[i], &v);
  if (s != napi_ok) return number_error(s, i, "u32");
  return v;
}

Result<uint8_t> Call::u8(size_t i) {
  if (!ready()) return init_error();
  uint32_t v;
  napi_status s = number_type(env_, argv_[i]);
  if (s == napi_ok) s = napi_get_value_uint32(env_, argv_[i], &v);
  if (s != napi_ok) return number_error(s, i, "u8");
  // Tested on the 32-bit value, before the cast could cut 256 down to 0. A -1 arrives as
  // 4294967295 and is refused here too.
  if (v > 255) return generic_failure("Failed to convert u32 to u8");
  return static_cast<uint8_t>(v);
}

Result<uint16_t> Call::u16(size_t i) {
  if (!ready()) return init_error();
  uint32_t v;
  napi_status s = number_type(env_, argv_[i]);
  if (s == napi_ok) s = napi_get_value_uint32(env_, argv_[i], &v);
  if (s != napi_ok) return number_error(s, i, "u16");
  // The same order as in u8: 65536 is refused before the cast could turn it into 0.
  if (v > 65535) return generic_failure("Failed to convert u32 to u16");
  return static_cast<uint16_t>(v);
}

Result<int32_t> Call::i32(size_t i) {
  if (!ready()) return init_error();
  int32_t v;
  napi_status s = number_type(env_, argv_[i]);
  // Out-of-range Numbers wrap here as well: 2147483648 reads as -2147483648. NaN and the
  // infinities read as 0.
  if (s == napi_ok) s = napi_get_value_int32(env_, argv_[i], &v);
  if (s != napi_ok) return number_error(s, i, "i32");
  return v;
}

Result<int16_t> Call::i16(size_t i) {
  if (!ready()) return init_error();
  int32_t v;
  napi_status s = number_type(env_, argv_[i]);
  if (s == napi_ok) s = napi_get_value_int32(env_, argv_[i], &v);
  if (s != napi_ok) return number_error(s, i, "i16");
  // Without this test the cast would turn 40000 into -25536.
  if (v < -32768 || v > 32767) return generic_failure("Failed to convert i32 to i16");
  return static_cast<int16_t>(v);
}

Result<int64_t> Call::i64(size_t i) {
  if (!ready()) return init_error();
  int64_t v;
  napi_status s = number_type(env_, argv_[i]);
  // Fractions are dropped and NaN reads as 0. Integers beyond 2^53 may already have been rounded,
  // since a JavaScript Number cannot hold them all.
  if (s == napi_ok) s = napi_get_value_int64(env_, argv_[i], &v);
  if (s != napi_ok) return number_error(s, i, "i64");
  return v;
}

Result<bool> Call::boolean(size_t i) {
  if (!ready()) return init_error();
  bool v;
  // No type check is needed first: Node-API does not apply truthiness, so 1 or an empty String
  // fails instead of becoming true or false.
  napi_status s = napi_get_value_bool(env_, argv_[i], &v);
  if (s != napi_ok) return OpError{s, "Failed to convert napi value into a boolean"};
  return v;
}

namespace {

// Reads a JavaScript String; fails without a message when `value` is not one.
napi_status read_utf8(napi_env env, napi_value value, std::string& out) {
  size_t len = 0;
  // The first call, with no buffer, only measures the UTF-8 length without its terminator. The
  // second also writes a terminator, hence the extra byte that is trimmed afterwards: a two-byte
  // character is read into three bytes and leaves two.
  napi_status s = napi_get_value_string_utf8(env, value, nullptr, 0, &len);
  if (s != napi_ok) return s;
  out.resize(len + 1);
  s = napi_get_value_string_utf8(env, value, out.data(), len + 1, &len);
  out.resize(len);
  return s;
}

// The text a value is shown by in a failed string conversion. Calls JSON.stringify for
// objects, whose exception (a cyclic object) becomes the error.
Result<std::string> describe(napi_env env, napi_value value) {
  napi_valuetype t;
  napi_status s = napi_typeof(env, value, &t);
  if (s != napi_ok) return OpError{s, "Failed to get the type of a napi value"};
  std::string out;
  switch (t) {
    case napi_function: {
      napi_value name;
      std::string text;
      // A name that cannot be read does not fail the description; the text stays empty and
      // "anonymous" is used.
      if (napi_get_named_property(env, value, "name", &name) == napi_ok) {
        napi_value str;
        if (napi_coerce_to_string(env, name, &str) == napi_ok) read_utf8(env, str, text);
      }
      return "function " + (text.empty() ? std::string("anonymous") : text) + "(..) ";
    }
    case napi_object: {
      napi_value global, json, stringify, result;
      s = napi_get_global(env, &global);
      if (s == napi_ok) s = napi_get_named_property(env, global, "JSON", &json);
      if (s == napi_ok) s = napi_get_named_property(env, json, "stringify", &stringify);
      if (s == napi_ok) s = napi_call_function(env, json, stringify, 1, &value, &result);
      if (s != napi_ok) return call_error(env, s, "Failed to describe an object");
      napi_value str;
      // JSON.stringify may return undefined, for instance when the object's toJSON does, so the
      // result is coerced before it is read as a String.
      s = napi_coerce_to_string(env, result, &str);
      if (s == napi_ok) s = read_utf8(env, str, out);
      if (s != napi_ok) return call_error(env, s, "Failed to describe an object");
      return "Object " + out;
    }
    case napi_boolean:
    case napi_number: {
      napi_value str;
      s = napi_coerce_to_string(env, value, &str);
      if (s == napi_ok) s = read_utf8(env, str, out);
      if (s != napi_ok) return call_error(env, s, "Failed to describe a value");
      return std::string(type_name(env, value)) + " " + out + " ";
    }
    default:
      return std::string(type_name(env, value));
  }
}

}  // namespace

Result<std::string> Call::string(size_t i) {
  if (!ready()) return init_error();
  std::string out;
  // The value is described only after the read has failed, since describing an object can run its
  // JavaScript code. If describing fails, that error is returned in place of the conversion's.
  napi_status s = read_utf8(env_, argv_[i], out);
  if (s == napi_ok) return out;
  Result<std::string> d = describe(env_, argv_[i]);
  if (!d.ok()) return d.error();
  std::string text = d.value();
  // Some descriptions end in a space and others do not. Adding one only where it is missing gives
  // "Number 5 could not be converted to a String" and "Null could not be converted to a String".
  if (text.empty() || text.back() != ' ') text += ' ';
  return OpError{s, text + "could not be converted to a String"};
}

Result<std::vector<std::string>> Call::string_array(size_t i) {
  if (!ready()) return init_error();
  napi_value array = argv_[i];
  bool is_array = false;
  napi_status s = napi_is_array(env_, array, &is_array);
  if (s != napi_ok) return OpError{s, "Failed to check given napi value is array"};
  if (!is_array) return invalid_arg("Given napi value is not an array");
  uint32_t length = 0;
  s = napi_get_array_length(env_, array, &length);
  if (s != napi_ok) return OpError{s, "Failed to get Array length"};
  std::vector<std::string> out;
  out.reserve(length);
  for (uint32_t k = 0; k < length; ++k) {
    napi_value element;
    // Reading an element can run a getter that throws, so a failure goes through call_error, which
    // picks up the pending exception. A hole in the array reads as undefined and is refused below
    // as not a String.
    s = napi_get_element(env_, array, k, &element);
    if (s != napi_ok) {
      return call_error(env_, s,
                        ("Failed to get element with index `" + std::to_string(k) + "`").c_str());
    }
    std::string text;
    s = read_utf8(env_, element, text);
    if (s != napi_ok) {
      Result<std::string> d = describe(env_, element);
      if (!d.ok()) return d.error();
      std::string msg = d.value();
      if (msg.empty() || msg.back() != ' ') msg += ' ';
      return OpError{s, msg + "could not be converted to a String"};
    }
    out.push_back(std::move(text));
  }
  return out;
}

std::optional<TypedArrayView> typed_array(napi_env env, napi_value v, napi_typedarray_type type) {
  napi_typedarray_type got;
  TypedArrayView view;
  size_t offset = 0;
  napi_value buffer;
  napi_status s =
      napi_get_typedarray_info(env, v, &got, &view.length, &view.data, &buffer, &offset);
  // The status is tested first because `got` is set only on success. A value that is no typed
  // array and one of another element type give the same nullopt.
  if (s != napi_ok || got != type) return std::nullopt;
  return view;
}

Result<ByteView> Call::bytes(size_t i) {
  if (!ready()) return init_error();
  napi_typedarray_type type;
  size_t length = 0, offset = 0;
  void* data = nullptr;
  napi_value buffer;
  napi_status s = napi_get_typedarray_info(env_, argv_[i], &type, &length, &data, &buffer, &offset);
  if (s != napi_ok) return OpError{s, "Get TypedArray info failed"};
  // A Node.js Buffer is a Uint8Array and passes. A Uint8ClampedArray has a kind of its own and is
  // refused, although its elements are bytes too.
  if (type != napi_uint8_array) {
    return invalid_arg("Expected a Uint8Array (typed array kind 1), got " +
                       std::to_string(static_cast<int>(type)));
  }
  // An empty array gives a null pointer whatever address the engine reported, so callers see one
  // form of empty view.
  return ByteView{length ? static_cast<uint8_t*>(data) : nullptr, length};
}

// Reads through i32 and puts the enum's name and the status name before its message. A String
// gives "NumberExpected, Failed to convert napi value String into i32" after the enum's name; the
// comma is left out when i32 gave no text.
Result<int32_t> Call::enum_arg(size_t i, const EnumInfo& e) {
  Result<int32_t> v = i32(i);
  if (!v.ok()) {
    OpError& f = v.error();
    std::string msg = std::string("Failed to convert napi value into enum `") + e.name + "`. " +
                      status_name(f.status);
    if (!f.message.empty()) msg += ", " + f.message;
    return OpError{f.status, msg};
  }
  // Both bounds are inclusive, and members are contiguous, so a range test is enough: with 0 to 3,
  // 3 passes and 4 is refused.
  if (v.value() < e.min || v.value() > e.max) {
    return invalid_arg("value `" + std::to_string(v.value()) +
                       "` does not match any variant of enum `" + e.name + "`");
  }
  return v.value();
}

// An omitted argument was set to undefined by the constructor, so leaving it out, passing
// undefined and passing null all count as absent.
Result<bool> Call::is_absent(size_t i) {
  if (!ready()) return init_error();
  napi_valuetype t;
  napi_status s = napi_typeof(env_, argv_[i], &t);
  if (s != napi_ok) return OpError{s, "Failed to convert napi value into an optional value"};
  return t == napi_undefined || t == napi_null;
}

// Absent is a success holding an empty optional, while a value of the wrong type is an error. 0 is
// a present value, so callers must test the optional and not the number.
Result<std::optional<uint8_t>> Call::optional_u8(size_t i) {
  auto absent = is_absent(i);
  if (!absent.ok()) return absent.error();
  if (absent.value()) return std::optional<uint8_t>();
  auto v = u8(i);
  if (!v.ok()) return v.error();
  return std::optional<uint8_t>(v.value());
}

// An explicit false stays distinct from absent, which lets a caller apply a default only when
// nothing was given.
Result<std::optional<bool>> Call::optional_boolean(size_t i) {
  auto absent = is_absent(i);
  if (!absent.ok()) return absent.error();
  if (absent.value()) return std::optional<bool>();
  auto v = boolean(i);
  if (!v.ok()) return v.error();
  return std::optional<bool>(v.value());
}

// An empty array is present, with a null pointer and size 0; only undefined and null give the
// empty optional.
Result<std::optional<ByteView>> Call::optional_bytes(size_t i) {
  auto absent = is_absent(i);
  if (!absent.ok()) return absent.error();
  if (absent.value()) return std::optional<ByteView>();
  auto v = bytes(i);
  if (!v.ok()) return v.error();
  return std::optional<ByteView>(v.value());
}

// The callback must return this null at once: the error is already on its way to JavaScript.
napi_value Call::fail(OpError error) {
  throw_error(env_, std::move(error));
  return nullptr;
}

napi_value Call::finish(Result<napi_value> result) {
  if (!result.ok()) return fail(std::move(result.error()));
  return result.value();
}

napi_value Call::finish(Done result) {
  if (!result.ok()) return fail(std::move(result.error()));
  return finish(undefined_value(env_));
}

}  // namespace binding
