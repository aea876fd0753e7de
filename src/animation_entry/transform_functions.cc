// animation_entry/transform_functions.cc: editing animations (transformSync, and transformAsync
// on the thread pool: one pass over the file, gif/animation/animation_edit.h) and resizing RGBA
// images (resizeSync, resizeAsync: gif/animation/resample.h). Arguments arrive checked and
// defaulted by lib/animation/transform.js; what only the file can tell (the screen, the frame
// count) is checked here, before any frame is decoded, and refused as InvalidArg.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "animation_entry/animation_module.h"
#include "animation_entry/arguments.h"
#include "animation_entry/encode_settings.h"
#include "animation_entry/reading.h"
#include "binding/async.h"
#include "binding/call.h"
#include "binding/scheduler.h"
#include "binding/values.h"
#include "gif/animation/animation_edit.h"
#include "gif/animation/resample.h"

namespace animation {
namespace {

using binding::Call;
using binding::OpError;
using binding::Result;

constexpr char kEditPrefix[] = "Failed to edit the animation: ";
constexpr size_t kEditValues = 16;

std::string num(uint64_t v) { return std::to_string(v); }

// [start, end (-1: to the last), step, crop (0/1), left, top, width, height,
//  resize (0/1), width, height, fit (0 fill, 1 inside, 2 cover), kernel (0 lanczos3, 1 mitchell,
//  2 box, 3 nearest), speed, delay (-1: kept), loop (-1: the source's)]
Result<gif::EditSettings> edit_arg(Call& c, size_t i, const gif::AnimationSettings& encode) {
  auto view = binding::typed_array(c.env(), c.arg(i), napi_float64_array);
  if (!view || view->length != kEditValues) {
    return binding::invalid_arg("Expected a Float64Array of 16 edit values");
  }
  const double* d = static_cast<const double*>(view->data);
  constexpr double kU32 = 4294967295.0;
  if (!whole(d[0], 0, kU32) || !(d[1] == -1 || whole(d[1], 0, kU32)) || !whole(d[2], 1, kU32) ||
      !whole(d[3], 0, 1) || !whole(d[4], 0, 65535) || !whole(d[5], 0, 65535) ||
      !whole(d[6], 0, 65535) || !whole(d[7], 0, 65535) || !whole(d[8], 0, 1) ||
      !whole(d[9], 0, 65535) || !whole(d[10], 0, 65535) || !whole(d[11], 0, 2) ||
      !whole(d[12], 0, 3) || !(d[13] > 0 && std::isfinite(d[13])) ||
      !(d[14] == -1 || (d[14] >= 0 && std::isfinite(d[14]))) ||
      !(d[15] == -1 || whole(d[15], 0, 65536))) {
    return binding::invalid_arg("Edit values out of range");
  }
  gif::EditSettings s;
  s.frames.start = static_cast<uint32_t>(d[0]);
  s.frames.end = d[1] == -1 ? UINT32_MAX : static_cast<uint32_t>(d[1]);
  s.frames.step = static_cast<uint32_t>(d[2]);
  if (d[3] != 0) {
    s.crop = gif::CropBox{static_cast<uint32_t>(d[4]), static_cast<uint32_t>(d[5]),
                          static_cast<uint32_t>(d[6]), static_cast<uint32_t>(d[7])};
  }
  if (d[8] != 0) {
    gif::ResizeRequest r;
    r.width = static_cast<uint32_t>(d[9]);
    r.height = static_cast<uint32_t>(d[10]);
    r.fit = static_cast<gif::Fit>(static_cast<int>(d[11]));
    r.kernel = static_cast<gif::Kernel>(static_cast<int>(d[12]));
    s.resize = r;
  }
  s.speed = d[13];
  if (d[14] != -1) s.delay_ms = d[14];
  if (d[15] != -1) s.loop = static_cast<uint32_t>(d[15]);
  s.encode = encode;
  return s;
}

// A refusal, worded with the option and the sizes on both sides.
OpError refusal_error(const gif::EditFacts& f, const gif::EditSettings& s,
                      const gif::AnimationLimits& limits) {
  const std::string screen = num(f.screen_width) + " x " + num(f.screen_height);
  switch (f.refusal) {
    case gif::EditRefusal::EmptyScreen:
      return binding::generic_failure("the GIF's screen is " + screen +
                                      " pixels: there is nothing to edit");
    case gif::EditRefusal::NoFrameSelected: {
      std::string range = "start " + num(s.frames.start);
      if (s.frames.end != UINT32_MAX) range += ", end " + num(s.frames.end);
      range += ", step " + num(s.frames.step);
      return binding::invalid_arg("options.frames (" + range + ") selects no frame of the " +
                                  num(f.frames) + (f.frames == 1 ? " frame" : " frames") +
                                  " of the animation");
    }
    case gif::EditRefusal::CropOutside: {
      const gif::CropBox& c = *s.crop;
      return binding::invalid_arg("options.crop (left " + num(c.left) + ", top " + num(c.top) +
                                  ", width " + num(c.width) + ", height " + num(c.height) +
                                  ") is not inside the " + screen + " screen");
    }
    case gif::EditRefusal::OverPixelLimit:
      return binding::invalid_arg(
          "options.resize makes the " + screen + " animation " + num(f.out_width) + " x " +
          num(f.out_height) + " = " + num(f.out_width * f.out_height) +
          " pixels, over options.maxPixels (" + num(limits.max_pixels) + ")");
    case gif::EditRefusal::SizeTooLarge:
    case gif::EditRefusal::None:
      break;
  }
  return binding::invalid_arg("options.resize makes the " + screen + " animation " +
                              num(f.out_width) + " x " + num(f.out_height) +
                              "; each side must be from 1 to 65535");
}

struct TransformArgs {
  ReadArgs read;         // the file copied (borrowed empty)
  binding::ByteView in;  // the caller's bytes, when borrowed
  gif::EditSettings edit;
};

// (gif, maxPixels, memoryLimit, partial (unused), settings, edit). `borrow`: the caller's bytes
// are read in place, for a call that returns only once the edit is done (JavaScript cannot
// touch them meanwhile); otherwise they are copied.
Result<TransformArgs> transform_args(Call& c, bool borrow) {
  auto settings = settings_arg(c, 4);
  if (!settings.ok()) return settings.error();
  auto edit = edit_arg(c, 5, settings.value());
  if (!edit.ok()) return edit.error();
  if (borrow) {
    auto view = read_view_args(c);
    if (!view.ok()) return view.error();
    return TransformArgs{ReadArgs{{}, view.value().options}, view.value().file,
                         std::move(edit.value())};
  }
  auto read = read_args(c);
  if (!read.ok()) return read.error();
  return TransformArgs{std::move(read.value()), {}, std::move(edit.value())};
}

// An edit under way: the reader and the edit's parts, made from the arguments on the main
// thread (the header and the image count, so that the parts are known before any is queued).
struct Editing {
  gif::AnimationLimits limits;
  gif::EditSettings settings;
  std::unique_ptr<gif::AnimationReader> reader;
  std::unique_ptr<gif::AnimationEdit> edit;

