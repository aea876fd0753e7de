// test/native/interframe_test.cc: the inter-frame tolerance on runs of pixels (both opaque and
// within the distance: the screen's value; past it, or a change of transparency: the frame's
// own; a short run of close pixels stays exact), and over a slow drift, where each shown pixel
// stays within the tolerance of its source frame however many frames pass.
#include "gif/animation/interframe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) {
  return r | g << 8 | b << 16 | 0xFF000000u;
}

TEST(Interframe, KeepsTheScreenOnlyWithinTheTolerance) {
  struct Case {
    uint32_t frame, screen;
    uint8_t tolerance;
    uint32_t want;
  } cases[] = {
      {rgb(100, 100, 100), rgb(104, 100, 100), 4, rgb(104, 100, 100)},  // one channel at it
      {rgb(100, 100, 100), rgb(103, 97, 100), 4, rgb(100, 100, 100)},   // 4.24 away: past it
      {rgb(100, 100, 100), rgb(102, 102, 102), 4, rgb(102, 102, 102)},  // 3.46 away
      {rgb(100, 100, 100), rgb(100, 100, 95), 4, rgb(100, 100, 100)},   // blue past it
      {rgb(0, 0, 0), rgb(18, 18, 18), 32, rgb(18, 18, 18)},             // 31.2 away
      {rgb(0, 0, 0), rgb(19, 19, 19), 32, rgb(0, 0, 0)},                // 32.9 away
      {rgb(0, 0, 0), rgb(255, 255, 255), 32, rgb(0, 0, 0)},             // no wrap-around
      {0, rgb(1, 1, 1), 8, 0},                                          // turns transparent
      {rgb(1, 1, 1), 0, 8, rgb(1, 1, 1)},                               // turns opaque
      {rgb(100, 100, 100), rgb(101, 100, 100), 0, rgb(100, 100, 100)},  // off
  };
  for (const Case& c : cases) {
    uint32_t f[4] = {c.frame, c.frame, c.frame, c.frame};
    const uint32_t screen[4] = {c.screen, c.screen, c.screen, c.screen};
    gif::keep_screen_within(f, screen, 4, c.tolerance);
    for (uint32_t v : f) EXPECT_EQ(v, c.want) << std::hex << c.frame << " over " << c.screen;
  }
  // A short run of close pixels between changed ones stays as it is; a run of four is kept.
  for (size_t len : {1, 3, 4}) {
    std::vector<uint32_t> f(len + 2, rgb(100, 100, 100)), screen(len + 2, rgb(101, 100, 100));
    f.front() = f.back() = rgb(0, 0, 0);
    screen.front() = screen.back() = rgb(200, 0, 0);
    gif::keep_screen_within(f.data(), screen.data(), f.size(), 8);
    EXPECT_EQ(f[1], len >= 4 ? rgb(101, 100, 100) : rgb(100, 100, 100)) << len;
    EXPECT_EQ(f.front(), rgb(0, 0, 0));
  }
}

TEST(Interframe, ADriftNeverAddsUp) {
  // A run of pixels brightening in red by 1 a frame over 200 frames, tolerance 8: the screen
  // follows in steps, never more than 8 behind.
  uint32_t screen[4] = {rgb(0, 0, 0), rgb(0, 0, 0), rgb(0, 0, 0), rgb(0, 0, 0)};
  int updates = 0;
  for (uint32_t k = 1; k < 200; ++k) {
    uint32_t f[4] = {rgb(k, 0, 0), rgb(k, 0, 0), rgb(k, 0, 0), rgb(k, 0, 0)};
    gif::keep_screen_within(f, screen, 4, 8);
    if (f[0] != screen[0]) ++updates;
    for (int i = 0; i < 4; ++i) screen[i] = f[i];
    EXPECT_LE(std::abs(static_cast<int>(screen[0] & 0xFF) - static_cast<int>(k)), 8) << k;
  }
  EXPECT_EQ(updates, 199 / 9);
}

}  // namespace
