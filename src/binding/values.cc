// binding/values.cc: result conversions and the external Buffer rule.
#include "binding/values.h"

#include <cstring>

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

namespace {
void release_bytes(napi_env, void*, void* hint) { delete static_cast<std::vector<uint8_t>*>(hint); }
}  // namespace

Result<napi_value> buffer_value(napi_env env, std::vector<uint8_t>&& bytes) {
  napi_value v;
  napi_status s;
  if (bytes.empty()) {
    void* data;
    s = napi_create_buffer(env, 0, &data, &v);
    if (s != napi_ok) return OpError{s, "Failed to create napi buffer"};
    return v;
  }
  auto* owned = new std::vector<uint8_t>(std::move(bytes));
  s = napi_create_external_buffer(env, owned->size(), owned->data(), release_bytes, owned, &v);
  if (s == napi_ok) return v;
  if (s == napi_no_external_buffers_allowed) {
    void* copy;
    s = napi_create_buffer_copy(env, owned->size(), owned->data(), &copy, &v);
  }
  delete owned;
  if (s != napi_ok) return OpError{s, "Failed to create napi buffer"};
  return v;
}

Result<napi_value> buffer_copy_value(napi_env env, const uint8_t* data, size_t size) {
  return buffer_value(env, std::vector<uint8_t>(data, data + size));
}

}  // namespace binding
