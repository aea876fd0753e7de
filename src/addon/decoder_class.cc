// addon/decoder_class.cc: the Decoder class: creation from a file (shared with readInfo), the
// file-value and current-frame getters, the two frame methods, and their property tables.
#include "addon/decoder_class.h"

#include <cstring>
#include <string>

#include "addon/decoder_messages.h"
#include "addon/frame_class.h"
#include "binding/accessors.h"
#include "binding/registry.h"
#include "binding/values.h"

namespace decoder {

using binding::Call;
using binding::Result;

namespace {

constexpr char kPalettePrefix[] = "Failed to get the palette: ";

// Meant for a failed status only: callers test ok() first, or build the status from an error text,
// as js_palette does.
binding::OpError codec_error(const char* prefix, gif::Status s) {
  return binding::generic_failure(std::string(prefix) + s.text);
}

}  // namespace

Result<DecoderRecord*> create_decoder(napi_env env, napi_value object,
                                      const gif::DecodeSettings& settings,
                                      const binding::ByteView& bytes) {
  // The probe reads the caller's bytes in place and is gone on return, so it only serves to
  // surface the file's errors. Success is then a null record, which a caller must not dereference.
  if (!object) {
    gif::Decoder probe(bytes.data, bytes.size, settings);
    const gif::Status s = probe.open();
    if (!s.ok()) return codec_error(kCreatePrefix, s);
    return nullptr;
  }
  // One block holds the record and the file: a file of 100 bytes asks for sizeof(DecoderRecord) +
  // 100, with the file starting right behind the record.
  void* at = nullptr;
  const napi_status status =
      binding::detail::new_block(env, object, binding::ClassTraits<DecoderRecord>::kTag,
                                 sizeof(DecoderRecord) + bytes.size, &at);
  if (status != napi_ok) return binding::call_error(env, status, kCreatePrefix);
  uint8_t* file = static_cast<uint8_t*>(at) + sizeof(DecoderRecord);
  // An empty input may come with a null data pointer, and memcpy must not be given one even for a
  // length of 0.
  if (bytes.size) std::memcpy(file, bytes.data, bytes.size);
  // The decoder is built over `file`, not over `bytes.data`: it goes on reading during later
  // calls, when the caller's buffer may have been changed or collected. The copy has to be
  // complete before open() reads it.
  auto* record = new (at) DecoderRecord(file, bytes.size, settings);
  const gif::Status s = record->dec.open();
  // The record stays in the object's block after a failure here. Both callers then report the
  // error instead of handing the object out.
  if (!s.ok()) return codec_error(kCreatePrefix, s);
  return record;
}

Result<napi_value> new_decoder(napi_env env, const gif::DecodeSettings& settings,
                               const binding::ByteView& bytes) {
  // The object has to exist before the decoder, because its block is where the record and file
  // copy live. If the file is refused, the object is simply not returned.
  auto object = binding::detail::new_instance(env, binding::ClassTraits<DecoderRecord>::kName);
  if (!object.ok()) return object.error();
  auto record = create_decoder(env, object.value(), settings, bytes);
  if (!record.ok()) return record.error();
  return object.value();
}

namespace {

napi_value js_constructor(napi_env env, napi_callback_info info) {
  binding::CallWith<2> c(env, info);
  auto bytes = c.bytes(0);
  if (!bytes.ok()) return c.fail(bytes.error());
  auto options = c.optional_instance_arg<OptionsRecord>(1);
  if (!options.ok()) return c.fail(options.error());
  // Copied to a local, so the options object is not referred to again. Without options the
  // defaults are the same ones a fresh DecodeOptions starts with.
  const gif::DecodeSettings settings =
      options.value() ? (*options.value())->settings : gif::DecodeSettings{};
  // Called without new there is no object of its own: the file is still read first (its
  // errors come first), then attach refuses the call.
  auto constructing = c.constructing();
  if (!constructing.ok()) return c.fail(constructing.error());
  // A null object selects the probing path of create_decoder. The resulting null record is never
  // used, since the check below fails the call.
  auto record =
      create_decoder(env, constructing.value() ? c.self() : nullptr, settings, bytes.value());
  if (!record.ok()) return c.fail(record.error());
  if (!constructing.value()) {
    return c.fail(
        binding::invalid_arg("Class constructor Decoder cannot be invoked without 'new'"));
  }
  return c.self();
}

// The getters read the codec's decoder.
template <class Read>
napi_value getter(napi_env env, napi_callback_info info, Read&& read) {
  // `read` is captured by reference, so the inner lambda is valid only during this call and must
  // not be stored.
  return binding::get_with<DecoderRecord>(
      env, info, [&read](napi_env e, DecoderRecord& r) { return read(e, r.dec); });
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
    // A file without a global table is an ordinary case and yields null, unlike js_palette, which
    // fails when it has no table to give.
    const auto& table = d.global_palette();
    if (!table) return binding::null_value(e);
    // The table points into the file bytes the decoder still reads, so JavaScript gets a copy that
    // it can write to without altering later decoding.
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
  return getter(env, info, [](napi_env e, gif::Decoder& d) -> Result<napi_value> {
    const gif::StoredTable* table = d.palette();
    // There is no codec call behind this failure, so a status is made on the spot from the error
    // text to give the message the usual form.
    if (!table) return codec_error(kPalettePrefix, {gif::err::kNoColorTable});
    return binding::buffer_copy_value(e, table->data(), table->size());
  });
}

// The Frame a decoded image goes into, made once its settings and pixel count are known;
// the pixels are then decoded straight into its block.
struct FramePlace {
  napi_env env;
  // Three states matter: empty means `place` was not called, an error means the Frame could not be
  // made, and a value is the finished object.
  std::optional<Result<napi_value>> frame;

