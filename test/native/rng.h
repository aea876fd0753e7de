// test/native/rng.h: the tests' seeded xorshift32 generator, so a failure reproduces.
#pragma once

#include <cstdint>

struct Rng {
  uint32_t s;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
};
