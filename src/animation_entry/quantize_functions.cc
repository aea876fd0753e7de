// animation_entry/quantize_functions.cc: colour quantisation of one RGBA image (quantizeSync, and
// quantizeAsync off the main thread) and mapping onto a given palette (applyPaletteSync,
// applyPaletteAsync), over color/quantize. Arguments arrive checked and defaulted by
// lib/animation/quantize.js; the checks here only keep the codec safe from a caller that
// skips them.
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "animation_entry/animation_module.h"
#include "animation_entry/arguments.h"
#include "binding/async.h"
#include "binding/call.h"
#include "binding/errors.h"
#include "binding/guard.h"
#include "binding/values.h"
#include "color/quantize/quantize.h"

namespace animation {
namespace {

using binding::Call;
using binding::OpError;
using binding::Result;

// Checks the JavaScript arguments, packs them into a job, runs the codec through that job and
// turns the outcome into a JavaScript value. The sync and async forms build the same job; they
// differ in whether the pixels are borrowed or copied, and in who calls the job. A sync function
// calls execute and then complete itself, while an async one hands the job to run_async. A codec
// failure is kept in the job's status during execute and becomes an error only in complete, where
// an env is at hand.
constexpr char kQuantizePrefix[] = "Failed to quantize: ";

// Palette mapping and failed allocations go through here too, so their messages carry the same
// prefix as a failed quantisation.
OpError codec_error(gif::Status s) { return codec_failure(kQuantizePrefix, s); }

// The image: its bytes and its shape. The sync forms read the caller's buffer in place; the
// async ones own a copy, so that the caller may reuse its buffer at once.
struct Image {
  const uint8_t* rgba = nullptr;
  std::vector<uint8_t> copy;
  uint32_t width = 0;
  uint32_t height = 0;
};

// The height is not passed but worked out from the byte count: 48 bytes are 12 pixels, so a width
// of 4 gives 3 rows, while a width of 5 is refused because 2 pixels are left over.
Result<Image> image_arg(Call& c, size_t i, double width, bool copy) {
  auto view = c.bytes(i);
  if (!view.ok()) return view.error();
  const size_t pixels = view.value().size / 4;
  // The order of these tests matters: the width is range-checked before it is cast, and the test
  // for zero keeps the remainder from dividing by zero. A width of 0 is accepted only with no
  // pixels at all.
  if (view.value().size % 4 != 0 || !whole(width, 0, 4294967295.0) || (width == 0 && pixels != 0) ||
      (width != 0 && pixels % static_cast<size_t>(width) != 0)) {
    return binding::invalid_arg("Expected whole rows of RGBA pixels");
  }
  Image img;
  img.width = static_cast<uint32_t>(width);
  // A width of 0 has passed the check only for an empty buffer, so its height is set to 0 without
  // dividing.
  img.height = img.width == 0 ? 0 : static_cast<uint32_t>(pixels / img.width);
  img.rgba = view.value().data;
  if (!copy) return img;
  try {
    img.copy.assign(view.value().data, view.value().data + view.value().size);
  } catch (const std::bad_alloc&) {
    return codec_error({gif::err::kOutOfMemory});
  }
  // The pointer must follow the bytes into the copy, or an async job would read the caller's
  // buffer after the call returned. Moving an Image keeps it right, since a moved vector hands
  // over its storage; copying an Image that owns its bytes would leave the new pointer aimed at
  // the old one's storage.
  img.rgba = img.copy.data();
  return img;
}

// [width, colors, effort, dither]
Result<gif::QuantizeSettings> settings_arg(const double* d) {
  // The width in d[0] is left to image_arg, which needs the pixels to judge it. The dither test is
  // written as a negated range so that NaN, which fails every comparison, is refused as well.
  if (!whole(d[1], gif::kMinColors, gif::kMaxColors) ||
      !whole(d[2], gif::kMinEffort, gif::kMaxEffort) || !(d[3] >= 0 && d[3] <= 1)) {
    return binding::invalid_arg("Settings out of range");
  }
  gif::QuantizeSettings s;
  s.colors = static_cast<int>(d[1]);
  s.effort = static_cast<int>(d[2]);
  s.dither.amount = static_cast<float>(d[3]);
  return s;
}

// The palette bytes and [width, transparent index or -1, dither, stable (0 or 1)].
Result<std::pair<gif::Palette, gif::DitherSettings>> palette_arg(Call& c, size_t i,
                                                                 const double* d) {
  auto view = c.bytes(i);
  if (!view.ok()) return view.error();
  const size_t entries = view.value().size / 3;
  // The highest transparent index depends on the palette given: 12 bytes are 4 entries, so -1 to 3
  // are accepted. An empty palette is refused, as no pixel could be mapped to it.
  if (view.value().size % 3 != 0 || entries == 0 || entries > gif::kMaxColors ||
      !whole(d[1], -1, static_cast<double>(entries) - 1) || !(d[2] >= 0 && d[2] <= 1) ||
      !whole(d[3], 0, 1)) {
    return binding::invalid_arg("Expected 1 to 256 RGB triplets and settings in range");
  }
  gif::Palette p;
  try {
    // The palette is copied in the sync form too, unlike the pixels.
    p.rgb.assign(view.value().data, view.value().data + view.value().size);
  } catch (const std::bad_alloc&) {
    return codec_error({gif::err::kOutOfMemory});
  }
  // With -1 the optional stays empty, which means that no entry is transparent.
  if (d[1] >= 0) p.transparent = static_cast<uint8_t>(d[1]);
  // A stable value of 1 selects ordered dithering and 0 selects error diffusion.
  gif::DitherSettings dither{static_cast<float>(d[2]),
                             d[3] != 0 ? gif::DitherKind::Ordered : gif::DitherKind::Diffusion};
  return std::make_pair(std::move(p), dither);
}

// { palette, indices, transparent }: transparent is the entry's index or undefined.
Result<napi_value> quantized_value(napi_env env, gif::Quantized& q) {
  napi_value out;
  napi_status s = napi_create_object(env, &out);
  if (s != napi_ok) return OpError{s, "Failed to create an object"};
  // Both Buffers, before either is made.
  binding::check_engine_allocation(q.palette.rgb.size() + q.indices.size());
  auto palette = binding::buffer_value(env, q.palette.rgb);
  if (!palette.ok()) return palette.error();
  auto indices = binding::buffer_value(env, q.indices);
  if (!indices.ok()) return indices.error();
  // The property is defined even when there is no transparent entry, so the result has the same
  // three keys in either case.
  auto transparent = q.palette.transparent ? binding::u32_value(env, *q.palette.transparent)
                                           : binding::undefined_value(env);
  if (!transparent.ok()) return transparent.error();
  napi_property_descriptor d[] = {
      {"palette", nullptr, nullptr, nullptr, nullptr, palette.value(), napi_default_jsproperty,
       nullptr},
      {"indices", nullptr, nullptr, nullptr, nullptr, indices.value(), napi_default_jsproperty,
       nullptr},
      {"transparent", nullptr, nullptr, nullptr, nullptr, transparent.value(),
       napi_default_jsproperty, nullptr},
  };
  s = napi_define_properties(env, out, 3, d);
  if (s != napi_ok) return OpError{s, "Failed to create an object"};
  return out;
}

// In the async form execute runs off the main thread, so it touches only the job's own fields and
// makes no Node-API call. JavaScript values are made in complete.
struct QuantizeJob : binding::AsyncJob {
  Image image;
  gif::QuantizeSettings settings;
  gif::Quantized result;
  gif::Status status;
  void execute(size_t) override {
    status = gif::quantize(image.rgba, image.width, image.height, settings, result);
  }
  Result<napi_value> complete(napi_env env) override {
    // The result is read only after a good status.
    if (!status.ok()) return codec_error(status);
    return quantized_value(env, result);
  }
};

// Works as QuantizeJob does, but hands back just the index Buffer, since the caller already has
// the palette.
struct ApplyJob : binding::AsyncJob {
  Image image;
  gif::Palette palette;
  gif::DitherSettings dither;
  std::vector<uint8_t> indices;
  gif::Status status;
  void execute(size_t) override {
    status = gif::apply_palette(image.rgba, image.width, image.height, palette, dither, indices);
  }
  Result<napi_value> complete(napi_env env) override {
    if (!status.ok()) return codec_error(status);
    return binding::buffer_value(env, indices);
  }
};

// The job of a quantize call: (rgba, [width, colors, effort, dither]).
Result<std::unique_ptr<QuantizeJob>> quantize_job(Call& c, bool copy) {
  // The image comes last because it may be copied: bad settings are then refused before any pixels
  // are duplicated. The first number is the width, which image_arg needs.
  auto numbers = settings_numbers(c, 1, 4);
  if (!numbers.ok()) return numbers.error();
  auto settings = settings_arg(numbers.value());
  if (!settings.ok()) return settings.error();
  auto image = image_arg(c, 0, numbers.value()[0], copy);
  if (!image.ok()) return image.error();
  try {
    auto job = std::make_unique<QuantizeJob>();
    job->image = std::move(image.value());
    job->settings = settings.value();
    return job;
  } catch (const std::bad_alloc&) {
    // Caught here so that the exception does not leave through the Node-API callback, which is
    // called from C.
    return codec_error({gif::err::kOutOfMemory});
  }
}

// The job of an applyPalette call: (rgba, palette, [width, transparent, dither, stable]).
Result<std::unique_ptr<ApplyJob>> apply_job(Call& c, bool copy) {
  auto numbers = settings_numbers(c, 2, 4);
  if (!numbers.ok()) return numbers.error();
  // The palette is checked before the image, so a bad one costs no pixel copy.
  auto palette = palette_arg(c, 1, numbers.value());
  if (!palette.ok()) return palette.error();
  auto image = image_arg(c, 0, numbers.value()[0], copy);
  if (!image.ok()) return image.error();
  try {
    auto job = std::make_unique<ApplyJob>();
    job->image = std::move(image.value());
    job->palette = std::move(palette.value().first);
    job->dither = palette.value().second;
    return job;
  } catch (const std::bad_alloc&) {
    return codec_error({gif::err::kOutOfMemory});
  }
}

napi_value js_quantize_sync(napi_env env, napi_callback_info info) {
  binding::CallWith<2> c(env, info);
  auto job = quantize_job(c, false);
  if (!job.ok()) return c.fail(job.error());
  // The job borrows the caller's pixels, which is sound because execute and complete both finish
  // before this function returns. The part number is ignored, the work being a single part.
  job.value()->execute(0);
  return c.finish(job.value()->complete(env));
}

napi_value js_quantize_async(napi_env env, napi_callback_info info) {
  binding::CallWith<2> c(env, info);
  // The copy is required here, as the job outlives this call and JavaScript may change its buffer
  // meanwhile.
  auto job = quantize_job(c, true);
  if (!job.ok()) return c.fail(job.error());
  // Ownership of the job passes to run_async, so it must not be used here afterwards.
  return c.finish(binding::run_async(env, std::move(job.value()), "gifsmith.quantize"));
}

napi_value js_apply_palette_sync(napi_env env, napi_callback_info info) {
  binding::CallWith<3> c(env, info);
  auto job = apply_job(c, false);
  if (!job.ok()) return c.fail(job.error());
  job.value()->execute(0);
  return c.finish(job.value()->complete(env));
}

napi_value js_apply_palette_async(napi_env env, napi_callback_info info) {
  binding::CallWith<3> c(env, info);
  auto job = apply_job(c, true);
  if (!job.ok()) return c.fail(job.error());
  return c.finish(binding::run_async(env, std::move(job.value()), "gifsmith.applyPalette"));
}

const Export kQuantizeSync("quantizeSync", js_quantize_sync);
const Export kQuantizeAsync("quantizeAsync", js_quantize_async);
const Export kApplyPaletteSync("applyPaletteSync", js_apply_palette_sync);
const Export kApplyPaletteAsync("applyPaletteAsync", js_apply_palette_async);

}  // namespace
}  // namespace animation
