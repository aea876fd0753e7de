// encoder/encoder.cc: the Encoder class: its record (a gif::Encoder and the constructor's
// palette), value conversion for construction, setRepeat, addFrame, getBuffer, the palette,
// width and height getters, and the property tables that bind them. The stream, the size
// check, frame conversion and the trailer are gif::Encoder's.
#include "gif/encoder.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>

#include "binding/call.h"
#include "binding/registry.h"
#include "binding/values.h"
#include "frame/frame.h"

namespace encoder {

using binding::Call;
using binding::Done;
using binding::Result;
using gif::FrameData;

// Lets JavaScript build a GIF in steps: construction begins the stream with a size and an optional
// palette, setRepeat can add looping, addFrame appends images, and getBuffer returns the finished
// bytes. The callbacks check and convert what JavaScript passes, then leave the work to the
// encoder_ functions, which turn a failed gif::Status into an error. All of them share the record
// attached to the object. It keeps its own palette copy beside the codec, so the palette getter
// answers from that copy and not from the stream.
struct EncoderRecord {
  gif::Encoder codec;
  std::optional<gif::Bytes> palette;  // the constructor's palette, byte for byte
};

}  // namespace encoder

namespace binding {
// This specialisation has to come before the first use of the traits for EncoderRecord, such as
// receiver<EncoderRecord>() below. heap_bytes ignores the record and reports 256 << 10 = 262144
// bytes for each encoder.
template <>
struct ClassTraits<encoder::EncoderRecord> {
  static constexpr const char* kName = "Encoder";
  static constexpr napi_type_tag kTag = {0x3d9b7a1c5e2f4a60ULL, 0x91c4e8b2d7a35f02ULL};
  // The output stream and the conversion scratch grow after this is taken: count a typical
  // image's worth of them.
  static size_t heap_bytes(const encoder::EncoderRecord&) { return size_t{256} << 10; }
};
}  // namespace binding

