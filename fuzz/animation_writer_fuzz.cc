// fuzz/animation_writer_fuzz.cc: random small animations (sizes up to 20 x 20, up to 8
// frames, colours from a small set with transparency, each frame the one before with
// rectangles repainted, repeats and all-transparent frames now and then) written by
// gif::AnimationWriter with optimize on in each palette mode, lossy now and then, then decoded
// and composited by the plain test compositor. Every frame must show exactly as given (lossy:
// each channel within the level's error; identical consecutive frames merged, their delays
// added), and the planned images made out of order must join to
// the same bytes as the serial form.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/check.h"
#include "gif/animation/animation_writer.h"
#include "gif/lossy.h"
#include "test/native/composite.h"

namespace {

class Source {
 public:
  Source(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  uint8_t byte() { return at_ < n_ ? p_[at_++] : static_cast<uint8_t>(at_++ * 131 + 7); }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t at_ = 0;
};

uint32_t pack(const uint8_t* p) {
  return p[3] == 0 ? 0 : uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | 0xFF000000u;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Source in(data, size);
  gif::AnimationSettings s;
  s.width = static_cast<uint16_t>(1 + in.byte() % 20);
  s.height = static_cast<uint16_t>(1 + in.byte() % 20);
  const uint8_t mode = in.byte();
  s.palette = static_cast<gif::PaletteMode>(mode % 3);
  s.loop = mode & 0x10 ? 1 : 0;
  s.colors = static_cast<uint16_t>(mode & 0x20 ? 256 : 64);
  // Lossy now and then: every channel within lossy_max_error of the frame's own.
  s.lossy = static_cast<uint8_t>(mode & 0x40 ? 1 + (mode * 37) % 100 : 0);
  const int bound = gif::lossy_max_error(s.lossy);
  const size_t count = 1 + in.byte() % 8;
  const size_t n = size_t{s.width} * s.height;

  // Up to 63 colours, one of them transparent: every frame fits a table exactly, so the
  // round trip must be exact except in 'global' mode, where later colours may be missing
  // from the first frames' table.
  const size_t ncolors = 1 + in.byte() % 63;
  std::vector<uint8_t> colors(ncolors * 4);
  for (size_t i = 0; i < ncolors; ++i) {
    for (int c = 0; c < 3; ++c) colors[i * 4 + c] = in.byte();
    colors[i * 4 + 3] = i == 0 ? 0 : 255;
  }
  std::vector<std::vector<uint8_t>> frames;
  std::vector<double> delays;
  std::vector<uint8_t> px(n * 4);
  for (size_t i = 0; i < n; ++i) std::memcpy(&px[i * 4], &colors[(in.byte() % ncolors) * 4], 4);
  for (size_t k = 0; k < count; ++k) {
    const uint8_t how = in.byte();
    if (k > 0 && how % 4 != 0) {
      for (int r = 0; r < 1 + how % 3; ++r) {
        const size_t x0 = in.byte() % s.width, y0 = in.byte() % s.height;
        const size_t x1 = x0 + in.byte() % (s.width - x0), y1 = y0 + in.byte() % (s.height - y0);
        const size_t c = in.byte() % ncolors;
        for (size_t y = y0; y <= y1; ++y)
          for (size_t x = x0; x <= x1; ++x)
            std::memcpy(&px[(y * s.width + x) * 4], &colors[c * 4], 4);
      }
    } else if (k > 0 && how == 4) {
      std::fill(px.begin(), px.end(), 0);
    }
    frames.push_back(px);
    delays.push_back(in.byte() * 10.0 / 3);
  }

  gif::AnimationWriter serial(s);
  for (size_t k = 0; k < count; ++k)
    FUZZ_CHECK(serial.add(frames[k].data(), frames[k].size(), delays[k]).ok());
  FUZZ_CHECK(serial.finish().ok());
  const gif::Bytes file = serial.take_bytes();

  // The same plans made into images last to first, then joined in order.
  gif::AnimationWriter planner(s);
  std::vector<gif::ImagePlan> plans;
  for (size_t k = 0; k < count; ++k)
    FUZZ_CHECK(planner.plan(frames[k].data(), frames[k].size(), delays[k], plans).ok());
  FUZZ_CHECK(planner.plan_end(plans).ok());
  std::vector<gif::Bytes> images(plans.size());
  for (size_t i = plans.size(); i-- > 0;) FUZZ_CHECK(gif::encode_image(plans[i], images[i]).ok());
  for (const auto& img : images) FUZZ_CHECK(planner.append(img).ok());
  FUZZ_CHECK(planner.end().ok());
  FUZZ_CHECK(planner.take_bytes() == file);

  const gif_test::Composited c = gif_test::composite(file);
  FUZZ_CHECK(c.error.empty());
  FUZZ_CHECK(c.width == s.width && c.height == s.height);
  std::vector<std::vector<uint32_t>> want;
  std::vector<double> want_delay;
  for (size_t k = 0; k < count; ++k) {
    std::vector<uint32_t> f(n);
    for (size_t i = 0; i < n; ++i) f[i] = pack(&frames[k][i * 4]);
    if (!want.empty() && want.back() == f) {
      want_delay.back() += delays[k];
      continue;
    }
    want.push_back(std::move(f));
    want_delay.push_back(delays[k]);
  }
  FUZZ_CHECK(c.frames.size() == want.size());
  for (size_t k = 0; k < want.size(); ++k) {
    FUZZ_CHECK(c.delays[k] == std::min(65535.0, std::round(want_delay[k] / 10)));
    if (s.palette != gif::PaletteMode::Global && s.lossy == 0) {
      FUZZ_CHECK(c.frames[k] == want[k]);
    } else if (s.palette != gif::PaletteMode::Global) {
      for (size_t i = 0; i < n; ++i) {
        const uint32_t got = c.frames[k][i];
        const uint32_t was = want[k][i];
        FUZZ_CHECK((got == 0) == (was == 0));
        for (int shift = 0; shift < 24; shift += 8) {
          const int d =
              static_cast<int>((got >> shift) & 0xFFu) - static_cast<int>((was >> shift) & 0xFFu);
          FUZZ_CHECK(d <= bound && -d <= bound);
        }
      }
    } else {
      for (size_t i = 0; i < n; ++i) FUZZ_CHECK((c.frames[k][i] == 0) == (want[k][i] == 0));
    }
  }
  return 0;
}
