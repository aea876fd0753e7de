// decoder/decoder.h: the native records behind DecodeOptions and Decoder objects, and the
// decoder creation step that both `new Decoder` and `DecodeOptions.readInfo` run.
#pragma once

#include <node_api.h>

#include <memory>

#include "binding/call.h"
#include "binding/instance.h"
#include "binding/result.h"
#include "gif/decode_settings.h"
#include "gif/decoder.h"

namespace decoder {

// The frame pixel kind that goes with the colour output is derived, not stored:
// DecodeSettings::pixel_kind() keeps the two from ever disagreeing.
struct OptionsRecord {
  gif::DecodeSettings settings;
};

struct DecoderRecord {
  std::unique_ptr<gif::Decoder> dec;  // never null once created
};

// Copies the bytes and reads the file's header part with a copy of the settings.
binding::Result<DecoderRecord> create_decoder(const gif::DecodeSettings& settings,
                                              const binding::ByteView& bytes);

}  // namespace decoder

namespace binding {
template <>
struct ClassTraits<decoder::OptionsRecord> {
  static constexpr const char* kName = "DecodeOptions";
  static constexpr napi_type_tag kTag = {0x3d9b51e7a40c2f68ULL, 0xb1e24f7c9d5a0e33ULL};
};
template <>
struct ClassTraits<decoder::DecoderRecord> {
  static constexpr const char* kName = "Decoder";
  static constexpr napi_type_tag kTag = {0x7f04c2a9e13b5d86ULL, 0x2ac9e8b0f6d14715ULL};
  static size_t heap_bytes(const decoder::DecoderRecord& r) {
    return r.dec ? sizeof(gif::Decoder) + r.dec->input_size() : 0;
  }
};
}  // namespace binding
