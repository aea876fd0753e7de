// addon/frame_class.h: the Frame class's record as the binding layer keeps it (in the Frame's
// block, binding/block.h), its conversions to and from gif::FrameData, and the static
// factories that frame.cc registers with the class.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "binding/instance.h"
#include "binding/result.h"
#include "gif/frame_data.h"

namespace frame {

// gif::FrameData without its byte vectors: the palette (when there is one) and the pixels
// follow the record in its block, so a Frame holds no memory of its own.
struct FrameRecord : gif::ImageSettings {
  FrameRecord() { delay = 1; }  // as FrameData

  std::optional<uint8_t> speed;  // quantiser speed 1..30 for full-colour kinds
  gif::PixelKind kind = gif::PixelKind::Rgba;
  bool has_palette = false;
  size_t palette_size = 0;  // bytes, any length
  size_t pixel_size = 0;

  const uint8_t* palette() const { return reinterpret_cast<const uint8_t*>(this + 1); }
  const uint8_t* pixels() const { return palette() + palette_size; }
  uint8_t* pixels() { return reinterpret_cast<uint8_t*>(this + 1) + palette_size; }
};

// The fields of f (its byte sizes left at zero).
FrameRecord fields_of(const gif::FrameData& f);
// The record's fields and bytes as the codec reads a frame, borrowed from its block.
gif::FrameView view_of(const FrameRecord& r);

// A new Frame with the fields of `fields`, a copy of palette[0..palette_size) when
// has_palette, and pixel_size bytes of pixels for the caller to write through *pixels.
binding::Result<napi_value> new_frame(napi_env env, FrameRecord fields, const uint8_t* palette,
                                      size_t palette_size, bool has_palette, size_t pixel_size,
                                      uint8_t** pixels);

napi_value js_from_rgba(napi_env env, napi_callback_info info);
napi_value js_from_rgb(napi_env env, napi_callback_info info);
napi_value js_from_indexed_pixels(napi_env env, napi_callback_info info);
napi_value js_from_hex(napi_env env, napi_callback_info info);
}  // namespace frame

namespace binding {
template <>
struct ClassTraits<frame::FrameRecord> {
  static constexpr const char* kName = "Frame";
  static inline const napi_type_tag kTag = random_type_tag();
};
}  // namespace binding
