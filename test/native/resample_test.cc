// The resampler's tables and the edit's sizes: every window inside the source with weights
// summing to 1 for shrinking, enlarging and cover cuts; a flat colour kept exactly by every
// kernel through a crop's stride; the fit sizes as sharp makes them; an edit's parts run in
// any order, on several threads, giving the bytes they give in order on one.
#include "gif/animation/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "gif/animation/animation_edit.h"

namespace {

constexpr gif::Kernel kKernels[] = {gif::Kernel::Lanczos3, gif::Kernel::Mitchell, gif::Kernel::Box,
                                    gif::Kernel::Nearest};

TEST(Resample, WindowsStayInsideTheSourceAndWeightsSumToOne) {
  struct Case {
    uint32_t src, scaled, offset, dst;
  };
  const Case cases[] = {{1, 1, 0, 1},       {1, 7, 0, 7},         {7, 1, 0, 1},
                        {472, 128, 0, 128}, {3, 65535, 0, 65535}, {100, 300, 50, 100},
                        {65535, 2, 0, 2},   {5, 4, 0, 4}};
  for (gif::Kernel k : kKernels) {
    for (const Case& c : cases) {
      const gif::AxisWeights a = gif::axis_weights(c.src, c.scaled, c.offset, c.dst, k);
      ASSERT_EQ(a.first.size(), c.dst);
      ASSERT_LE(a.taps, c.src);
      for (uint32_t i = 0; i < c.dst; ++i) {
        ASSERT_LE(a.first[i] + a.taps, c.src) << c.src << " to " << c.dst << " at " << i;
        if (i > 0) {
          ASSERT_GE(a.first[i], a.first[i - 1]);  // the pass relies on it
        }
        double sum = 0;
        for (size_t t = 0; t < a.taps; ++t) sum += a.weights[i * a.taps + t];
        ASSERT_NEAR(sum, 1.0, 1e-5) << c.src << " to " << c.dst << " at " << i;
      }
    }
  }
}

TEST(Resample, FlatColourThroughACropStrideStaysExact) {
  // A 9 x 7 region of a 20 wide screen; the bytes around it are another colour.
  std::vector<uint8_t> screen(20 * 10 * 4);
  for (size_t i = 0; i < screen.size(); i += 4) {
    const size_t x = (i / 4) % 20, y = (i / 4) / 20;
    const bool inside = x >= 3 && x < 12 && y >= 2 && y < 9;
    const uint8_t px[4] = {static_cast<uint8_t>(inside ? 201 : 0), 7, 99, 255};
    std::copy(px, px + 4, screen.begin() + static_cast<std::ptrdiff_t>(i));
  }
  for (gif::Kernel k : kKernels) {
    for (uint32_t dw : {1u, 4u, 9u, 31u}) {
      gif::Resampler r;
      ASSERT_TRUE(r.init({9, 7, dw, 5, 0, 0, dw, 5, k}).ok());
      std::vector<uint8_t> out(size_t{dw} * 5 * 4);
      gif::ResampleScratch scratch;
      r.run(screen.data() + (2 * 20 + 3) * 4, 20 * 4, out.data(), scratch);
      for (size_t i = 0; i < out.size(); i += 4) {
        ASSERT_EQ(out[i], 201);
        ASSERT_EQ(out[i + 1], 7);
        ASSERT_EQ(out[i + 2], 99);
        ASSERT_EQ(out[i + 3], 255);
      }
    }
  }
}

// What the editor relies on to scale only what changed: a window of the output comes out
// exactly as in the whole resize, and a change of the source inside a rectangle changes no
// output pixel outside reach() of it; for every kernel, shrinking and enlarging, with alpha.
TEST(Resample, WindowsAndReachGiveTheWholeResize) {
  uint32_t seed = 7;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  const uint32_t sw = 61, sh = 37;
  std::vector<uint8_t> src(size_t{sw} * sh * 4);
  for (uint8_t& v : src) v = static_cast<uint8_t>(next() >> 24);
  for (size_t i = 3; i < src.size(); i += 4) src[i] = src[i] < 40 ? 0 : 255;
  for (gif::Kernel k :
       {gif::Kernel::Lanczos3, gif::Kernel::Mitchell, gif::Kernel::Box, gif::Kernel::Nearest}) {
    for (auto [dw, dh] : {std::pair<uint32_t, uint32_t>{17, 11}, {90, 50}, {61, 5}}) {
      gif::Resampler r;
      ASSERT_TRUE(r.init({sw, sh, dw, dh, 0, 0, dw, dh, k}).ok());
      gif::ResampleScratch scratch;
      std::vector<uint8_t> whole(size_t{dw} * dh * 4), part(whole.size(), 0xAB);
      r.run(src.data(), size_t{sw} * 4, whole.data(), scratch);
      for (int round = 0; round < 20; ++round) {
        // A random source rectangle changed, and the outputs it reaches.
        const uint32_t x0 = next() % sw, y0 = next() % sh;
        const uint32_t x1 = x0 + 1 + next() % (sw - x0), y1 = y0 + 1 + next() % (sh - y0);
        const gif::OutputWindow w = r.reach(x0, y0, x1, y1);  // empty: no output reads them
        std::vector<uint8_t> changed = src;
        for (uint32_t y = y0; y < y1; ++y)
          for (uint32_t x = x0; x < x1; ++x)
            for (int c = 0; c < 4; ++c) changed[(size_t{y} * sw + x) * 4 + c] ^= 0x5A;
        std::vector<uint8_t> after(whole.size());
        r.run(changed.data(), size_t{sw} * 4, after.data(), scratch);
        // The window alone over the old output gives the new one whole.
        part = whole;
        r.run(changed.data(), size_t{sw} * 4, part.data(), scratch, w);
        ASSERT_EQ(part, after) << "kernel " << static_cast<int>(k) << " to " << dw << " x " << dh
                               << ", round " << round;
      }
    }
  }
}

TEST(Resample, EditSizesFollowTheFit) {
  struct Case {
    uint32_t w, h, rw, rh;
    gif::Fit fit;
    uint64_t ow, oh, sw, sh;
  };
  const Case cases[] = {
      {472, 298, 128, 0, gif::Fit::Cover, 128, 81, 128, 81},
      {472, 298, 0, 100, gif::Fit::Cover, 158, 100, 158, 100},
      {40, 20, 10, 10, gif::Fit::Fill, 10, 10, 10, 10},
      {40, 20, 10, 10, gif::Fit::Inside, 10, 5, 10, 5},
      {40, 20, 10, 10, gif::Fit::Cover, 10, 10, 20, 10},
      {1, 1000, 1, 0, gif::Fit::Cover, 1, 1000, 1, 1000},
  };
  for (const Case& c : cases) {
    const gif::EditSize s = gif::edit_size(c.w, c.h, gif::ResizeRequest{c.rw, c.rh, c.fit, {}});
    EXPECT_EQ(s.width, c.ow);
    EXPECT_EQ(s.height, c.oh);
    EXPECT_EQ(s.geometry.scaled_w, c.sw);
    EXPECT_EQ(s.geometry.scaled_h, c.sh);
    EXPECT_EQ(s.geometry.offset_x, (c.sw - c.ow) / 2);
  }
  // The same size is no resize at all.
  EXPECT_FALSE(gif::edit_size(40, 20, gif::ResizeRequest{40, 0, gif::Fit::Cover, {}}).resizes);
}

// 30 frames of 64 x 48: a gradient and a square moving across it, written by the writer.
gif::Bytes moving_square() {
  gif::AnimationSettings a;
  a.width = 64;
  a.height = 48;
  gif::AnimationWriter w(a);
  std::vector<uint8_t> frame(64 * 48 * 4);
  for (int k = 0; k < 30; ++k) {
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 64; ++x) {
        const bool square = x >= k * 2 && x < k * 2 + 12 && y >= 10 && y < 30;
        uint8_t* p = &frame[static_cast<size_t>((y * 64 + x) * 4)];
        p[0] = static_cast<uint8_t>(square ? 250 : x * 4);
        p[1] = static_cast<uint8_t>(square ? 200 : y * 5);
        p[2] = static_cast<uint8_t>(square ? 10 : 128);
        p[3] = static_cast<uint8_t>(square || x > 3 ? 255 : 0);
      }
    }
    EXPECT_TRUE(w.add(frame.data(), frame.size(), 30 + k).ok());
  }
  EXPECT_TRUE(w.finish().ok());
  return w.take_bytes();
}

