// frame/frame.cc: the Frame class: field accessors, pixel and palette buffers, and the
// property tables that bind them (the factories live in frame_factories.cc).
#include "frame/frame.h"

#include "binding/call.h"
#include "binding/registry.h"

namespace frame {

using binding::Call;
using gif::FrameData;

namespace {

// Gives JavaScript access to the fields, pixels and palette of the gif::FrameData attached to a
// Frame object. Plain fields go through two templates, getter and setter, which hold the common
// checks while each property supplies small lambdas for conversion and storage. Pixels and palette
// are replaced through methods with their own code. Their bytes are copied in both directions, so
// JavaScript never shares memory with the record. Each write changes one member only: a new width,
// for example, leaves the pixels as they are.
const binding::EnumInfo kDisposal{"DisposalMethod", 0, 3};

template <class Read>
napi_value getter(napi_env env, napi_callback_info info, Read&& read) {
  Call c(env, info, 0);
  auto self = c.receiver<FrameData>();
  if (!self.ok()) return c.fail(self.error());
  return c.finish(read(env, *self.value()));
}

// A setter: arity check, receiver check, conversion, then the store (never before a
// conversion succeeded, so a failure keeps the old value).
template <class Convert, class Store>
napi_value setter(napi_env env, napi_callback_info info, Convert&& convert, Store&& store) {
  Call c(env, info, 1);
  auto arity = c.setter_arity();
  if (!arity.ok()) return c.fail(arity.error());
  auto self = c.receiver<FrameData>();
  if (!self.ok()) return c.fail(self.error());
  // convert receives the whole Call so that each property can pick its own conversion; a refused
  // value comes back as an error result, which ends the call before store runs.
  auto value = convert(c);
  if (!value.ok()) return c.fail(value.error());
  store(*self.value(), value.value());
  return c.finish(binding::ok());
}

// The argument is used both as a FrameData member and as part of the function names, so it must
// match the member's spelling exactly. U16_FIELD(delay) defines js_get_delay and js_set_delay,
// both working on f.delay; the JavaScript name is given separately in kFields.
#define U16_FIELD(field)                                                                    \
  napi_value js_get_##field(napi_env env, napi_callback_info info) {                        \
    return getter(env, info,                                                                \
                  [](napi_env e, FrameData& f) { return binding::u32_value(e, f.field); }); \
  }                                                                                         \
  napi_value js_set_##field(napi_env env, napi_callback_info info) {                        \
    return setter(                                                                          \
        env, info, [](Call& c) { return c.u16(0); },                                        \
        [](FrameData& f, uint16_t v) { f.field = v; });                                     \
  }
U16_FIELD(delay)
U16_FIELD(top)
U16_FIELD(left)
U16_FIELD(width)
U16_FIELD(height)
#undef U16_FIELD

#define BOOL_FIELD(field)                                                                    \
  napi_value js_get_##field(napi_env env, napi_callback_info info) {                         \
    return getter(env, info,                                                                 \
                  [](napi_env e, FrameData& f) { return binding::bool_value(e, f.field); }); \
  }                                                                                          \
  napi_value js_set_##field(napi_env env, napi_callback_info info) {                         \
    return setter(                                                                           \
        env, info, [](Call& c) { return c.boolean(0); },                                     \
        [](FrameData& f, bool v) { f.field = v; });                                          \
  }
BOOL_FIELD(needs_user_input)
BOOL_FIELD(interlaced)
#undef BOOL_FIELD

napi_value js_get_dispose(napi_env env, napi_callback_info info) {
  return getter(env, info, [](napi_env e, FrameData& f) {
    return binding::u32_value(e, static_cast<uint8_t>(f.dispose));
  });
}
// The cast to gif::Disposal checks nothing itself. It relies on enum_arg having tested the number
// against kDisposal, whose bounds are 0 and 3, before the store runs.
napi_value js_set_dispose(napi_env env, napi_callback_info info) {
  return setter(
      env, info, [](Call& c) { return c.enum_arg(0, kDisposal); },
      [](FrameData& f, int32_t v) { f.dispose = static_cast<gif::Disposal>(v); });
}

