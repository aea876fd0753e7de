// binding/errors.cc: status names, JavaScript type names and the throwing rules.
#include "binding/errors.h"

#include <string>

namespace binding {

// Carries failures between Node-API and OpError in both directions. call_error takes a pending
// exception out of the environment and, for an object or function, holds it by a strong reference
// in the OpError. throw_error later uses up that reference, throwing the same Error object again
// or building a new one whose code is the status name. An OpError holding a reference should
// therefore reach throw_error once, as nothing else here deletes it.
const char* status_name(napi_status status) {
  // Indexed by the numeric value of napi_status, so the order must follow that enum: 0 gives "Ok"
  // and 9 "GenericFailure". Values past the end read as "Unknown".
  static const char* const kNames[] = {"Ok",
                                       "InvalidArg",
                                       "ObjectExpected",
                                       "StringExpected",
                                       "NameExpected",
                                       "FunctionExpected",
                                       "NumberExpected",
                                       "BooleanExpected",
                                       "ArrayExpected",
                                       "GenericFailure",
                                       "PendingException",
                                       "Cancelled",
                                       "EscapeCalledTwice",
                                       "HandleScopeMismatch",
                                       "CallbackScopeMismatch",
                                       "QueueFull",
                                       "Closing",
                                       "BigintExpected",
                                       "DateExpected",
                                       "ArrayBufferExpected",
                                       "DetachableArraybufferExpected",
                                       "WouldDeadlock",
                                       "NoExternalBuffersAllowed"};
  const int n = static_cast<int>(status);
  if (n < 0 || n >= static_cast<int>(sizeof(kNames) / sizeof(kNames[0]))) return "Unknown";
  return kNames[n];
}

const char* type_name(napi_env env, napi_value value) {
  napi_valuetype t;
  if (napi_typeof(env, value, &t) != napi_ok) return "Unknown";
  switch (t) {
    case napi_undefined:
      return "Undefined";
    case napi_null:
      return "Null";
    case napi_boolean:
      return "Boolean";
    case napi_number:
      return "Number";
    case napi_string:
      return "String";
    case napi_symbol:
      return "Symbol";
    case napi_object:
      return "Object";
    case napi_function:
      return "Function";
    case napi_external:
      return "External";
    default:
      return "Unknown";
  }
}

OpError call_error(napi_env env, napi_status status, const char* message) {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok || !pending) {
    return OpError{status, message, nullptr};
  }
  napi_value exception;
  // The exception has to be cleared before the coercion below, because Node-API refuses calls that
  // may run JavaScript while one is pending.
  if (napi_get_and_clear_last_exception(env, &exception) != napi_ok) {
    return OpError{status, message, nullptr};
  }
  std::string text;
  napi_value str;
  size_t len = 0;
  if (napi_coerce_to_string(env, exception, &str) == napi_ok &&
      napi_get_value_string_utf8(env, str, nullptr, 0, &len) == napi_ok) {
    text.resize(len + 1);
    napi_get_value_string_utf8(env, str, text.data(), len + 1, &len);
    text.resize(len);
  } else {
    // Coercion itself threw (a Symbol, say): drop that second exception, keep the first.
    napi_value ignored;
    bool again = false;
    if (napi_is_exception_pending(env, &again) == napi_ok && again) {
      napi_get_and_clear_last_exception(env, &ignored);
    }
  }
  // The status passed in is dropped here: once JavaScript has thrown, the error is a generic
  // failure with the exception's text.
  OpError error{napi_generic_failure, std::move(text), nullptr};
  // Only objects can be referenced; a thrown primitive is not an Error either, so it would be
  // wrapped in a new Error with this message anyway.
  napi_valuetype t;
  if (napi_typeof(env, exception, &t) != napi_ok || (t != napi_object && t != napi_function)) {
    return error;
  }
  // The reference keeps the exception alive after the current handle scope closes, until
  // throw_error deletes it.
  napi_status s = napi_create_reference(env, exception, 1, &error.thrown);
  if (s != napi_ok) return OpError{s, "Create Error reference failed", nullptr};
  return error;
}

void throw_error(napi_env env, OpError error) {
  if (error.status == napi_pending_exception) return;
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
    napi_value exception;
    // The earlier exception wins, so this error's reference is released unused. The pending one is
    // then taken out and thrown again unchanged.
    if (error.thrown) napi_delete_reference(env, error.thrown);
    if (napi_get_and_clear_last_exception(env, &exception) == napi_ok) napi_throw(env, exception);
    return;
  }
  if (error.thrown) {
    napi_value value;
    napi_status s = napi_get_reference_value(env, error.thrown, &value);
    napi_delete_reference(env, error.thrown);
    bool is_error = false;
    // Only real Errors are thrown again as they are. A thrown plain object falls through to a new
    // Error with its string form, so {a: 1} normally arrives as "[object Object]" with code
    // GenericFailure.
    if (s == napi_ok && value && napi_is_error(env, value, &is_error) == napi_ok && is_error) {
      napi_throw(env, value);
      return;
    }
  }
  const char* code = status_name(error.status);
  napi_value code_str, message_str, err;
  // The message is passed with its length, so an embedded zero byte survives. The fallback takes a
  // C string and would stop at the first one.
  if (napi_create_string_utf8(env, code, NAPI_AUTO_LENGTH, &code_str) != napi_ok ||
      napi_create_string_utf8(env, error.message.data(), error.message.size(), &message_str) !=
          napi_ok ||
      napi_create_error(env, code_str, message_str, &err) != napi_ok) {
    napi_throw_error(env, code, error.message.c_str());
    return;
  }
  napi_throw(env, err);
}

}  // namespace binding
