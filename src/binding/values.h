// binding/values.h: result conversions, native values to new JavaScript values.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "binding/result.h"

namespace binding {

Result<napi_value> undefined_value(napi_env env);
Result<napi_value> null_value(napi_env env);
Result<napi_value> u32_value(napi_env env, uint32_t v);
Result<napi_value> i32_value(napi_env env, int32_t v);
Result<napi_value> bool_value(napi_env env, bool v);
Result<napi_value> string_array_value(napi_env env, const std::vector<std::string>& items);
// A new Buffer of `size` uninitialised bytes at *data, for the caller to fill at once.
Result<napi_value> new_buffer(napi_env env, size_t size, uint8_t** data);
// A new Buffer with a copy of data[0..size).
Result<napi_value> buffer_copy_value(napi_env env, const uint8_t* data, size_t size);
// A new Buffer with a copy of `bytes`.
Result<napi_value> buffer_value(napi_env env, const std::vector<uint8_t>& bytes);

template <class T, class F>
Result<napi_value> nullable(napi_env env, const std::optional<T>& v, F&& make) {
  if (!v) return null_value(env);
  return make(env, *v);
}

}  // namespace binding
