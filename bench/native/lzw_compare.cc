// bench/native/lzw_compare.cc: our image-data writer against giflib's EGifPutLine on the same
// already-indexed frames, in one run: 20 frames of 480 x 270, flat artwork (64 colours in
// large shapes) and photo-like noise (256 levels). Prints frames per second, output bytes and
// the speed ratio. Built and run by bench/native/lzw_vs_giflib.sh.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gif/encoder.h"
#include "gif/lzw_encoder.h"
#include "giflib_put_line.h"

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 270;
constexpr int kFrames = 20;
constexpr int kRuns = 15;

using Frame = std::vector<uint8_t>;

// Advances the caller's state in place. The state must not be zero, since zero would stay zero;
// fixed seeds make the frames the same on every run.
uint32_t xorshift(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

// Rectangles and discs of 64 colours drifting from frame to frame over a plain background.
std::vector<Frame> flat_frames() {
  std::vector<Frame> frames;
  uint32_t seed = 12345;
  struct Shape {
    int x, y, w, h, dx, dy;
    uint8_t colour;
    bool disc;
  };
  std::vector<Shape> shapes;
  for (int i = 0; i < 40; ++i) {
    // Braced initialisers are evaluated left to right, so the draws have a fixed order and
    // reordering them changes the artwork. Widths are 20 to 139, heights 10 to 89, steps -4 to 4
    // and -3 to 3; colours run from 1 to 63, leaving 0 to the background.
    shapes.push_back(
        {static_cast<int>(xorshift(seed) % kWidth), static_cast<int>(xorshift(seed) % kHeight),
         20 + static_cast<int>(xorshift(seed) % 120), 10 + static_cast<int>(xorshift(seed) % 80),
         static_cast<int>(xorshift(seed) % 9) - 4, static_cast<int>(xorshift(seed) % 7) - 3,
         static_cast<uint8_t>(1 + xorshift(seed) % 63), (xorshift(seed) & 1) != 0});
  }
  for (int f = 0; f < kFrames; ++f) {
    Frame px(size_t{kWidth} * kHeight, 0);
    for (const Shape& s : shapes) {
      const int x0 = s.x + s.dx * f, y0 = s.y + s.dy * f;
      // Clips the shape to the frame; one that has drifted fully outside gives an empty range.
      // Later shapes paint over earlier ones.
      for (int y = std::max(0, y0); y < std::min(kHeight, y0 + s.h); ++y) {
        for (int x = std::max(0, x0); x < std::min(kWidth, x0 + s.w); ++x) {
          if (s.disc) {
            // Scales the offset from the centre by half the width and height, so a disc is an
            // ellipse filling its box. Near a corner u and v are both close to 1 in size, the sum
            // is about 2 and the pixel is skipped.
            const double u = (x - x0 - s.w / 2.0) / (s.w / 2.0),
                         v = (y - y0 - s.h / 2.0) / (s.h / 2.0);
            if (u * u + v * v > 1) continue;
          }
          px[size_t(y) * kWidth + size_t(x)] = s.colour;
        }
      }
    }
    frames.push_back(std::move(px));
  }
  return frames;
}

// Smooth gradients plus noise, 256 levels: what a quantised photograph gives the coder.
std::vector<Frame> photo_frames() {
  std::vector<Frame> frames;
  uint32_t seed = 777;
  for (int f = 0; f < kFrames; ++f) {
    Frame px(size_t{kWidth} * kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // Stays within 18 to 238, and noise of -12 to 12 widens that to 6 to 250. From frame to
        // frame the sine pattern shifts 3 pixels left and the cosine pattern 2 pixels down.
        const double base =
            128 + 60 * std::sin((x + 3 * f) / 37.0) + 50 * std::cos((y - 2 * f) / 23.0);
        const int noise = static_cast<int>(xorshift(seed) % 25) - 12;
        px[size_t(y) * kWidth + size_t(x)] =
            static_cast<uint8_t>(std::clamp(static_cast<int>(base) + noise, 0, 255));
      }
    }
    frames.push_back(std::move(px));
  }
  return frames;
}