namespace encoder {

namespace {

constexpr char kCreatePrefix[] = "Failed to create a GIF Encoder: ";
constexpr char kFramePrefix[] = "Failed to write a frame: ";

// A missing palette and an empty one both reach begin() with length 0. They differ only in the
// record: the empty one still sets rec.palette, so the getter later returns an empty buffer for it
// and null for the missing one.
Result<EncoderRecord> encoder_create(uint16_t width, uint16_t height,
                                     std::optional<binding::ByteView> palette) {
  EncoderRecord rec;
  const uint8_t* data = palette ? palette->data : nullptr;
  const size_t len = palette ? palette->size : 0;
  gif::Status s = rec.codec.begin(width, height, data, len);
  if (!s.ok()) return binding::generic_failure(std::string(kCreatePrefix) + s.text);
  // The view points at memory owned by the caller, so the bytes must be copied to outlive this
  // call.
  if (palette) rec.palette = gif::Bytes(data, data + len);
  return rec;
}

// A refused frame leaves the stream as it was.
Done encoder_add_frame(EncoderRecord& enc, const FrameData& frame) {
  gif::Status s = enc.codec.add_frame(frame);
  // This case is tested before the general one so that the message can give both sizes. A 10x5
  // frame for a 20x5 encoder gives "Frame dimensions 10x5 do not match encoder dimensions 20x5",
  // without kFramePrefix.
  if (s.text == gif::err::kFrameDimensions) {
    return binding::generic_failure(
        "Frame dimensions " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
        " do not match encoder dimensions " + std::to_string(enc.codec.width()) + "x" +
        std::to_string(enc.codec.height()));
  }
  if (!s.ok()) return binding::generic_failure(std::string(kFramePrefix) + s.text);
  return binding::ok();
}

Result<napi_value> encoder_get_buffer(napi_env env, const EncoderRecord& enc) {
  // The finished stream, written by the codec straight into the result.
  uint8_t* out = nullptr;
  // The size is asked for first because write_finished() gets only a pointer: it must write no
  // more than finished_size() promised. If the allocation fails, the function returns before out
  // is used.
  auto buffer = binding::new_buffer(env, enc.codec.finished_size(), &out);
  if (!buffer.ok()) return buffer;
  enc.codec.write_finished(out);
  return buffer;
}

// setRepeat's count: negative loops for ever (stored as 0), 0 writes no looping extension.
Done encoder_set_repeat(EncoderRecord& enc, int16_t repeat) {
  // Returning here leaves the codec untouched, so a 0 does not undo a count set by an earlier
  // call.
  if (repeat == 0) return binding::ok();
  // The sign is tested before the cast, since -1 cast directly would become 65535. So -1 is passed
  // as 0 and 5 as 5.
  gif::Status s = enc.codec.loop(repeat < 0 ? 0 : static_cast<uint16_t>(repeat));
  if (!s.ok()) return binding::generic_failure(s.text);
  return binding::ok();
}

napi_value js_constructor(napi_env env, napi_callback_info info) {
  if (binding::factory_flag()) return nullptr;
  Call c(env, info, 3);
  auto width = c.u16(0);
  if (!width.ok()) return c.fail(width.error());
  auto height = c.u16(1);
  if (!height.ok()) return c.fail(height.error());
  auto palette = c.optional_bytes(2);
  if (!palette.ok()) return c.fail(palette.error());
  auto rec = encoder_create(width.value(), height.value(), palette.value());
  if (!rec.ok()) return c.fail(rec.error());
  return c.finish(c.attach(std::move(rec.value())));
}

napi_value js_add_frame(napi_env env, napi_callback_info info) {
  Call c(env, info, 1);
  auto self = c.receiver<EncoderRecord>();
  if (!self.ok()) return c.fail(self.error());
  auto frame = c.instance_arg<frame::FrameRecord>(0);
  if (!frame.ok()) return c.fail(frame.error());
  std::optional<FrameData> data;
  // Copying the frame can run out of memory, and a C++ exception must not escape into the C
  // interface that called this function. The catch block returns, so data holds a value whenever
  // the code below it runs.
  try {
    data = frame::frame_data_of(*frame.value());
  } catch (const std::bad_alloc&) {
    return c.fail(binding::generic_failure(std::string(kFramePrefix) + gif::err::kOutOfMemory));
  }
  return c.finish(encoder_add_frame(*self.value(), *data));
}

napi_value js_get_buffer(napi_env env, napi_callback_info info) {
  Call c(env, info, 0);
  auto self = c.receiver<EncoderRecord>();
  if (!self.ok()) return c.fail(self.error());
  return c.finish(encoder_get_buffer(env, *self.value()));
}

napi_value js_get_palette(napi_env env, napi_callback_info info) {
  Call c(env, info, 0);
  auto self = c.receiver<EncoderRecord>();
  if (!self.ok()) return c.fail(self.error());
  const auto& palette = self.value()->palette;
  if (!palette) return c.finish(binding::null_value(env));
  return c.finish(binding::buffer_copy_value(env, palette->data(), palette->size()));
}

napi_value js_set_repeat(napi_env env, napi_callback_info info) {
  Call c(env, info, 1);
  auto self = c.receiver<EncoderRecord>();
  // The receiver is checked before the argument is converted, so a call on a wrong object reports
  // that even when the count is bad too.
  if (!self.ok()) return c.fail(self.error());
  auto repeat = c.i16(0);
  if (!repeat.ok()) return c.fail(repeat.error());
  return c.finish(encoder_set_repeat(*self.value(), repeat.value()));
}

napi_value js_get_width(napi_env env, napi_callback_info info) {
  Call c(env, info, 0);
  auto self = c.receiver<EncoderRecord>();
  if (!self.ok()) return c.fail(self.error());
  return c.finish(binding::u32_value(env, self.value()->codec.width()));
}

napi_value js_get_height(napi_env env, napi_callback_info info) {
  Call c(env, info, 0);
  auto self = c.receiver<EncoderRecord>();
  if (!self.ok()) return c.fail(self.error());
  return c.finish(binding::u32_value(env, self.value()->codec.height()));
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
