// binding/type_tag.cc: random type tags.
#include "binding/type_tag.h"

#include <chrono>
#include <cstdint>
#include <random>

namespace binding {

napi_type_tag random_type_tag() {
  // random_device is the source; the clock and an address are mixed in for a platform whose
  // random_device is a fixed sequence, so that two loads still differ.
  static std::mt19937_64 bits = [] {
    std::random_device device;
    std::seed_seq seed{
        device(),
        device(),
        device(),
        device(),
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()),
        static_cast<unsigned>(reinterpret_cast<uintptr_t>(&device))};
    return std::mt19937_64(seed);
  }();
  napi_type_tag tag;
  tag.lower = bits();
  tag.upper = bits();
  return tag;
}

}  // namespace binding
