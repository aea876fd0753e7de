// frame/frame.h: the Frame class's native record (gif::FrameData) as the binding layer knows
// it, and the static factories that frame.cc registers with the class.
#pragma once

#include <node_api.h>

#include "binding/instance.h"
#include "gif/frame_data.h"

namespace binding {
template <>
struct ClassTraits<gif::FrameData> {
  static constexpr const char* kName = "Frame";
  static constexpr napi_type_tag kTag = {0x6a1f3c5e9b2d4f01ULL, 0x8c7e6d5a4b3c2d11ULL};
  static size_t heap_bytes(const gif::FrameData& f) {
    return f.pixels.capacity() + (f.palette ? f.palette->capacity() : 0);
  }
};
}  // namespace binding

namespace frame {
napi_value js_from_rgba(napi_env env, napi_callback_info info);
napi_value js_from_rgb(napi_env env, napi_callback_info info);
napi_value js_from_indexed_pixels(napi_env env, napi_callback_info info);
napi_value js_from_hex(napi_env env, napi_callback_info info);
}  // namespace frame
