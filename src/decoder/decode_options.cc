// decoder/decode_options.cc: the DecodeOptions class: its record of decoding settings, the
// setters, readInfo, and the property tables that bind them.
#include "binding/call.h"
#include "binding/registry.h"
#include "decoder/decoder.h"
#include "decoder/messages.h"

namespace decoder {

using binding::Call;

namespace {

// js_set_color_output casts a value accepted against this entry straight to gif::ColorOutput, so
// its numbers have to stay in step with that enum.
const binding::EnumInfo kColorOutput{"ColorOutput", 0, 1};

napi_value js_constructor(napi_env env, napi_callback_info info) {
  // With the factory flag set, this returns before a Call exists, so the object gets no
  // OptionsRecord here.
  if (binding::factory_flag()) return nullptr;
  Call c(env, info, 0);
  if (!c.ready()) return c.fail(c.init_error());
  // The record starts from its default member values; the setters and readInfo later fetch it
  // through c.receiver<OptionsRecord>().
  auto attached = c.attach_block(OptionsRecord{}, 0, nullptr);
  if (!attached.ok()) return c.fail(attached.error());
  return c.self();
}

// A boolean flag setter: receiver, conversion, then the store (a failed conversion keeps
// the flag as it was).
template <bool gif::DecodeSettings::*Flag>
napi_value flag_setter(napi_env env, napi_callback_info info) {
  Call c(env, info, 1);
  auto self = c.receiver<OptionsRecord>();
  if (!self.ok()) return c.fail(self.error());
  auto value = c.boolean(0);
  if (!value.ok()) return c.fail(value.error());
  // Flag is a compile-time member pointer, so each instantiation is a napi_callback of its own
  // that writes one bool and needs no per-method data.
  self.value()->settings.*Flag = value.value();
  return c.finish(binding::ok());
}

napi_value js_set_color_output(napi_env env, napi_callback_info info) {
  Call c(env, info, 1);
  auto self = c.receiver<OptionsRecord>();
  if (!self.ok()) return c.fail(self.error());
  auto value = c.enum_arg(0, kColorOutput);
  if (!value.ok()) return c.fail(value.error());
  // Reached only once the conversion has succeeded, so a rejected argument leaves the earlier
  // setting in place.
  self.value()->settings.color_output = static_cast<gif::ColorOutput>(value.value());
  return c.finish(binding::ok());
}

napi_value js_set_memory_limit(napi_env env, napi_callback_info info) {
  Call c(env, info, 1);
  auto self = c.receiver<OptionsRecord>();
  if (!self.ok()) return c.fail(self.error());
  auto limit = c.i64(0);
  if (!limit.ok()) return c.fail(limit.error());
  // The test has to come before the cast to uint64_t: -1 would turn into 2^64 - 1, in effect no
  // limit at all. 1 is the smallest value accepted.
  if (limit.value() <= 0) {
    return c.fail(binding::invalid_arg("Limit must be a positive non-zero integer"));
  }
  self.value()->settings.memory_limit = static_cast<uint64_t>(limit.value());
  return c.finish(binding::ok());
}

// Hands the record's settings and the argument's bytes to new_decoder, so setters must run first
// to affect that decoder. The receiver is checked before the bytes, and its error wins when both
// are wrong.
napi_value js_read_info(napi_env env, napi_callback_info info) {
  Call c(env, info, 1);
  auto self = c.receiver<OptionsRecord>();
  if (!self.ok()) return c.fail(self.error());
  auto bytes = c.bytes(0);
  if (!bytes.ok()) return c.fail(bytes.error());
  return c.finish(new_decoder(env, self.value()->settings, bytes.value()));
}

using Settings = gif::DecodeSettings;

// The strings are the names scripts see, so renaming a C++ function here leaves the script
// interface alone. The four boolean options share flag_setter and differ only in the member it is
// given.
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

// Same class name with an empty property list, so this entry contributes no methods.
const binding::ClassRegistrar kOptionsTail(18, "DecodeOptions", {});

}  // namespace
}  // namespace decoder