  // The new file, or the error to throw.
  Result<gif::Bytes> finish() {
    gif::Bytes out;
    gif::Status s = edit->finish(out);
    if (s.text == gif::err::kOutOfMemory || s.text == gif::err::kNoFrames) {
      return binding::generic_failure(kEditPrefix + std::string(s.text));
    }
    if (!s.ok()) return reader_error(*reader, s, limits);
    return out;
  }
};

Result<std::unique_ptr<Editing>> start_edit(TransformArgs& a) {
  auto e = std::make_unique<Editing>();
  e->limits = a.read.options.limits;
  e->settings = a.edit;
  size_t images = 0;
  gif::Bytes& file = a.read.file;
  const uint8_t* data = a.in.data ? a.in.data : file.data();
  const size_t size = a.in.data ? a.in.size : file.size();
  if (!gif::count_images(data, size, &images).ok()) {
    return binding::generic_failure(gif::err::kOutOfMemory);
  }
  e->reader = a.in.data ? std::make_unique<gif::AnimationReader>(data, size, e->limits)
                        : std::make_unique<gif::AnimationReader>(std::move(file), e->limits);
  gif::Status s = e->reader->open();
  if (!s.ok()) return reader_error(*e->reader, s, e->limits);
  e->edit = std::make_unique<gif::AnimationEdit>(*e->reader, images, e->limits, e->settings);
  gif::EditFacts facts;
  s = e->edit->start(facts);
  if (facts.refusal != gif::EditRefusal::None) return refusal_error(facts, e->settings, e->limits);
  if (!s.ok()) return binding::generic_failure(kEditPrefix + std::string(s.text));
  return e;
}

// Frames reading may keep cut out ahead of the writer: a few a thread, so that every thread
// has a frame to scale, within kWindowBytes whatever the screen.
constexpr uint64_t kWindowBytes = uint64_t{64} << 20;
size_t edit_window(const gif::AnimationReader& r, const gif::EditSettings& s) {
  const uint64_t w = s.crop ? s.crop->width : r.width();
  const uint64_t h = s.crop ? s.crop->height : r.height();
  const uint64_t by_bytes = kWindowBytes / std::max<uint64_t>(1, w * h * 4);
  return static_cast<size_t>(std::min<uint64_t>(binding::concurrency() + 2, by_bytes));
}

// The parts of a synchronous edit, on the scheduler's threads and this one.
struct SyncEdit : binding::Work {
  gif::AnimationEdit* edit = nullptr;
  void run_part(size_t i) override { edit->run(i); }
  void done() override {}
};

// transformSync(gif, maxPixels, memoryLimit, partial, settings, edit): the new file as a Buffer.
// The edit's parts run on the scheduler's threads while this one takes its share and waits:
// the same parts as transform's, so the same bytes.
napi_value js_transform_sync(napi_env env, napi_callback_info info) {
  binding::CallWith<6> c(env, info);
  auto args = transform_args(c, true);
  if (!args.ok()) return c.fail(args.error());
  auto editing = start_edit(args.value());
  if (!editing.ok()) return c.fail(editing.error());
  Editing& e = *editing.value();
  SyncEdit work;
  work.edit = e.edit.get();
  e.edit->set_spawner([&work](size_t more) { binding::add_parts(work, more); },
                      edit_window(*e.reader, e.settings));
  binding::run_and_wait(work, e.edit->first_parts());
  auto out = e.finish();
  if (!out.ok()) return c.fail(out.error());
  return c.finish(binding::buffer_value(env, out.value()));
}

// The parts of an edit on the pool, which ask for more as they make work (gif::AnimationEdit).
struct TransformJob : binding::AsyncJob {
  std::unique_ptr<Editing> editing;
  std::optional<Result<gif::Bytes>> out;

