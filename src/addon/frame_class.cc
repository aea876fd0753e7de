// addon/frame_class.cc: the Frame class: its record's block and conversions, field accessors,
// pixel and palette buffers, and the property tables that bind them (the factories live in
// frame_factories.cc).
#include "addon/frame_class.h"

#include <cstring>

#include "binding/accessors.h"
#include "binding/call.h"
#include "binding/registry.h"

namespace frame {

using binding::Call;
using binding::Result;

// Stores each JavaScript Frame as one block and supplies the functions behind its properties. The
// block is a FrameRecord, then the palette bytes, then the pixel bytes, so the sizes in the record
// are what locate and bound the data. new_frame builds the block of a new object, while
// replace_bytes gives an existing object another one when the palette is set or the pixel length
// changes. Both use set_bytes to record the sizes before pixels() is called. The remaining setters
// edit the record in place, and the tables at the end bind everything to the class.
FrameRecord fields_of(const gif::FrameData& f) {
  FrameRecord r;
  r.settings() = f.settings();
  r.speed = f.speed;
  r.kind = f.kind;
  // The sizes and has_palette keep their defaults because this local record has no bytes behind
  // it; set_bytes fills them in once a block exists.
  return r;
}

// r must be the record inside its block, not a copy: palette() and pixels() compute addresses from
// the record's own position. The view owns nothing and must not be used after that block is gone.
gif::FrameView view_of(const FrameRecord& r) {
  gif::FrameView v;
  v.settings() = r.settings();
  v.pixels = r.pixels();
  v.pixel_size = r.pixel_size;
  // Needed besides the size, since a frame can have a palette of zero bytes, which is not the same
  // as having none.
  v.has_palette = r.has_palette;
  v.palette = r.palette();
  v.palette_size = r.palette_size;
  v.speed = r.speed;
  v.kind = r.kind;
  return v;
}

namespace {
// The memory after r must already have room for the palette and the pixels. The pixels themselves
// are left for the caller to write.
void set_bytes(FrameRecord& r, const uint8_t* palette, size_t palette_size, bool has_palette,
               size_t pixel_size) {
  r.has_palette = has_palette;
  // Set before anyone calls pixels(), which adds this size to the end of the record. With a 6-byte
  // palette the pixels start 6 bytes after the record; without a palette they start right after
  // it.
  r.palette_size = has_palette ? palette_size : 0;
  r.pixel_size = pixel_size;
  // The test also covers an absent palette, whose pointer may be null; memcpy must not be given a
  // null pointer even for zero bytes.
  if (r.palette_size) std::memcpy(reinterpret_cast<uint8_t*>(&r + 1), palette, r.palette_size);
}
}  // namespace

// Sizes already in `fields` do not matter, as set_bytes overwrites them. On failure *pixels is
// left untouched, so the caller must check the result before writing.
Result<napi_value> new_frame(napi_env env, FrameRecord fields, const uint8_t* palette,
                             size_t palette_size, bool has_palette, size_t pixel_size,
                             uint8_t** pixels) {
  // A 768-byte palette and 100 pixel bytes ask for 868 bytes beyond the record.
  const size_t extra = (has_palette ? palette_size : 0) + pixel_size;
  uint8_t* tail = nullptr;
  auto object = binding::construct_block(env, std::move(fields), extra, &tail);
  if (!object.ok()) return object;
  // tail points just past the record, so one FrameRecord back is the record itself, the same
  // adjacency that palette() relies on.
  FrameRecord& r = *(reinterpret_cast<FrameRecord*>(tail) - 1);
  set_bytes(r, palette, palette_size, has_palette, pixel_size);
  *pixels = r.pixels();
  return object;
}

namespace {

// Gives `self` a new block with its fields, the given palette and the given pixels (either
// may be the old ones: the old block stays alive until the call returns).
binding::Done replace_bytes(Call& c, const FrameRecord& old, const uint8_t* palette,
                            size_t palette_size, bool has_palette, const uint8_t* pixels,
                            size_t pixel_size) {
  uint8_t* tail = nullptr;
  const size_t extra = (has_palette ? palette_size : 0) + pixel_size;
  // Copied because old is the record in the block being replaced and the fields are handed over by
  // move.
  FrameRecord fields = old;
  auto r = binding::detail::attach_block(c.env(), c.self(), std::move(fields), extra, &tail);
  if (!r.ok()) return r.error();
  // The copied fields still carry the old sizes, so they are corrected here before pixels() is
  // used below.
  set_bytes(*r.value(), palette, palette_size, has_palette, pixel_size);
  if (pixel_size) std::memcpy(r.value()->pixels(), pixels, pixel_size);
  return binding::ok();
}

// js_set_dispose casts whatever enum_arg accepts straight to gif::Disposal, so this description
// has to agree with that enum.
const binding::EnumInfo kDisposal{"DisposalMethod", 0, 3};

napi_value js_get_dispose(napi_env env, napi_callback_info info) {
  return binding::get_with<FrameRecord>(env, info, [](napi_env e, FrameRecord& f) {
    return binding::u32_value(e, static_cast<uint8_t>(f.dispose));
  });
}
napi_value js_set_dispose(napi_env env, napi_callback_info info) {
  return binding::set_with<FrameRecord>(
      env, info, [](Call& c) { return c.enum_arg(0, kDisposal); },
      [](FrameRecord& f, int32_t v) { f.dispose = static_cast<gif::Disposal>(v); });
}

napi_value js_get_transparent(napi_env env, napi_callback_info info) {
  return binding::get_with<FrameRecord>(env, info, [](napi_env e, FrameRecord& f) {
    return binding::nullable(e, f.transparent, binding::u32_value);
  });
}
// Every uint8_t value, 0 included, is a usable index, so "no transparency" is carried by an empty
// optional instead of a reserved number.
napi_value js_set_transparent(napi_env env, napi_callback_info info) {
  return binding::set_with<FrameRecord>(
      env, info, [](Call& c) { return c.optional_u8(0); },
      [](FrameRecord& f, std::optional<uint8_t> v) { f.transparent = v; });
}

napi_value js_get_buffer(napi_env env, napi_callback_info info) {
  return binding::get_with<FrameRecord>(env, info, [](napi_env e, FrameRecord& f) {
    // JavaScript receives a copy, so writing to the returned buffer leaves the frame unchanged,
    // and the buffer does not depend on the frame's current block.
    return binding::buffer_copy_value(e, f.pixels(), f.pixel_size);
  });
}

napi_value js_get_palette(napi_env env, napi_callback_info info) {
  return binding::get_with<FrameRecord>(
      env, info, [](napi_env e, FrameRecord& f) -> Result<napi_value> {
        // A missing palette reads as null, while a palette of zero length reads as an empty
        // buffer.
        if (!f.has_palette) return binding::null_value(e);
        return binding::buffer_copy_value(e, f.palette(), f.palette_size);
      });
}

napi_value js_set_buffer(napi_env env, napi_callback_info info) {
  binding::CallWith<1> c(env, info);
  auto self = c.receiver<FrameRecord>();
  if (!self.ok()) return c.fail(self.error());
  auto pixels = c.bytes(0);
  if (!pixels.ok()) return c.fail(pixels.error());
  const FrameRecord& f = *self.value();
  const binding::ByteView v = pixels.value();
  // With an equal length the layout stays valid, so the bytes are overwritten in place. A frame
  // with 400 pixel bytes given 400 more keeps its block; given 300 it gets a new one.
  if (v.size == f.pixel_size) {
    // memmove allows the argument to overlap the frame's own bytes.
    if (v.size) std::memmove(self.value()->pixels(), v.data, v.size);
    return c.finish(binding::ok());
  }
  // The current palette is passed along because the new block starts without one.
  return c.finish(replace_bytes(c, f, f.palette(), f.palette_size, f.has_palette, v.data, v.size));
}

napi_value js_set_palette(napi_env env, napi_callback_info info) {
  binding::CallWith<1> c(env, info);
  auto self = c.receiver<FrameRecord>();
  if (!self.ok()) return c.fail(self.error());
  auto palette = c.optional_bytes(0);
  if (!palette.ok()) return c.fail(palette.error());
  const FrameRecord& f = *self.value();
  const std::optional<binding::ByteView>& p = palette.value();
  // Even a palette of equal size takes a new block. When the size does change, the pixels move
  // with it: from 768 palette bytes to 6, they go from offset 768 to offset 6. An empty optional
  // drops the palette.
  return c.finish(replace_bytes(c, f, p ? p->data : nullptr, p ? p->size : 0, p.has_value(),
                                f.pixels(), f.pixel_size));
}

// buffer and palette have getters only; replacing them goes through setBuffer and setPalette,
// which may need a new block. This table and kFields both contribute to the class named "Frame".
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

// These setters change the record alone and never the bytes behind it.
const binding::ClassRegistrar kFields(
    15, "Frame",
    {
        binding::accessor("delay", binding::u16_getter<FrameRecord, &FrameRecord::delay>,
                          binding::u16_setter<FrameRecord, &FrameRecord::delay>),
        binding::accessor("dispose", js_get_dispose, js_set_dispose),
        binding::accessor("transparent", js_get_transparent, js_set_transparent),
        binding::accessor("needsUserInput",
                          binding::bool_getter<FrameRecord, &FrameRecord::needs_user_input>,
                          binding::bool_setter<FrameRecord, &FrameRecord::needs_user_input>),
        binding::accessor("top", binding::u16_getter<FrameRecord, &FrameRecord::top>,
                          binding::u16_setter<FrameRecord, &FrameRecord::top>),
        binding::accessor("left", binding::u16_getter<FrameRecord, &FrameRecord::left>,
                          binding::u16_setter<FrameRecord, &FrameRecord::left>),
        binding::accessor("width", binding::u16_getter<FrameRecord, &FrameRecord::width>,
                          binding::u16_setter<FrameRecord, &FrameRecord::width>),
        binding::accessor("height", binding::u16_getter<FrameRecord, &FrameRecord::height>,
                          binding::u16_setter<FrameRecord, &FrameRecord::height>),
        binding::accessor("interlaced", binding::bool_getter<FrameRecord, &FrameRecord::interlaced>,
                          binding::bool_setter<FrameRecord, &FrameRecord::interlaced>),
    });

}  // namespace
}  // namespace frame