TEST(AnimationEdit, PartsOnAnyThreadsGiveTheSameBytes) {
  const gif::Bytes file = moving_square();
  size_t images = 0;
  ASSERT_TRUE(gif::count_images(file.data(), file.size(), &images).ok());
  gif::EditSettings s;
  s.frames = {1, 29, 2};
  s.crop = gif::CropBox{3, 2, 50, 40};
  s.resize = gif::ResizeRequest{20, 0, gif::Fit::Cover, gif::Kernel::Lanczos3};
  s.speed = 1.5;
  const gif::AnimationLimits limits;
  // Each way of running the parts: in order on this thread (window 2), and four threads taking
  // them as they are asked for, with a window of 2 or of 9.
  auto edit = [&](int way) {
    gif::AnimationReader reader(file, limits);
    EXPECT_TRUE(reader.open().ok());
    gif::AnimationEdit e(reader, images, limits, s);
    gif::EditFacts facts;
    EXPECT_TRUE(e.start(facts).ok());
    EXPECT_EQ(facts.refusal, gif::EditRefusal::None);
    EXPECT_EQ(e.frames(), 14u);
    if (way == 0) {
      size_t parts = 0;
      e.set_spawner([&](size_t more) { parts += more; }, 2);
      parts = e.first_parts();
      for (size_t i = 0; i < parts; ++i) e.run(i);
    } else {
      // A part asked for while every thread is idle must still run: the threads wait until
      // every part asked for has run.
      std::mutex lock;
      std::condition_variable wake;
      size_t asked = 0, taken = 0, finished = 0;
      e.set_spawner(
          [&](size_t more) {
            std::lock_guard<std::mutex> hold(lock);
            asked += more;
            wake.notify_all();
          },
          way == 1 ? 2 : 9);
      asked = e.first_parts();
      std::vector<std::thread> threads;
      for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
          std::unique_lock<std::mutex> hold(lock);
          for (;;) {
            if (taken < asked) {
              const size_t part = taken++;
              hold.unlock();
              e.run(part);
              hold.lock();
              ++finished;
              wake.notify_all();
            } else if (finished == asked) {
              return;
            } else {
              wake.wait(hold);
            }
          }
        });
      }
      for (std::thread& t : threads) t.join();
    }
    gif::Bytes out;
    EXPECT_TRUE(e.finish(out).ok());
    return out;
  };
  const gif::Bytes in_order = edit(0);
  ASSERT_GT(in_order.size(), 100u);
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(edit(1), in_order) << "round " << round;
    ASSERT_EQ(edit(2), in_order) << "round " << round;
  }
}

}  // namespace
