// addon/frame_factories.cc: Frame.fromRgba, fromRgb, fromIndexedPixels and fromHex. Each
// checks its arguments (conversions, speed range, hex parsing, then the byte count), copies
// the pixels once and hands a new Frame to JavaScript.
#include <cstring>

#include "addon/colour_functions.h"
#include "addon/frame_class.h"
#include "binding/call.h"

namespace frame {

using binding::ByteView;
using binding::Call;
using binding::Result;
using gif::PixelKind;

namespace {

// Builds Frames from pixel bytes or hex strings, with every factory ending in make_frame. fromRgba
// and fromRgb differ only in the pixel kind they pass to from_full_colour; the indexed factory
// adds a palette and a transparent index, and the hex one first turns its strings into bytes.
// Arguments are converted from left to right and the first failure returns, so the order of the
// checks decides which error a caller sees. Input bytes are only borrowed until make_frame copies
// them into the new block.
binding::Done check_speed(std::optional<uint8_t> speed) {
  // An absent speed passes; 1 and 30 are accepted, 0 and 31 refused.
  if (speed && (*speed < 1 || *speed > 30)) {
    return binding::invalid_arg("Speed needs to be in the range 1-30");
  }
  return binding::ok();
}

// The common last step: the size check, then the record with the factory defaults and a
// copy of the pixels (and of the palette, when given).
Result<napi_value> make_frame(napi_env env, uint16_t width, uint16_t height, const uint8_t* pixels,
                              size_t pixel_size, PixelKind kind, std::optional<uint8_t> speed,
                              std::optional<ByteView> palette = std::nullopt,
                              std::optional<uint8_t> transparent = std::nullopt) {
  // Fields not set below keep the record's defaults, such as a delay of 1. The byte sizes are left
  // to new_frame.
  FrameRecord f;
  f.width = width;
  f.height = height;
  f.kind = kind;
  // Computed in 64 bits because 65535 x 65535 pixels at 4 bytes each would overflow 32. At 4 bytes
  // a pixel, 2 x 3 needs exactly 24 bytes. A zero width or height passes with an empty buffer.
  if (uint64_t{pixel_size} != uint64_t{width} * height * gif::kBytesPerPixel[uint8_t(kind)]) {
    return binding::invalid_arg("Buffer size mismatch");
  }
  f.speed = speed;
  f.transparent = transparent;
  uint8_t* out = nullptr;
  // Presence is passed apart from the size so that an empty palette is kept distinct from none.
  auto frame = new_frame(env, f, palette ? palette->data : nullptr, palette ? palette->size : 0,
                         palette.has_value(), pixel_size, &out);
  // out is still null if new_frame failed, so the result is tested first.
  if (frame.ok() && pixel_size) std::memcpy(out, pixels, pixel_size);
  return frame;
}

// fromRgba and fromRgb: width, height, pixel bytes, optional speed.
napi_value from_full_colour(napi_env env, napi_callback_info info, PixelKind kind) {
  binding::CallWith<4> c(env, info);
  auto width = c.u16(0);
  if (!width.ok()) return c.fail(width.error());
  auto height = c.u16(1);
  if (!height.ok()) return c.fail(height.error());
  auto pixels = c.bytes(2);
  if (!pixels.ok()) return c.fail(pixels.error());
  auto speed = c.optional_u8(3);
  if (!speed.ok()) return c.fail(speed.error());
  auto in_range = check_speed(speed.value());
  if (!in_range.ok()) return c.fail(in_range.error());
  const ByteView v = pixels.value();
  return c.finish(
      make_frame(env, width.value(), height.value(), v.data, v.size, kind, speed.value()));
}

}  // namespace

napi_value js_from_rgba(napi_env env, napi_callback_info info) {
  return from_full_colour(env, info, PixelKind::Rgba);
}

napi_value js_from_rgb(napi_env env, napi_callback_info info) {
  return from_full_colour(env, info, PixelKind::Rgb);
}

napi_value js_from_indexed_pixels(napi_env env, napi_callback_info info) {
  binding::CallWith<5> c(env, info);
  auto width = c.u16(0);
  if (!width.ok()) return c.fail(width.error());
  auto height = c.u16(1);
  if (!height.ok()) return c.fail(height.error());
  auto pixels = c.bytes(2);
  if (!pixels.ok()) return c.fail(pixels.error());
  // The palette may have any length, and leaving it out gives a frame without one.
  auto palette = c.optional_bytes(3);
  if (!palette.ok()) return c.fail(palette.error());
  auto transparent = c.optional_u8(4);
  if (!transparent.ok()) return c.fail(transparent.error());
  const ByteView v = pixels.value();
  // No speed is passed: it is a quantiser setting for full-colour kinds, and these pixels are
  // already indices.
  return c.finish(make_frame(env, width.value(), height.value(), v.data, v.size, PixelKind::Indexed,
                             std::nullopt, palette.value(), transparent.value()));
}

napi_value js_from_hex(napi_env env, napi_callback_info info) {
  binding::CallWith<4> c(env, info);
  auto width = c.u16(0);
  if (!width.ok()) return c.fail(width.error());
  auto height = c.u16(1);
  if (!height.ok()) return c.fail(height.error());
  auto hexes = c.string_array(2);
  if (!hexes.ok()) return c.fail(hexes.error());
  auto speed = c.optional_u8(3);
  if (!speed.ok()) return c.fail(speed.error());
  auto in_range = check_speed(speed.value());
  if (!in_range.ok()) return c.fail(in_range.error());
  // Parsed after the cheaper checks, so a bad speed costs no parsing. rgba owns the bytes that px
  // refers to and must live until make_frame has copied them.
  auto rgba = util::hex_to_rgba(hexes.value());
  if (!rgba.ok()) return c.fail(rgba.error());
  const gif::Bytes& px = rgba.value();
  // The kind stays Hex, not Rgba, although the bytes come from hex_to_rgba, so the size check uses
  // the table's entry for Hex.
  return c.finish(make_frame(env, width.value(), height.value(), px.data(), px.size(),
                             PixelKind::Hex, speed.value()));
}

}  // namespace frame
