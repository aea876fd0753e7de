// fuzz/edit_fuzz.cc: one-pass edits of arbitrary bytes. The first 8 bytes pick the edit (frame
// range and step, a crop, a resize of up to 48 x 48 with any fit and kernel, speed or one
// delay); the rest is the file. Whatever the bytes, the edit is refused, fails as the reader
// fails, or makes a file that reads back at the size the edit names; reading 6 frames ahead of
// the writer makes the same bytes as 2.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/check.h"
#include "gif/animation/animation_edit.h"

namespace {

struct Outcome {
  gif::Status status;
  gif::EditFacts facts;
  gif::Bytes out;
};

Outcome edit(const gif::Bytes& file, const gif::EditSettings& s, size_t window) {
  Outcome o;
  gif::AnimationLimits limits;
  limits.max_pixels = 1 << 18;
  size_t images = 0;
  o.status = gif::count_images(file.data(), file.size(), &images);
  if (!o.status.ok()) return o;
  gif::AnimationReader reader(file, limits);
  o.status = reader.open();
  if (!o.status.ok()) return o;
  gif::AnimationEdit e(reader, images, limits, s);
  o.status = e.start(o.facts);
  if (!o.status.ok() || o.facts.refusal != gif::EditRefusal::None) return o;
  size_t parts = 0;
  e.set_spawner([&parts](size_t more) { parts += more; }, window);
  parts = e.first_parts();
  for (size_t i = 0; i < parts; ++i) e.run(i);
  o.status = e.finish(o.out);
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  gif::EditSettings s;
  s.frames.start = data[0] % 4;
  s.frames.end = data[1] % 8 == 0 ? UINT32_MAX : s.frames.start + data[1] % 8;
  s.frames.step = 1 + data[2] % 3;
  if (data[3] & 1)
    s.crop = gif::CropBox{uint32_t{data[3]} >> 5u, uint32_t{data[4]} >> 5u, 1u + (data[4] & 31u),
                          1u + (data[3] >> 1u & 15u)};
  if (data[5] & 1) {
    gif::ResizeRequest r;
    r.width = data[5] >> 1 & 1 ? 1u + (data[6] % 48) : 0;
    r.height = data[5] >> 2 & 1 || r.width == 0 ? 1u + (data[6] / 48 % 48) : 0;
    r.fit = static_cast<gif::Fit>(data[5] >> 3 & 1 ? 2 : data[5] >> 4 & 1);
    r.kernel = static_cast<gif::Kernel>(data[5] >> 5 & 3);
    s.resize = r;
  }
  if (data[7] & 1)
    s.delay_ms = data[7] * 10.0;
  else
    s.speed = 0.25 + (data[7] >> 1) / 16.0;
  s.encode.effort = 1;
  const gif::Bytes file(data + 8, data + size);

  const Outcome a = edit(file, s, 2);
  if (!a.status.ok() || a.facts.refusal != gif::EditRefusal::None) return 0;
  FUZZ_CHECK(!a.out.empty());
  gif::AnimationReader back(a.out, gif::AnimationLimits{});
  FUZZ_CHECK(back.open().ok());
  FUZZ_CHECK(back.width() == a.facts.out_width && back.height() == a.facts.out_height);
  size_t frames = 0;
  for (bool done = false;;) {
    FUZZ_CHECK(back.next(&done).ok());
    if (done) break;
    ++frames;
  }
  FUZZ_CHECK(frames >= 1);
  const Outcome b = edit(file, s, 6);
  FUZZ_CHECK(b.status.ok() && b.out == a.out);
  return 0;
}
