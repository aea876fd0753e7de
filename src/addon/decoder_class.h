// addon/decoder_class.h: the native records behind DecodeOptions and Decoder objects, and the
// decoder creation step that both `new Decoder` and `DecodeOptions.readInfo` run.
#pragma once

#include <node_api.h>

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

// The record at the start of the Decoder's block (binding/block.h), the file copied right
// after it and read in place: the collector frees both with the object.
struct DecoderRecord {
  DecoderRecord(const uint8_t* file, size_t size, const gif::DecodeSettings& settings)
      : dec(file, size, settings) {}
  gif::Decoder dec;
};

// A Decoder's record in a new block of `object` over a copy of the bytes, with the file's
// header part read with a copy of the settings. With no object (a constructor called
// without new) the header part is read from the bytes in place and nothing is kept.
binding::Result<DecoderRecord*> create_decoder(napi_env env, napi_value object,
                                               const gif::DecodeSettings& settings,
                                               const binding::ByteView& bytes);

// A new Decoder object (readInfo's result) over a copy of the bytes.
binding::Result<napi_value> new_decoder(napi_env env, const gif::DecodeSettings& settings,
                                        const binding::ByteView& bytes);

}  // namespace decoder

namespace binding {
template <>
struct ClassTraits<decoder::OptionsRecord> {
  static constexpr const char* kName = "DecodeOptions";
  static inline const napi_type_tag kTag = random_type_tag();
};
template <>
struct ClassTraits<decoder::DecoderRecord> {
  static constexpr const char* kName = "Decoder";
  static inline const napi_type_tag kTag = random_type_tag();
  // A decoder over its caller's bytes: its reader's own copy stays empty, its colour tables
  // point into the file.
  static constexpr bool kEmptyAtRest = true;
};
}  // namespace binding
