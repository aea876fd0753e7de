// encoder/encoder.cc: the Encoder class: its record (the GIF output stream with its
// converter and compressor), its operations (construction, setRepeat, addFrame, getBuffer,
// the palette, width and height getters) and the property tables that bind them.
#include <algorithm>
#include <new>
#include <optional>
#include <string>

#include "binding/call.h"
#include "binding/registry.h"
#include "frame/frame.h"
#include "gif/convert.h"
#include "gif/writer.h"

namespace encoder {

using binding::Call;
using binding::Done;
using binding::OpError;
using binding::Result;
using gif::FrameData;

struct EncoderRecord {
  gif::Writer writer;                 // the output stream, header first
  gif::FrameConverter converter;      // scratch reused from frame to frame
  std::optional<gif::Bytes> palette;  // the constructor's palette, byte for byte
  uint16_t width = 0;
  uint16_t height = 0;
};

}  // namespace encoder

namespace binding {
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

OpError frame_error(const char* text) {
  return binding::generic_failure(std::string(kFramePrefix) + text);
}

Result<EncoderRecord> encoder_create(uint16_t width, uint16_t height,
                                     std::optional<binding::ByteView> palette) {
  EncoderRecord rec;
  rec.width = width;
  rec.height = height;
  const uint8_t* data = palette ? palette->data : nullptr;
  const size_t len = palette ? palette->size : 0;
  gif::Status s = rec.writer.begin(width, height, data, len);
  if (!s.ok()) return binding::generic_failure(std::string(kCreatePrefix) + s.text);
  if (palette) rec.palette = gif::Bytes(data, data + len);
  return rec;
}

// Checks everything before the first byte is appended, so a refused frame leaves the
// stream as it was (the writer also rolls back if memory runs out part way).
Done encoder_add_frame(EncoderRecord& enc, const FrameData& frame) {
  if (frame.width != enc.width || frame.height != enc.height) {
    return binding::generic_failure("Frame dimensions " + std::to_string(frame.width) + "x" +
                                    std::to_string(frame.height) +
                                    " do not match encoder dimensions " +
                                    std::to_string(enc.width) + "x" + std::to_string(enc.height));
  }
  try {
    gif::IndexedImage img;
    gif::Status s = enc.converter.convert(frame, img);
    if (!s.ok()) return frame_error(s.text);
    s = enc.writer.image(img);
    if (!s.ok()) return frame_error(s.text);
  } catch (const std::bad_alloc&) {
    return frame_error(gif::err::kOutOfMemory);
  }
  return binding::ok();
}

Result<napi_value> encoder_get_buffer(napi_env env, const EncoderRecord& enc) {
  const std::vector<uint8_t>& stream = enc.writer.stream();
  uint8_t* out = nullptr;
  auto buffer = binding::new_buffer(env, stream.size() + 1, &out);
  if (!buffer.ok()) return buffer;
  std::copy(stream.begin(), stream.end(), out);
  out[stream.size()] = 0x3B;  // trailer (GIF89a section 27)
  return buffer;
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
  try {
    data = frame::frame_data_of(*frame.value());
  } catch (const std::bad_alloc&) {
    return c.fail(frame_error(gif::err::kOutOfMemory));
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
  if (!self.ok()) return c.fail(self.error());
  auto repeat = c.i16(0);
  if (!repeat.ok()) return c.fail(repeat.error());
  self.value()->writer.repeat(repeat.value());
  return c.finish(binding::ok());
}

napi_value js_get_width(napi_env env, napi_callback_info info) {
  Call c(env, info, 0);
  auto self = c.receiver<EncoderRecord>();
  if (!self.ok()) return c.fail(self.error());
  return c.finish(binding::u32_value(env, self.value()->width));
}

napi_value js_get_height(napi_env env, napi_callback_info info) {
  Call c(env, info, 0);
  auto self = c.receiver<EncoderRecord>();
  if (!self.ok()) return c.fail(self.error());
  return c.finish(binding::u32_value(env, self.value()->height));
}

const binding::ClassRegistrar kMethods(1, "Encoder",
                                       {
                                           binding::method("addFrame", js_add_frame),
                                           binding::constructor(js_constructor),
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
