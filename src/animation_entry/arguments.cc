// animation_entry/arguments.cc: the shared argument readers.
#include "animation_entry/arguments.h"

#include <cmath>
#include <string>

#include "binding/result.h"

namespace animation {

binding::Result<Numbers> numbers_value(napi_env env, napi_value v, const char* what) {
  auto view = binding::typed_array(env, v, napi_float64_array);
  if (!view) return binding::invalid_arg(std::string("Expected a Float64Array of ") + what);
  // An empty array passes with a count of 0, so callers compare the count before reading data[0],
  // as frame_call does.
  return Numbers{static_cast<const double*>(view->data), view->length};
}

binding::Result<const double*> settings_numbers(binding::Call& c, size_t i, size_t n) {
  if (!c.ready()) return c.init_error();
  auto view = binding::typed_array(c.env(), c.arg(i), napi_float64_array);
  // The exact length lets a caller index 0 to n - 1 with no further bounds checks.
  if (!view || view->length != n) {
    return binding::invalid_arg("Expected a Float64Array of " + std::to_string(n) + " settings");
  }
  return static_cast<const double*>(view->data);
}

binding::Result<binding::ByteView> bytes_value(napi_env env, napi_value v) {
  auto view = binding::typed_array(env, v, napi_uint8_array);
  if (!view) return binding::invalid_arg("Expected a Uint8Array");
  // The size goes unchecked here: frames_arg and palette_arg each apply their own limits.
  return binding::ByteView{static_cast<uint8_t*>(view->data), view->length};
}

// Both ends count. NaN fails the first comparison, and 2.5 fails the last because its floor is 2.
bool whole(double x, double lo, double hi) { return x >= lo && x <= hi && x == std::floor(x); }

binding::OpError codec_failure(const char* prefix, gif::Status s) {
  return binding::generic_failure(prefix + std::string(s.text));
}

}  // namespace animation