napi_value js_get_transparent(napi_env env, napi_callback_info info) {
  // The field is optional, so an unset index is reported as null and stays distinct from index 0,
  // which is a valid transparent entry.
  return getter(env, info, [](napi_env e, FrameData& f) {
    return binding::nullable(e, f.transparent, binding::u32_value);
  });
}
// An empty optional is stored like any other value and so clears the transparent index, while 0
// selects the first palette entry.
napi_value js_set_transparent(napi_env env, napi_callback_info info) {
  return setter(
      env, info, [](Call& c) { return c.optional_u8(0); },
      [](FrameData& f, std::optional<uint8_t> v) { f.transparent = v; });
}

napi_value js_get_buffer(napi_env env, napi_callback_info info) {
  // The explicit gif::Bytes makes a fresh copy of the pixels on each read. Writing to the returned
  // buffer, as in frame.buffer[0] = 1, therefore changes only that copy; setBuffer is the way to
  // change the frame.
  return getter(env, info, [](napi_env e, FrameData& f) {
    return binding::buffer_value(e, gif::Bytes(f.pixels));
  });
}

napi_value js_get_palette(napi_env env, napi_callback_info info) {
  return getter(env, info, [](napi_env e, FrameData& f) -> binding::Result<napi_value> {
    if (!f.palette) return binding::null_value(e);
    return binding::buffer_value(e, gif::Bytes(*f.palette));
  });
}

napi_value js_set_buffer(napi_env env, napi_callback_info info) {
  Call c(env, info, 1);
  auto self = c.receiver<FrameData>();
  if (!self.ok()) return c.fail(self.error());
  auto pixels = c.bytes(0);
  if (!pixels.ok()) return c.fail(pixels.error());
  const binding::ByteView v = pixels.value();
  // assign replaces the old contents and takes the new length, so an empty buffer leaves no
  // pixels. The length is not compared with width and height here.
  self.value()->pixels.assign(v.data, v.data + v.size);
  return c.finish(binding::ok());
}

napi_value js_set_palette(napi_env env, napi_callback_info info) {
  Call c(env, info, 1);
  auto self = c.receiver<FrameData>();
  if (!self.ok()) return c.fail(self.error());
  auto palette = c.optional_bytes(0);
  if (!palette.ok()) return c.fail(palette.error());
  // No palette and an empty palette are kept apart: the first resets the field, so the getter
  // returns null, while the second stores zero bytes and reads back as an empty buffer.
  if (palette.value()) {
    const binding::ByteView v = *palette.value();
    self.value()->palette = gif::Bytes(v.data, v.data + v.size);
  } else {
    self.value()->palette.reset();
  }
  return c.finish(binding::ok());
}

// The from... factories are defined elsewhere and declared in frame.h; they are bound as static
// methods, so they are called on the class and not on a frame.
const binding::ClassRegistrar kBuffers(12, "Frame",
                                       {
                                           binding::getter("buffer", js_get_buffer),
                                           binding::static_method("fromHex", js_from_hex),
                                           binding::static_method("fromIndexedPixels",
                                                                  js_from_indexed_pixels),
                                           binding::static_method("fromRgb", js_from_rgb),
                                           binding::static_method("fromRgba", js_from_rgba),
                                           binding::getter("palette", js_get_palette),
                                           binding::method("setBuffer", js_set_buffer),
                                           binding::method("setPalette", js_set_palette),
                                       });

// This table adds to the same class name as kBuffers. Each accessor pairs a getter with a setter,
// so these properties can be assigned directly, unlike buffer and palette, which have getters
// only.
const binding::ClassRegistrar kFields(
    15, "Frame",
    {
        binding::accessor("delay", js_get_delay, js_set_delay),
        binding::accessor("dispose", js_get_dispose, js_set_dispose),
        binding::accessor("transparent", js_get_transparent, js_set_transparent),
        binding::accessor("needsUserInput", js_get_needs_user_input, js_set_needs_user_input),
        binding::accessor("top", js_get_top, js_set_top),
        binding::accessor("left", js_get_left, js_set_left),
        binding::accessor("width", js_get_width, js_set_width),
        binding::accessor("height", js_get_height, js_set_height),
        binding::accessor("interlaced", js_get_interlaced, js_set_interlaced),
    });

}  // namespace
}  // namespace frame
