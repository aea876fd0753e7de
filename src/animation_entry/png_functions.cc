// animation_entry/png_functions.cc: PNG files to RGBA and back, over png/: decodePngSync and
// decodePngAsync (png, maxPixels) give { width, height, data }; encodePngSync and
// encodePngAsync (rgba, width, height, effort) give the file. Arguments arrive checked and
// defaulted by lib/animation/png.js; the checks here only keep the codec safe from a caller
// that skips them. The async forms copy their input before they return.
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "animation_entry/animation_module.h"
#include "animation_entry/reading.h"
#include "binding/async.h"
#include "binding/call.h"
#include "binding/errors.h"
#include "binding/values.h"
#include "png/png_codec.h"

namespace animation {
namespace {

using binding::Call;
using binding::OpError;
using binding::Result;

constexpr char kReadPrefix[] = "Failed to read the PNG: ";
constexpr char kWritePrefix[] = "Failed to write the PNG: ";
constexpr char kOutOfMemory[] = "out of memory";

// NaN fails the first comparison, and finite bounds keep out the infinities, which equal their own
// floor.
bool whole(double x, double lo, double hi) { return x >= lo && x <= hi && x == std::floor(x); }

// A value that is not a number and one outside lo to hi, both included, get the same error. The
// callers' casts to integer types rely on this check having passed.
Result<double> number_arg(Call& c, size_t i, double lo, double hi) {
  if (!c.ready()) return c.init_error();
  double v = 0;
  napi_status s = napi_get_value_double(c.env(), c.arg(i), &v);
  if (s != napi_ok || !whole(v, lo, hi)) return binding::invalid_arg("Expected a setting in range");
  return v;
}

// Bytes of argument i: read in place (sync) or copied (async).
struct Input {
  // Points either into the caller's memory or into `copy`. Moving an Input keeps it valid, as a
  // moved vector hands over its allocation; copying one would leave the pointer on the source's
  // bytes.
  const uint8_t* data = nullptr;
  size_t size = 0;
  std::vector<uint8_t> copy;
};

Result<Input> input_arg(Call& c, size_t i, bool copy) {
  auto view = c.bytes(i);
  if (!view.ok()) return view.error();
  Input in;
  in.data = view.value().data;
  in.size = view.value().size;
  if (!copy) return in;
  try {
    in.copy.assign(in.data, in.data + in.size);
  } catch (const std::bad_alloc&) {
    return binding::generic_failure(std::string(kReadPrefix) + kOutOfMemory);
  }
  // Repointed only after the assignment, which is what allocates the copy's storage.
  in.data = in.copy.data();
  return in;
}

// The work is split so that execute makes no Node-API call and can run off the main thread, while
// complete, which has the env, turns the outcome into JavaScript values or an error.
struct DecodeJob : binding::AsyncJob {
  Input input;
  uint64_t max_pixels = 0;
  png::Image image;
  png::Status status;
  bool out_of_memory = false;
  void execute(size_t) override {
    try {
      status = png::read(input.data, input.size, max_pixels, image);
    } catch (const std::bad_alloc&) {
      // Kept as a flag because there is no env here to report with; complete checks it before the
      // status, which png::read never got to return.
      out_of_memory = true;
    }
    // Swapping with an empty vector frees the copy now instead of when the job is destroyed;
    // clear() would keep the capacity. For an async job input.data dangles from here on, so
    // complete must not read it.
    std::vector<uint8_t>().swap(input.copy);
  }
  Result<napi_value> complete(napi_env env) override {
    if (out_of_memory) return binding::generic_failure(std::string(kReadPrefix) + kOutOfMemory);
    if (!status.ok()) return binding::generic_failure(kReadPrefix + std::string(status.text));
    auto data = binding::buffer_value(env, image.rgba);
    if (!data.ok()) return data.error();
    napi_value values[3];
    for (int k = 0; k < 2; ++k) {
      auto n = number_value(env, k == 0 ? image.width : image.height);
      if (!n.ok()) return n.error();
      values[k] = n.value();
    }
    values[2] = data.value();
    // Same order as `values`: the loop fills 0 with the width and 1 with the height, and the
    // pixels go in 2.
    static const char* const kNames[] = {"width", "height", "data"};
    return object_value(env, kNames, values, 3);
  }
};

Result<std::unique_ptr<DecodeJob>> decode_job(Call& c, bool copy) {
  // The upper bound is 2^53 - 1, the largest integer JavaScript counts as safe, and it fits the
  // uint64_t cast below. The number is read before the input so that a bad limit costs no copy.
  auto max_pixels = number_arg(c, 1, 1, 9007199254740991.0);
  if (!max_pixels.ok()) return max_pixels.error();
  auto input = input_arg(c, 0, copy);
  if (!input.ok()) return input.error();
  try {
    auto job = std::make_unique<DecodeJob>();
    job->input = std::move(input.value());
    job->max_pixels = static_cast<uint64_t>(max_pixels.value());
    return job;
  } catch (const std::bad_alloc&) {
    return binding::generic_failure(std::string(kReadPrefix) + kOutOfMemory);
  }
}

struct EncodeJob : binding::AsyncJob {
  Input input;
  uint32_t width = 0, height = 0;
  int effort = 0;
  std::vector<uint8_t> file;
  png::Status status;
  bool out_of_memory = false;
  void execute(size_t) override {
    try {
      status = png::write(input.data, input.size, width, height, effort, file);
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    }
    std::vector<uint8_t>().swap(input.copy);
  }
  Result<napi_value> complete(napi_env env) override {
    if (out_of_memory) return binding::generic_failure(std::string(kWritePrefix) + kOutOfMemory);
    if (!status.ok()) return binding::generic_failure(kWritePrefix + std::string(status.text));
    return binding::buffer_value(env, file);
  }
};

Result<std::unique_ptr<EncodeJob>> encode_job(Call& c, bool copy) {
  // 2^31 - 1 is the PNG format's own limit for a side, and it fits uint32_t.
  auto width = number_arg(c, 1, 1, 2147483647.0);
  if (!width.ok()) return width.error();
  auto height = number_arg(c, 2, 1, 2147483647.0);
  if (!height.ok()) return height.error();
  auto effort = number_arg(c, 3, 1, 9);
  if (!effort.ok()) return effort.error();
  // Last of the arguments, so that a refused number never costs a copy of the pixels.
  auto input = input_arg(c, 0, copy);
  if (!input.ok()) return input.error();
  try {
    auto job = std::make_unique<EncodeJob>();
    job->input = std::move(input.value());
    job->width = static_cast<uint32_t>(width.value());
    job->height = static_cast<uint32_t>(height.value());
    job->effort = static_cast<int>(effort.value());
    return job;
  } catch (const std::bad_alloc&) {
    return binding::generic_failure(std::string(kWritePrefix) + kOutOfMemory);
  }
}

// Runs both halves of the job on the calling thread and destroys it on return. The single part is
// number 0, which these jobs ignore.
template <class Job>
napi_value run_sync(Call& c, Result<std::unique_ptr<Job>> job) {
  if (!job.ok()) return c.fail(job.error());
  job.value()->execute(0);
  return c.finish(job.value()->complete(c.env()));
}

napi_value js_decode_png_sync(napi_env env, napi_callback_info info) {
  binding::CallWith<2> c(env, info);
  // No copy: the argument stays alive and no JavaScript runs while execute reads it.
  return run_sync(c, decode_job(c, false));
}

napi_value js_decode_png_async(napi_env env, napi_callback_info info) {
  binding::CallWith<2> c(env, info);
  // Copied, because JavaScript may change or drop its Buffer once this call has returned and the
  // job is still reading.
  auto job = decode_job(c, true);
  if (!job.ok()) return c.fail(job.error());
  return c.finish(binding::run_async(env, std::move(job.value()), "gifsmith.decodePng"));
}

napi_value js_encode_png_sync(napi_env env, napi_callback_info info) {
  binding::CallWith<4> c(env, info);
  return run_sync(c, encode_job(c, false));
}

napi_value js_encode_png_async(napi_env env, napi_callback_info info) {
  binding::CallWith<4> c(env, info);
  auto job = encode_job(c, true);
  if (!job.ok()) return c.fail(job.error());
  return c.finish(binding::run_async(env, std::move(job.value()), "gifsmith.encodePng"));
}

const Export kDecodePngSync("decodePngSync", js_decode_png_sync);
const Export kDecodePngAsync("decodePngAsync", js_decode_png_async);
const Export kEncodePngSync("encodePngSync", js_encode_png_sync);
const Export kEncodePngAsync("encodePngAsync", js_encode_png_async);

}  // namespace
}  // namespace animation