  // Static, with the object passed as `context`, because the codec is given a plain function
  // pointer that cannot carry a `this`.
  static uint8_t* place(void* context, const gif::FrameData& f, const gif::StoredTable* table,
                        size_t bytes) {
    auto& self = *static_cast<FramePlace*>(context);
    uint8_t* pixels = nullptr;
    // `table` is the table to store with the frame, or null for none. The separate flag keeps a
    // missing palette distinct from one of size 0, which the size alone could not show.
    self.frame = frame::new_frame(self.env, frame::fields_of(f), table ? table->data() : nullptr,
                                  table ? table->size() : 0, table != nullptr, bytes, &pixels);
    // Null tells the codec there is nowhere to put the pixels; the reason stays in `frame` for
    // js_read_next_frame to report.
    return self.frame->ok() ? pixels : nullptr;
  }
};

napi_value js_next_frame_info(napi_env env, napi_callback_info info) {
  binding::CallWith<0> c(env, info);
  auto self = c.receiver<DecoderRecord>();
  if (!self.ok()) return c.fail(self.error());
  std::optional<gif::FrameData> f;
  const gif::Status s = self.value()->dec.next_frame_info(f);
  if (!s.ok()) return c.fail(codec_error(kFramePrefix, s));
  // A good status without frame data is not an error: JavaScript receives null, which lets it loop
  // until no frame is left.
  if (!f) return c.finish(binding::null_value(env));
  uint8_t* unused = nullptr;
  const bool has_palette = f->palette.has_value();
  // The Frame is made with 0 pixel bytes, so it carries the settings and palette alone, and the
  // pixel pointer that new_frame hands back has no use.
  return c.finish(frame::new_frame(env, frame::fields_of(*f),
                                   has_palette ? f->palette->data() : nullptr,
                                   has_palette ? f->palette->size() : 0, has_palette, 0, &unused));
}

napi_value js_read_next_frame(napi_env env, napi_callback_info info) {
  binding::CallWith<0> c(env, info);
  auto self = c.receiver<DecoderRecord>();
  if (!self.ok()) return c.fail(self.error());
  std::optional<gif::FrameData> f;
  FramePlace place{env, std::nullopt};
  // `place` is called back from inside this call, so the Frame already exists when decoding
  // starts. If decoding then fails, the status is reported and that partly filled Frame is not
  // returned.
  const gif::Status s = self.value()->dec.read_next_frame(f, FramePlace::place, &place);
  // A Frame that could not be made reports its own error.
  if (place.frame && !place.frame->ok()) return c.fail(place.frame->error());
  if (!s.ok()) return c.fail(codec_error(kFramePrefix, s));
  if (!f) return c.finish(binding::null_value(env));
  // Dereferencing relies on the codec having called `place` for every frame it reports in `f`; a
  // path that set `f` without doing so would read an empty optional.
  return c.finish(std::move(*place.frame));
}

// The prefixes given here are the same constants the functions pass to codec_error, so each
// wording has a single source.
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
        binding::method("nextFrameInfo", js_next_frame_info, kFramePrefix),
        binding::getter("palette", js_palette, kPalettePrefix),
        binding::method("readNextFrame", js_read_next_frame, kFramePrefix),
        binding::getter("width", js_width),
    });

const binding::ClassRegistrar kDecoderTail(16, "Decoder", {});

}  // namespace
}  // namespace decoder