  void start() {
    editing->edit->set_spawner([this](size_t more) { add_parts(more); },
                               edit_window(*editing->reader, editing->settings));
  }
  size_t parts() const override { return editing->edit->first_parts(); }
  void execute(size_t i) override { editing->edit->run(i); }
  Result<napi_value> complete(napi_env env) override {
    auto out = editing->finish();
    if (!out.ok()) return out.error();
    return binding::buffer_value(env, out.value());
  }
};

// transformAsync(...): a Promise of what transformSync returns; the file is copied, its header
// read and its images counted first.
napi_value js_transform_async(napi_env env, napi_callback_info info) {
  binding::CallWith<6> c(env, info);
  auto args = transform_args(c, false);
  if (!args.ok()) return c.fail(args.error());
  auto editing = start_edit(args.value());
  if (!editing.ok()) return c.fail(editing.error());
  auto job = std::make_unique<TransformJob>();
  job->editing = std::move(editing.value());
  job->start();
  return c.finish(binding::run_async(env, std::move(job), "gifsmith.transform"));
}

const Export kTransformSync("transformSync", js_transform_sync);
const Export kTransformAsync("transformAsync", js_transform_async);

// resize arguments: (rgba, [width, height, outWidth (0: from the height), outHeight, fit, kernel,
// the most bytes a Buffer may hold]).
struct ResizeArgs {
  binding::ByteView data;
  gif::ResizeGeometry geometry;
};

Result<ResizeArgs> resize_args(Call& c) {
  if (!c.ready()) return c.init_error();
  auto view = binding::typed_array(c.env(), c.arg(1), napi_float64_array);
  if (!view || view->length != 7) return binding::invalid_arg("Expected 7 resize values");
  const double* d = static_cast<const double*>(view->data);
  if (!whole(d[0], 1, 65535) || !whole(d[1], 1, 65535) || !whole(d[2], 0, 65535) ||
      !whole(d[3], 0, 65535) || (d[2] == 0 && d[3] == 0) || !whole(d[4], 0, 2) ||
      !whole(d[5], 0, 3) || !(d[6] >= 1)) {
    return binding::invalid_arg("Resize values out of range");
  }
  auto data = c.bytes(0);
  if (!data.ok()) return data.error();
  const auto w = static_cast<uint32_t>(d[0]), h = static_cast<uint32_t>(d[1]);
  if (data.value().size != size_t{w} * h * 4) {
    return binding::invalid_arg("Expected width x height x 4 bytes of RGBA");
  }
  gif::ResizeRequest r;
  r.width = static_cast<uint32_t>(d[2]);
  r.height = static_cast<uint32_t>(d[3]);
  r.fit = static_cast<gif::Fit>(static_cast<int>(d[4]));
  r.kernel = static_cast<gif::Kernel>(static_cast<int>(d[5]));
  const gif::EditSize size = gif::edit_size(w, h, r);
  if (size.width > 65535 || size.height > 65535 || size.geometry.scaled_w > 65535 ||
      size.geometry.scaled_h > 65535) {
    return binding::invalid_arg("options makes the " + num(w) + " x " + num(h) + " image " +
                                num(size.width) + " x " + num(size.height) +
                                "; each side must be from 1 to 65535");
  }
  // Refused before the work when the result could not be returned: a 65535 x 65535 image is
  // 17 GB, which would be made (and its memory touched) before the Buffer failed.
  const uint64_t bytes = uint64_t{size.width} * size.height * 4;
  if (static_cast<double>(bytes) > d[6]) {
    return binding::invalid_arg("options makes the " + num(w) + " x " + num(h) + " image " +
                                num(size.width) + " x " + num(size.height) + ", " + num(bytes) +
                                " bytes of RGBA; a Buffer holds at most " +
                                num(static_cast<uint64_t>(d[6])));
  }
  ResizeArgs a;
  a.data = data.value();
  a.geometry = size.geometry;
  if (!size.resizes) {  // the same size: a copy, through the filter all the same (alpha rule)
    a.geometry = {w, h, w, h, 0, 0, w, h, gif::Kernel::Nearest};
  }
  return a;
}

Result<gif::Bytes> run_resize(const uint8_t* src, const ResizeArgs& a) {
  try {
    const gif::ResizeGeometry& g = a.geometry;
    gif::Bytes out(size_t{g.dst_w} * g.dst_h * 4);
    gif::Resampler r;
    gif::Status s = r.init(g);
    if (!s.ok()) return binding::generic_failure(s.text);
    gif::ResampleScratch scratch;
    r.run(src, size_t{g.src_w} * 4, out.data(), scratch);
    return out;
  } catch (const std::bad_alloc&) {
    return binding::generic_failure(gif::err::kOutOfMemory);
  }
}

// { data, width, height }
Result<napi_value> resized_value(napi_env env, const gif::ResizeGeometry& g,
                                 const gif::Bytes& pixels) {
  static const char* const kNames[] = {"data", "width", "height"};
  napi_value values[3];
  auto data = binding::buffer_value(env, pixels);
  if (!data.ok()) return data;
  values[0] = data.value();
  for (int k = 0; k < 2; ++k) {
    auto n = number_value(env, k == 0 ? g.dst_w : g.dst_h);
    if (!n.ok()) return n;
    values[1 + k] = n.value();
  }
  return object_value(env, kNames, values, 3);
}

// resizeSync(rgba, dims): { data, width, height }.
napi_value js_resize_sync(napi_env env, napi_callback_info info) {
  binding::CallWith<2> c(env, info);
  auto args = resize_args(c);
  if (!args.ok()) return c.fail(args.error());
  auto out = run_resize(args.value().data.data, args.value());
  if (!out.ok()) return c.fail(out.error());
  return c.finish(resized_value(env, args.value().geometry, out.value()));
}

struct ResizeJob : binding::AsyncJob {
  ResizeArgs args;
  gif::Bytes source;
  std::optional<Result<gif::Bytes>> out;

  void execute(size_t) override { out = run_resize(source.data(), args); }
  Result<napi_value> complete(napi_env env) override {
    if (!out->ok()) return out->error();
    return resized_value(env, args.geometry, out->value());
  }
};

// resizeAsync(rgba, dims): a Promise of what resizeSync returns; the pixels are copied first.
napi_value js_resize_async(napi_env env, napi_callback_info info) {
  binding::CallWith<2> c(env, info);
  auto args = resize_args(c);
  if (!args.ok()) return c.fail(args.error());
  auto job = std::make_unique<ResizeJob>();
  try {
    const binding::ByteView& d = args.value().data;
    job->source.assign(d.data, d.data + d.size);
  } catch (const std::bad_alloc&) {
    return c.fail(binding::generic_failure(gif::err::kOutOfMemory));
  }
  job->args = args.value();
  job->args.data = {};
  return c.finish(binding::run_async(env, std::move(job), "gifsmith.resize"));
}

const Export kResizeSync("resizeSync", js_resize_sync);
const Export kResizeAsync("resizeAsync", js_resize_async);

}  // namespace
}  // namespace animation
