// animation_entry/arguments.h: argument reading shared by the functions of gifsmith/animation.
// Their options arrive checked and defaulted by lib/animation/*.js, packed into Float64Arrays
// of numbers and Uint8Arrays of bytes; these readers only keep the codec safe from a caller
// that skips those checks.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>

#include "base/status.h"
#include "binding/call.h"
#include "binding/result.h"

namespace animation {

// A Float64Array's numbers, read in place for the duration of the call.
struct Numbers {
  const double* data = nullptr;
  size_t count = 0;
};

// `v` as a Float64Array; otherwise InvalidArg "Expected a Float64Array of <what>".
binding::Result<Numbers> numbers_value(napi_env env, napi_value v, const char* what);
// Argument i as a Float64Array of exactly n numbers; otherwise InvalidArg
// "Expected a Float64Array of <n> settings".
binding::Result<const double*> settings_numbers(binding::Call& c, size_t i, size_t n);
// `v` as a Uint8Array, read in place; otherwise InvalidArg "Expected a Uint8Array".
binding::Result<binding::ByteView> bytes_value(napi_env env, napi_value v);

// Whether x is a whole number from lo to hi.
bool whole(double x, double lo, double hi);

// A codec failure worded for JavaScript: `prefix` then the status text.
binding::OpError codec_failure(const char* prefix, gif::Status s);

}  // namespace animation
