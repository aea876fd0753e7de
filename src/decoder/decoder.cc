// decoder/decoder.cc: the Decoder class: creation from a file (shared with readInfo), the
// file-value and current-frame getters, the two frame methods, and their property tables.
#include "decoder/decoder.h"

#include <string>

#include "binding/registry.h"
#include "binding/values.h"
#include "decoder/messages.h"
#include "frame/frame.h"

namespace decoder {

using binding::Call;
using binding::Result;

namespace {

// Exposes gif::Decoder to JavaScript through Node-API callbacks. The constructor converts its
// arguments, has create_decoder copy and open the bytes, and attaches the finished record to the
// new object. Getters and frame methods later fetch that record from the receiver and work on its
// one decoder, so both frame methods share that decoder's state. A failed gif::Status leaves as an
// error that puts a prefix for the operation in front of the codec's own text.
constexpr char kPalettePrefix[] = "Failed to get the palette: ";

binding::OpError codec_error(const char* prefix, gif::Status s) {
  return binding::generic_failure(std::string(prefix) + s.text);
}

}  // namespace

// open() runs before the record is handed out, so a caller gets either an opened decoder or an
// error. On failure the unique_ptr frees the decoder as the function returns.
Result<DecoderRecord> create_decoder(const gif::DecodeSettings& settings,
                                     const binding::ByteView& bytes) {
  DecoderRecord record;
  record.dec =
      std::make_unique<gif::Decoder>(gif::Bytes(bytes.data, bytes.data + bytes.size), settings);
  const gif::Status s = record.dec->open();
  if (!s.ok()) return codec_error(kCreatePrefix, s);
  return record;
}

namespace {

napi_value js_constructor(napi_env env, napi_callback_info info) {
  // With the factory flag set, no argument is read and no record is attached here; returning
  // nullptr raises no error.
  if (binding::factory_flag()) return nullptr;
  Call c(env, info, 2);
  auto bytes = c.bytes(0);
  if (!bytes.ok()) return c.fail(bytes.error());
  auto options = c.optional_instance_arg<OptionsRecord>(1);
  if (!options.ok()) return c.fail(options.error());
  // The settings are copied out of the options object, so changing that object later does not
  // alter this decoder. Without options, a value-initialised DecodeSettings is used.
  const gif::DecodeSettings settings =
      options.value() ? (*options.value())->settings : gif::DecodeSettings{};
  auto record = create_decoder(settings, bytes.value());
  if (!record.ok()) return c.fail(record.error());
  return c.finish(c.attach(std::move(record.value())));
}

template <class Read>
napi_value getter(napi_env env, napi_callback_info info, Read&& read) {
  Call c(env, info, 0);
  auto self = c.receiver<DecoderRecord>();
  if (!self.ok()) return c.fail(self.error());
  return c.finish(read(env, *self.value()->dec));
}

napi_value js_width(napi_env env, napi_callback_info info) {
  return getter(env, info,
                [](napi_env e, gif::Decoder& d) { return binding::u32_value(e, d.width()); });
}

napi_value js_height(napi_env env, napi_callback_info info) {
  return getter(env, info,
                [](napi_env e, gif::Decoder& d) { return binding::u32_value(e, d.height()); });
}

napi_value js_bg_color(napi_env env, napi_callback_info info) {
  return getter(env, info, [](napi_env e, gif::Decoder& d) {
    return binding::nullable(e, d.bg_color(), binding::u32_value);
  });
}

napi_value js_global_palette(napi_env env, napi_callback_info info) {
  return getter(env, info, [](napi_env e, gif::Decoder& d) -> Result<napi_value> {
    const auto& table = d.global_palette();
    // A missing global table is an ordinary answer, null, whereas js_palette turns a missing table
    // into an error.
    if (!table) return binding::null_value(e);
    return binding::buffer_copy_value(e, table->data(), table->size());
  });
}

napi_value js_loops(napi_env env, napi_callback_info info) {
  return getter(env, info,
                [](napi_env e, gif::Decoder& d) { return binding::i32_value(e, d.loops()); });
}

napi_value js_buffer_size(napi_env env, napi_callback_info info) {
  return getter(env, info,
                [](napi_env e, gif::Decoder& d) { return binding::u32_value(e, d.buffer_size()); });
}

napi_value js_line_length(napi_env env, napi_callback_info info) {
  return getter(env, info,
                [](napi_env e, gif::Decoder& d) { return binding::u32_value(e, d.line_length()); });
}

napi_value js_palette(napi_env env, napi_callback_info info) {
  // The return type is spelled out because the two branches return different types, an OpError and
  // a buffer result, from which a lambda cannot deduce one.
  return getter(env, info, [](napi_env e, gif::Decoder& d) -> Result<napi_value> {
    const gif::Bytes* table = d.palette();
    if (!table) return codec_error(kPalettePrefix, {gif::err::kNoColorTable});
    return binding::buffer_copy_value(e, table->data(), table->size());
  });
}

// Both frame methods: advance with `step`, then a new Frame or null at the end.
template <gif::Status (gif::Decoder::*Step)(std::optional<gif::FrameData>&)>
napi_value frame_method(napi_env env, napi_callback_info info) {
  Call c(env, info, 0);
  auto self = c.receiver<DecoderRecord>();
  if (!self.ok()) return c.fail(self.error());
  std::optional<gif::FrameData> frame;
  // Unary * binds before .*, so the unique_ptr is dereferenced first and the member chosen at
  // compile time is then applied to the decoder. The outer parentheses are needed because a call
  // binds tighter than .* does.
  const gif::Status s = (*self.value()->dec.*Step)(frame);
  // The status is tested before the frame: an empty frame means the end only when the step
  // succeeded, so a failure must not reach the null below.
  if (!s.ok()) return c.fail(codec_error(kFramePrefix, s));
  if (!frame) return c.finish(binding::null_value(env));
  // Moving hands the frame's buffers to the new object without copying the pixels.
  return c.finish(binding::construct(env, std::move(*frame)));
}

const binding::ClassRegistrar kDecoder(
    14, "Decoder",
    {
        binding::getter("bgColor", js_bg_color),
        binding::getter("bufferSize", js_buffer_size),
        binding::constructor(js_constructor, kCreatePrefix),
        binding::getter("globalPalette", js_global_palette),
        binding::getter("height", js_height),
        binding::getter("lineLength", js_line_length),
        binding::getter("loops", js_loops),
        binding::method("nextFrameInfo", frame_method<&gif::Decoder::next_frame_info>,
                        kFramePrefix),
        binding::getter("palette", js_palette, kPalettePrefix),
        binding::method("readNextFrame", frame_method<&gif::Decoder::read_next_frame>,
                        kFramePrefix),
        binding::getter("width", js_width),
    });

const binding::ClassRegistrar kDecoderTail(16, "Decoder", {});

}  // namespace
}  // namespace decoder
