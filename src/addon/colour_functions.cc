// addon/colour_functions.cc: the six colour functions: RGBA, RGB and indexed pixels to hex strings,
// indexed pixels to RGBA, and hex strings to RGBA or RGB bytes.
#include "addon/colour_functions.h"

#include "binding/call.h"
#include "binding/registry.h"
#include "color/hex.h"

namespace util {

using binding::Call;
using binding::OpError;
using binding::Result;

namespace {

// Both callers pass the view left by gif::strip_hashes, so the message quotes the digits without
// their leading hashes rather than the string as it was given.
OpError invalid_hex(std::string_view digits) {
  return binding::invalid_arg("Invalid hex: " + std::string(digits));
}

// Reads the palette entry of every index with the pixel's alpha (0 for `transparent`, 255
// otherwise) and hands the four channels to `emit`. Fails on an index without a whole entry.
template <class Emit>
binding::Done for_each_indexed(const binding::ByteView& indexed, const binding::ByteView& palette,
                               std::optional<uint8_t> transparent, Emit&& emit) {
  // Integer division drops a trailing partial entry: a palette of 8 bytes counts as 2 entries, so
  // index 2 is refused although bytes 6 and 7 exist. An empty palette has 0 entries and fails at
  // the first pixel, while an empty pixel list succeeds with any palette.
  const size_t entries = palette.size / 3;
  // An int rather than a uint8_t, so that -1 can stand for no transparent index: no pixel value
  // from 0 to 255 equals it, and every pixel then gets alpha 255.
  const int clear = transparent ? *transparent : -1;
  for (size_t i = 0; i < indexed.size; ++i) {
    const uint8_t idx = indexed.data[i];
    // The check comes before the palette read below. Pixels ahead of the bad one have already gone
    // to `emit`, so a caller must drop its partial output when this fails.
    if (idx >= entries) {
      return binding::invalid_arg("Pixel " + std::to_string(i) + " has index " +
                                  std::to_string(idx) + ", but the palette has " +
                                  std::to_string(entries) + " colors");
    }
    const uint8_t* e = palette.data + 3 * size_t{idx};
    // A transparent pixel keeps its palette colour and only its alpha becomes 0. With entry 2 at
    // bytes 6 to 8 holding 10, 20, 30 and `transparent` set to 2, index 2 gives 10, 20, 30, 0.
    const uint8_t px[4] = {e[0], e[1], e[2], static_cast<uint8_t>(idx == clear ? 0 : 255)};
    // `px` lives on the stack for this one pixel, so `emit` has to copy the channels out and must
    // not keep the pointer.
    emit(px);
  }
  return binding::ok();
}

// One string per pixel of 3 (RGB) or 4 (RGBA) bytes; RGBA pixels carry their alpha pair
// when `all_alpha` is set or the alpha is not 255.
std::vector<std::string> pixels_to_hex(const binding::ByteView& px, size_t bpp, bool all_alpha,
                                       bool shortened) {
  // The caller must have checked that px.size is a multiple of `bpp`. With 7 bytes and a `bpp` of
  // 3, the loop would start a third pixel at byte 6 and read past the end.
  std::vector<std::string> out;
  out.reserve(px.size / bpp);
  char buf[9];
  for (size_t i = 0; i < px.size; i += bpp) {
    const uint8_t* p = px.data + i;
    // The `bpp` test has to come first: an RGB pixel has no p[3], and reading it would take the
    // next pixel's red or, at the last pixel, a byte beyond the input.
    const bool alpha = bpp == 4 && (all_alpha || p[3] != 255);
    // write_hex runs while the arguments are evaluated, so `buf` is already filled when
    // emplace_back builds the string from it. The string owns its characters, which lets one
    // buffer serve every pixel.
    out.emplace_back(buf, gif::write_hex(p, alpha, shortened, buf));
  }
  return out;
}

// Arguments are converted in order and the first failure is the one reported. The length check
// waits until all three are converted, so a bad flag is reported ahead of a bad length.
napi_value js_rgba_to_hex(napi_env env, napi_callback_info info) {
  binding::CallWith<3> c(env, info);
  auto rgba = c.bytes(0);
  if (!rgba.ok()) return c.fail(rgba.error());
  auto include_alpha = c.optional_boolean(1);
  if (!include_alpha.ok()) return c.fail(include_alpha.error());
  auto shorthand = c.optional_boolean(2);
  if (!shorthand.ok()) return c.fail(shorthand.error());
  // Keeps pixels_to_hex's rule of whole pixels: 8 bytes make 2 strings, 6 bytes are refused, and 0
  // bytes pass and give an empty array.
  if (rgba.value().size % 4 != 0) {
    return c.fail(binding::invalid_arg("RGBA length must be a multiple of 4"));
  }
  return c.finish(binding::string_array_value(
      env, pixels_to_hex(rgba.value(), 4, include_alpha.value().value_or(false),
                         shorthand.value().value_or(false))));
}

napi_value js_rgb_to_hex(napi_env env, napi_callback_info info) {
  binding::CallWith<2> c(env, info);
  auto rgb = c.bytes(0);
  if (!rgb.ok()) return c.fail(rgb.error());
  auto shorthand = c.optional_boolean(1);
  if (!shorthand.ok()) return c.fail(shorthand.error());
  if (rgb.value().size % 3 != 0) {
    return c.fail(binding::invalid_arg("RGB length must be a multiple of 3"));
  }
  // With 3 bytes per pixel the `all_alpha` argument has no effect, so the false here is only a
  // filler.
  return c.finish(binding::string_array_value(
      env, pixels_to_hex(rgb.value(), 3, false, shorthand.value().value_or(false))));
}

napi_value js_indexed_to_hex(napi_env env, napi_callback_info info) {
  binding::CallWith<5> c(env, info);
  auto indexed = c.bytes(0);
  if (!indexed.ok()) return c.fail(indexed.error());
  auto palette = c.bytes(1);
  if (!palette.ok()) return c.fail(palette.error());
  auto transparent = c.optional_u8(2);
  if (!transparent.ok()) return c.fail(transparent.error());
  auto include_alpha = c.optional_boolean(3);
  if (!include_alpha.ok()) return c.fail(include_alpha.error());
  auto shorthand = c.optional_boolean(4);
  if (!shorthand.ok()) return c.fail(shorthand.error());
  const bool all_alpha = include_alpha.value().value_or(false);
  const bool shortened = shorthand.value().value_or(false);
  std::vector<std::string> out;
  out.reserve(indexed.value().size);
  char buf[9];
  // The lambda writes into `out` and `buf` by reference, which is sound because for_each_indexed
  // calls it before returning and does not store it.
  auto done = for_each_indexed(
      indexed.value(), palette.value(), transparent.value(), [&](const uint8_t* p) {
        // p[3] is either 0 or 255 here, so without `all_alpha` the transparent pixels are the only
        // ones written with alpha.
        out.emplace_back(buf, gif::write_hex(p, all_alpha || p[3] != 255, shortened, buf));
      });
  if (!done.ok()) return c.fail(done.error());
  return c.finish(binding::string_array_value(env, out));
}

napi_value js_indexed_to_rgba(napi_env env, napi_callback_info info) {
  binding::CallWith<3> c(env, info);
  auto indexed = c.bytes(0);
  if (!indexed.ok()) return c.fail(indexed.error());
  auto palette = c.bytes(1);
  if (!palette.ok()) return c.fail(palette.error());
  auto transparent = c.optional_u8(2);
  if (!transparent.ok()) return c.fail(transparent.error());
  // Sized in full before the loop, so `w` can step through it without the vector reallocating.
  // Three indices give 12 bytes, and `w` ends exactly at the end because each accepted pixel
  // advances it by 4.
  std::vector<uint8_t> out(indexed.value().size * 4);
  uint8_t* w = out.data();
  auto done = for_each_indexed(indexed.value(), palette.value(), transparent.value(),
                               [&](const uint8_t* p) {
                                 w[0] = p[0];
                                 w[1] = p[1];
                                 w[2] = p[2];
                                 w[3] = p[3];
                                 w += 4;
                               });
  // A bad index leaves the rest of `out` at zero; the whole vector is discarded instead of being
  // returned half filled.
  if (!done.ok()) return c.fail(done.error());
  return c.finish(binding::buffer_value(env, std::move(out)));
}

napi_value js_hex_to_rgba(napi_env env, napi_callback_info info) {
  binding::CallWith<1> c(env, info);
  auto hexes = c.string_array(0);
  if (!hexes.ok()) return c.fail(hexes.error());
  auto bytes = hex_to_rgba(hexes.value());
  if (!bytes.ok()) return c.fail(bytes.error());
  return c.finish(binding::buffer_value(env, std::move(bytes.value())));
}

napi_value js_hex_to_rgb(napi_env env, napi_callback_info info) {
  binding::CallWith<1> c(env, info);
  auto hexes = c.string_array(0);
  if (!hexes.ok()) return c.fail(hexes.error());
  std::vector<uint8_t> out(hexes.value().size() * 3);
  for (size_t i = 0; i < hexes.value().size(); ++i) {
    // `digits` is a view of the string held in `hexes`, which therefore has to outlive its use
    // here and in the error message.
    const std::string_view digits = gif::strip_hashes(hexes.value()[i]);
    // String i owns the 3 bytes from 3 * i, so string 2 fills bytes 6 to 8. The first string that
    // fails ends the call, and bytes parsed before it are not returned.
    switch (gif::parse_hex(digits, false, out.data() + 3 * i)) {
      case gif::HexParse::Ok:
        break;
      case gif::HexParse::BadLength:
        return c.fail(invalid_hex(digits));
      case gif::HexParse::BadDigit:
        return c.fail(binding::generic_failure(std::string("Failed to convert hex to rgba: ") +
                                               gif::kInvalidDigit));
    }
  }
  return c.finish(binding::buffer_value(env, std::move(out)));
}

// Namespace-scope objects like this one are initialised as the addon loads, when no env is at
// hand, so the defining step is handed over as a function that receives the env later.
const binding::ExportRegistrar kRgbaToHex(2, "rgbaToHex", [](napi_env env) {
  return binding::define_function(env, "rgbaToHex", "rgba_to_hex", js_rgba_to_hex);
});
const binding::ExportRegistrar kRgbToHex(3, "rgbToHex", [](napi_env env) {
  return binding::define_function(env, "rgbToHex", "rgb_to_hex", js_rgb_to_hex);
});
const binding::ExportRegistrar kHexToRgba(4, "hexToRgba", [](napi_env env) {
  return binding::define_function(env, "hexToRgba", "hex_to_rgba", js_hex_to_rgba);
});
const binding::ExportRegistrar kHexToRgb(5, "hexToRgb", [](napi_env env) {
  return binding::define_function(env, "hexToRgb", "hex_to_rgb", js_hex_to_rgb);
});
const binding::ExportRegistrar kIndexedToRgba(6, "indexedToRgba", [](napi_env env) {
  return binding::define_function(env, "indexedToRgba", "indexed_to_rgba", js_indexed_to_rgba);
});
const binding::ExportRegistrar kIndexedToHex(7, "indexedToHex", [](napi_env env) {
  return binding::define_function(env, "indexedToHex", "indexed_to_hex", js_indexed_to_hex);
});

}  // namespace

// Results stay aligned with the input: string i fills the 4 bytes from 4 * i, and an empty list
// gives an empty vector. It uses no env and raises nothing itself, so each caller decides how to
// report the error.
Result<std::vector<uint8_t>> hex_to_rgba(const std::vector<std::string>& hexes) {
  std::vector<uint8_t> out(hexes.size() * 4);
  for (size_t i = 0; i < hexes.size(); ++i) {
    const std::string_view digits = gif::strip_hashes(hexes[i]);
    switch (gif::parse_hex(digits, true, out.data() + 4 * i)) {
      case gif::HexParse::Ok:
        break;
      // A wrong length is an argument error that quotes the digits, whereas a bad digit below is a
      // generic failure with a fixed text that does not quote them.
      case gif::HexParse::BadLength:
        return invalid_hex(digits);
      case gif::HexParse::BadDigit:
        return binding::generic_failure(std::string("Failed to parse hex to RGBA: ") +
                                        gif::kInvalidDigit);
    }
  }
  return out;
}

}  // namespace util
