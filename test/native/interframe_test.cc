// test/native/interframe_test.cc: the inter-frame tolerance on single pixels (both opaque and
// close: the screen's value; any channel past the tolerance, or a change of transparency: the
// frame's own), and over a slow drift, where each shown pixel stays within the tolerance of its
// source frame however many frames pass.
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
      {rgb(100, 100, 100), rgb(104, 96, 100), 4, rgb(104, 96, 100)},  // every channel within
      {rgb(100, 100, 100), rgb(105, 100, 100), 4, rgb(100, 100, 100)},  // red past it
      {rgb(100, 100, 100), rgb(100, 100, 95), 4, rgb(100, 100, 100)},   // blue past it
      {rgb(0, 0, 0), rgb(32, 32, 32), 32, rgb(32, 32, 32)},             // the largest tolerance
      {rgb(0, 0, 0), rgb(255, 255, 255), 32, rgb(0, 0, 0)},             // no wrap-around
      {0, rgb(1, 1, 1), 8, 0},                                          // turns transparent
      {rgb(1, 1, 1), 0, 8, rgb(1, 1, 1)},                               // turns opaque
      {rgb(100, 100, 100), rgb(101, 100, 100), 0, rgb(100, 100, 100)},  // off
  };
  for (const Case& c : cases) {
    uint32_t f = c.frame;
    gif::keep_screen_within(&f, &c.screen, 1, c.tolerance);
    EXPECT_EQ(f, c.want) << std::hex << c.frame << " over " << c.screen;
  }
}

TEST(Interframe, ADriftNeverAddsUp) {
  // One pixel brightening by 1 a frame over 200 frames, tolerance 8: the screen follows in
  // steps, never more than 8 behind.
  uint32_t screen = rgb(0, 0, 0);
  int updates = 0;
  for (uint32_t k = 1; k < 200; ++k) {
    uint32_t f = rgb(k, k, k);
    gif::keep_screen_within(&f, &screen, 1, 8);
    if (f != screen) ++updates;
    screen = f;
    EXPECT_LE(std::abs(static_cast<int>(screen & 0xFF) - static_cast<int>(k)), 8) << k;
  }
  EXPECT_EQ(updates, 199 / 9);
}

}  // namespace
