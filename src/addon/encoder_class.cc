// addon/encoder_class.cc: the Encoder class: its record (a gif::Encoder and the constructor's
// palette), value conversion for construction, setRepeat, addFrame, getBuffer, the palette,
// width and height getters, and the property tables that bind them. The stream, the size
// check, frame conversion and the trailer are gif::Encoder's.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "addon/frame_class.h"
#include "binding/accessors.h"
#include "binding/call.h"
#include "binding/registry.h"
#include "binding/values.h"
#include "gif/encoder.h"
#include "gif/format.h"

namespace encoder {

using binding::Call;
using binding::Done;
using binding::Result;

// The record at the start of the Encoder's block (binding/block.h): the codec, whose bytes
// are taken after every call so that it holds no memory between calls, then the
// constructor's palette, byte for byte, and the stream, with room to grow.
struct EncoderRecord {
  gif::Encoder codec;
  bool has_palette = false;
  size_t palette_size = 0;
  size_t stream_size = 0;
  size_t capacity = 0;  // stream bytes the block has room for

  const uint8_t* palette() const { return reinterpret_cast<const uint8_t*>(this + 1); }
  const uint8_t* stream() const { return palette() + palette_size; }
  uint8_t* stream() { return reinterpret_cast<uint8_t*>(this + 1) + palette_size; }
};

}  // namespace encoder

namespace binding {
template <>
struct ClassTraits<encoder::EncoderRecord> {
  static constexpr const char* kName = "Encoder";
  static inline const napi_type_tag kTag = random_type_tag();
  static constexpr bool kEmptyAtRest = true;  // the codec's stream, taken after every call
};
}  // namespace binding

