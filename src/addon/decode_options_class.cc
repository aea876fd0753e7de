// addon/decode_options_class.cc: the DecodeOptions class: its record of decoding settings, the
// setters, readInfo, and the property tables that bind them.
#include "addon/decoder_class.h"
#include "addon/decoder_messages.h"
#include "binding/accessors.h"
#include "binding/call.h"
#include "binding/registry.h"

namespace decoder {

using binding::Call;

namespace {

// The bounds 0 and 1 match the values given to Rgba and IndexedPixels in enum_objects.cc; a new
// layout there needs the upper bound raised here too.
const binding::EnumInfo kColorOutput{"ColorOutput", 0, 1};

napi_value js_constructor(napi_env env, napi_callback_info info) {
  binding::CallWith<0> c(env, info);
  // There is no argument or receiver to convert in this constructor, so a failed call setup is
  // checked for explicitly before the record is attached.
  if (!c.ready()) return c.fail(c.init_error());
  // The record starts with default settings and needs no bytes behind it, hence the extra size of
  // 0 and no tail pointer.
  auto attached = c.attach_block(OptionsRecord{}, 0, nullptr);
  if (!attached.ok()) return c.fail(attached.error());
  return c.self();
}

// A boolean flag's setter method (a failed conversion keeps the flag as it was).
template <bool gif::DecodeSettings::*Flag>
napi_value flag_setter(napi_env env, napi_callback_info info) {
  // The member pointer is a template argument, so each flag gets its own plain function with the
  // signature Node-API expects, and no data has to travel with the callback.
  return binding::store_with<OptionsRecord>(
      env, info, [](Call& c) { return c.boolean(0); },
      [](OptionsRecord& r, bool v) { r.settings.*Flag = v; });
}

napi_value js_set_color_output(napi_env env, napi_callback_info info) {
  return binding::store_with<OptionsRecord>(
      env, info, [](Call& c) { return c.enum_arg(0, kColorOutput); },
      [](OptionsRecord& r, int32_t v) {
        r.settings.color_output = static_cast<gif::ColorOutput>(v);
      });
}

napi_value js_set_memory_limit(napi_env env, napi_callback_info info) {
  return binding::store_with<OptionsRecord>(
      env, info,
      [](Call& c) -> binding::Result<uint64_t> {
        // Read as signed so that a negative number can be recognised and refused instead of
        // turning into a huge unsigned limit. Both 0 and -1 fail here, and the previous limit
        // stays in place because the store step is not reached.
        auto limit = c.i64(0);
        if (!limit.ok()) return limit.error();
        if (limit.value() <= 0) {
          return binding::invalid_arg("Limit must be a positive non-zero integer");
        }
        // Only values from 1 upwards get this far, so the cast keeps the number unchanged.
        return static_cast<uint64_t>(limit.value());
      },
      [](OptionsRecord& r, uint64_t v) { r.settings.memory_limit = v; });
}

napi_value js_read_info(napi_env env, napi_callback_info info) {
  binding::CallWith<1> c(env, info);
  auto self = c.receiver<OptionsRecord>();
  if (!self.ok()) return c.fail(self.error());
  auto bytes = c.bytes(0);
  if (!bytes.ok()) return c.fail(bytes.error());
  // The new decoder works from its own copy of the settings, so later setter calls on this object
  // do not affect decoders it has already made.
  return c.finish(new_decoder(env, self.value()->settings, bytes.value()));
}

using Settings = gif::DecodeSettings;

// readInfo is bound with the same prefix as the Decoder constructor, so creation failures read
// alike whichever way the decoder is made.
const binding::ClassRegistrar kOptions(
    13, "DecodeOptions",
    {
        binding::method("allowUnknownBlocks", flag_setter<&Settings::allow_unknown_blocks>),
        binding::method("checkFrameConsistency", flag_setter<&Settings::check_frame_consistency>),
        binding::method("checkLzwEndCode", flag_setter<&Settings::check_lzw_end_code>),
        binding::constructor(js_constructor),
        binding::method("readInfo", js_read_info, kCreatePrefix),
        binding::method("setColorOutput", js_set_color_output),
        binding::method("setMemoryLimit", js_set_memory_limit),
        binding::method("skipFrameDecoding", flag_setter<&Settings::skip_frame_decoding>),
    });

const binding::ClassRegistrar kOptionsTail(18, "DecodeOptions", {});

}  // namespace
}  // namespace decoder