// Calls run once untimed, so buffers that outlive a call can grow first, then times kRuns calls.
// With 15 sorted times the result is t[7], which a few slow outliers barely move.
template <class F>
double median_seconds(F&& run) {
  std::vector<double> t;
  run();  // warm-up
  for (int i = 0; i < kRuns; ++i) {
    const auto a = std::chrono::steady_clock::now();
    run();
    const auto b = std::chrono::steady_clock::now();
    t.push_back(std::chrono::duration<double>(b - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

void compare(const char* name, const std::vector<Frame>& frames, int bits) {
  // Three bytes per entry: 192 for 6 bits, 768 for 8. Values wrap past 255; the colours matter
  // little here because the frames are already indices.
  std::vector<uint8_t> palette(size_t{3} << bits);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i);

  gif::Encoder writer;
  size_t ours_bytes = 0;
  const double ours = median_seconds([&] {
    // Each run starts from a new encoder, so its setup is part of the measured time, as opening
    // the file is on the giflib side.
    writer = gif::Encoder();
    writer.begin(kWidth, kHeight, palette.data(), palette.size());
    for (const Frame& px : frames) {
      gif::IndexedImage img;
      img.pixels = px.data();
      img.width = kWidth;
      img.height = kHeight;
      writer.add_image(img);
    }
    writer.finish();
    ours_bytes = writer.bytes().size();
  });

  // One coder serves all frames and runs. Each frame goes through begin, add and finish, and
  // size() is read before the next begin; the sum leaves out the GIF structure around the codes.
  gif::LzwEncoder lzw;
  size_t lzw_bytes = 0;
  const double lzw_only = median_seconds([&] {
    lzw_bytes = 0;
    for (const Frame& px : frames) {
      lzw.begin(bits);
      lzw.add(px.data(), px.size());
      lzw.finish();
      lzw_bytes += lzw.size();
    }
  });

  std::vector<const unsigned char*> ptrs;
  for (const Frame& px : frames) ptrs.push_back(px.data());
  // Shared by all runs: the warm-up grows the buffer, so the timed runs write into memory already
  // allocated.
  Sink sink{nullptr, 0, 0};
  int rc = 0;
  const double giflib = median_seconds([&] {
    rc = giflib_encode_frames(ptrs.data(), static_cast<int>(ptrs.size()), kWidth, kHeight, bits,
                              &sink);
  });
  if (rc != 0) std::printf("giflib failed: %d\n", rc);

  const double n = static_cast<double>(frames.size());
  std::printf(
      "%-6s ours (image blocks) %8.0f frames/s %9zu bytes | LZW alone %8.0f frames/s %9zu code "
      "bytes\n",
      name, n / ours, ours_bytes, n / lzw_only, lzw_bytes);
  // Speed is giflib's time over ours, so 0.02 s against 0.01 s prints 2.00x. Size is our bytes
  // over giflib's, so below 1 means our file is smaller.
  std::printf(
      "%-6s giflib EGifPutLine  %8.0f frames/s %9zu bytes | ours/giflib speed %.2fx, size %.3f\n",
      name, n / giflib, sink.len, giflib / ours,
      static_cast<double>(ours_bytes) / static_cast<double>(sink.len));
  // The buffer came from realloc in the C callback, hence free and not delete.
  free(sink.data);
}

}  // namespace

int main() {
  std::printf("%d frames of %dx%d, median of %d runs\n", kFrames, kWidth, kHeight, kRuns);
  // The bit count must cover the largest index: 63 fits 6 bits, while the photo frames go past 127
  // and need 8.
  compare("flat", flat_frames(), 6);
  compare("photo", photo_frames(), 8);
  return 0;
}