namespace encoder {

namespace {

constexpr char kCreatePrefix[] = "Failed to create a GIF Encoder: ";
constexpr char kFramePrefix[] = "Failed to write a frame: ";
// Stream room a new encoder's block has beyond its header part.
constexpr size_t kFirstRoom = 1024;

// Moves what the codec has written to the end of the block's stream, moving the record to a
// block twice as large when the bytes do not fit. When that fails the bytes are dropped:
// the stream stays as it was before the call, and so does the codec, which has nothing else
// to undo for an append.
Done keep_bytes(Call& c, EncoderRecord*& rec) {
  gif::Bytes taken = rec->codec.take_bytes();
  if (taken.empty()) return binding::ok();
  const size_t need = rec->stream_size + taken.size();
  if (need > rec->capacity) {
    EncoderRecord moved = *rec;
    moved.capacity = std::max(need, rec->capacity * 2);
    uint8_t* tail = nullptr;
    auto grown = binding::detail::attach_block(c.env(), c.self(), std::move(moved),
                                               rec->palette_size + moved.capacity, &tail);
    if (!grown.ok()) return grown.error();
    std::memcpy(tail, rec->palette(), rec->palette_size + rec->stream_size);
    rec = grown.value();  // the old block stays alive until the call returns
  }
  std::memcpy(rec->stream() + rec->stream_size, taken.data(), taken.size());
  rec->stream_size = need;
  return binding::ok();
}

// A refused frame leaves the stream as it was.
Done encoder_add_frame(Call& c, EncoderRecord*& enc, const gif::FrameView& frame) {
  gif::Status s = enc->codec.add_frame(frame);
  if (s.text == gif::err::kFrameDimensions) {
    return binding::generic_failure(
        "Frame dimensions " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
        " do not match encoder dimensions " + std::to_string(enc->codec.width()) + "x" +
        std::to_string(enc->codec.height()));
  }
  if (!s.ok()) return binding::generic_failure(std::string(kFramePrefix) + s.text);
  return keep_bytes(c, enc);
}

Result<napi_value> encoder_get_buffer(napi_env env, const EncoderRecord& enc) {
  // The stream and the trailer, as gif::Encoder::copy_finished gives them.
  const bool trailer = !enc.codec.finished();
  uint8_t* out = nullptr;
  auto buffer = binding::new_buffer(env, enc.stream_size + trailer, &out);
  if (!buffer.ok()) return buffer;
  if (enc.stream_size) std::memcpy(out, enc.stream(), enc.stream_size);
  if (trailer) out[enc.stream_size] = gif::format::kTrailer;
  return buffer;
}

// setRepeat's count: negative loops for ever (stored as 0), 0 writes no looping extension.
Done encoder_set_repeat(Call& c, EncoderRecord*& enc, int16_t repeat) {
  if (repeat == 0) return binding::ok();
  gif::Status s = enc->codec.loop(repeat < 0 ? 0 : static_cast<uint16_t>(repeat));
  if (!s.ok()) return binding::generic_failure(s.text);
  return keep_bytes(c, enc);
}

napi_value js_constructor(napi_env env, napi_callback_info info) {
  binding::CallWith<3> c(env, info);
  auto width = c.u16(0);
  if (!width.ok()) return c.fail(width.error());
  auto height = c.u16(1);
  if (!height.ok()) return c.fail(height.error());
  auto palette = c.optional_bytes(2);
  if (!palette.ok()) return c.fail(palette.error());
  const std::optional<binding::ByteView>& p = palette.value();
  EncoderRecord rec;
  gif::Status s =
      rec.codec.begin(width.value(), height.value(), p ? p->data : nullptr, p ? p->size : 0);
  if (!s.ok()) return c.fail(binding::generic_failure(std::string(kCreatePrefix) + s.text));
  const gif::Bytes head = rec.codec.take_bytes();
  rec.has_palette = p.has_value();
  rec.palette_size = p ? p->size : 0;
  rec.stream_size = head.size();
  rec.capacity = head.size() + kFirstRoom;
  const size_t extra = rec.palette_size + rec.capacity;
  uint8_t* tail = nullptr;
  auto attached = c.attach_block(std::move(rec), extra, &tail);
  if (!attached.ok()) return c.fail(attached.error());
  if (p && p->size) std::memcpy(tail, p->data, p->size);
  std::memcpy(attached.value()->stream(), head.data(), head.size());
  return c.self();
}

napi_value js_add_frame(napi_env env, napi_callback_info info) {
  binding::CallWith<1> c(env, info);
  auto self = c.receiver<EncoderRecord>();
  if (!self.ok()) return c.fail(self.error());
  auto frame = c.instance_arg<frame::FrameRecord>(0);
  if (!frame.ok()) return c.fail(frame.error());
  EncoderRecord* enc = self.value();
  return c.finish(encoder_add_frame(c, enc, frame::view_of(*frame.value())));
}

napi_value js_get_buffer(napi_env env, napi_callback_info info) {
  binding::CallWith<0> c(env, info);
  auto self = c.receiver<EncoderRecord>();
  if (!self.ok()) return c.fail(self.error());
  return c.finish(encoder_get_buffer(env, *self.value()));
}

napi_value js_get_palette(napi_env env, napi_callback_info info) {
  return binding::get_with<EncoderRecord>(
      env, info, [](napi_env e, EncoderRecord& r) -> Result<napi_value> {
        if (!r.has_palette) return binding::null_value(e);
        return binding::buffer_copy_value(e, r.palette(), r.palette_size);
      });
}

napi_value js_set_repeat(napi_env env, napi_callback_info info) {
  binding::CallWith<1> c(env, info);
  auto self = c.receiver<EncoderRecord>();
  if (!self.ok()) return c.fail(self.error());
  auto repeat = c.i16(0);
  if (!repeat.ok()) return c.fail(repeat.error());
  EncoderRecord* enc = self.value();
  return c.finish(encoder_set_repeat(c, enc, repeat.value()));
}

napi_value js_get_width(napi_env env, napi_callback_info info) {
  return binding::get_with<EncoderRecord>(env, info, [](napi_env e, EncoderRecord& r) {
    return binding::u32_value(e, r.codec.width());
  });
}

napi_value js_get_height(napi_env env, napi_callback_info info) {
  return binding::get_with<EncoderRecord>(env, info, [](napi_env e, EncoderRecord& r) {
    return binding::u32_value(e, r.codec.height());
  });
}

const binding::ClassRegistrar kMethods(1, "Encoder",
                                       {
                                           binding::method("addFrame", js_add_frame, kFramePrefix),
                                           binding::constructor(js_constructor, kCreatePrefix),
                                           binding::method("getBuffer", js_get_buffer),
                                           binding::getter("palette", js_get_palette),
                                           binding::method("setRepeat", js_set_repeat),
                                       });

const binding::ClassRegistrar kSize(10, "Encoder",
                                    {
                                        binding::getter("width", js_get_width),
                                        binding::getter("height", js_get_height),
                                    });

}  // namespace
}  // namespace encoder
