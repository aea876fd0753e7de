// binding/values.cc: result conversions.
#include "binding/values.h"

#include "binding/errors.h"
#include "binding/guard.h"

namespace binding {

Result<napi_value> undefined_value(napi_env env) {
  napi_value v;
  napi_status s = napi_get_undefined(env, &v);
  if (s != napi_ok) return OpError{s, "Failed to create napi undefined value"};
  return v;
}

Result<napi_value> null_value(napi_env env) {
  napi_value v;
  napi_status s = napi_get_null(env, &v);
  if (s != napi_ok) return OpError{s, "Failed to convert an absent value into napi null"};
  return v;
}

Result<napi_value> u32_value(napi_env env, uint32_t n) {
  napi_value v;
  napi_status s = napi_create_uint32(env, n, &v);
  if (s != napi_ok) return OpError{s, "Failed to create napi value from u32"};
  return v;
}

Result<napi_value> i32_value(napi_env env, int32_t n) {
  napi_value v;
  napi_status s = napi_create_int32(env, n, &v);
  if (s != napi_ok) return OpError{s, "Failed to create napi value from i32"};
  return v;
}

Result<napi_value> bool_value(napi_env env, bool b) {
  napi_value v;
  napi_status s = napi_get_boolean(env, b, &v);
  if (s != napi_ok) return OpError{s, "Failed to create napi value from bool"};
  return v;
}

Result<napi_value> string_array_value(napi_env env, const std::vector<std::string>& items) {
  napi_value array;
  napi_status s = napi_create_array_with_length(env, items.size(), &array);
  if (s != napi_ok) return OpError{s, "Failed to create napi Array"};
  for (size_t i = 0; i < items.size(); ++i) {
    napi_value str;
    s = napi_create_string_utf8(env, items[i].data(), items[i].size(), &str);
    if (s != napi_ok) return OpError{s, "Failed to create napi string"};
    s = napi_set_element(env, array, static_cast<uint32_t>(i), str);
    if (s != napi_ok) {
      return OpError{s, "Failed to set element with index `" + std::to_string(i) + "`"};
    }
  }
  return array;
}

// Byte results are plain Buffers in memory the engine owns: they are freed by the garbage
// collector itself, where an external Buffer's memory would wait for its finaliser, which
// Node-API runs only when the event loop turns.
Result<napi_value> new_buffer(napi_env env, size_t size, uint8_t** data) {
  napi_value v;
  void* at = nullptr;
  check_engine_allocation(size);
  napi_status s = napi_create_buffer(env, size, &at, &v);
  if (s != napi_ok) return call_error(env, s, "Failed to create napi buffer");
  *data = static_cast<uint8_t*>(at);
  return v;
}

// One copy, made by the engine: where the addon's memory is not the engine's (the
// WebAssembly build), the bytes go straight from it into a Buffer of the engine's, with no
// block of the addon's memory made, filled and copied again on the way.
Result<napi_value> buffer_copy_value(napi_env env, const uint8_t* data, size_t size) {
  napi_value v;
  check_engine_allocation(size);
  napi_status s = napi_create_buffer_copy(env, size, data, nullptr, &v);
  if (s != napi_ok) return call_error(env, s, "Failed to create napi buffer");
  return v;
}

Result<napi_value> buffer_value(napi_env env, const std::vector<uint8_t>& bytes) {
  return buffer_copy_value(env, bytes.data(), bytes.size());
}

}  // namespace binding
