// color/color_set.h: the distinct opaque colours of an image, at most 256, each with an id in
// order of first appearance; the animation writer's exact-palette test. A colour is one
// 32-bit word holding the four bytes R, G, B, A of an RGBA pixel as they lie in memory (so an
// array of colours is an RGBA image, which the quantiser reads as it is), with A = FF; 0
// (transparent) marks an empty slot. Open addressing over 1024 slots keeps probes short for
// 256 members; callers skip the lookup for runs of one colour.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace gif {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
inline constexpr bool kBigEndian = true;
#else
inline constexpr bool kBigEndian = false;
#endif

// The shift of each byte of an RGBA pixel within its colour word.
inline constexpr int kRedShift = kBigEndian ? 24 : 0;
inline constexpr int kGreenShift = kBigEndian ? 16 : 8;
inline constexpr int kBlueShift = kBigEndian ? 8 : 16;
inline constexpr int kAlphaShift = kBigEndian ? 0 : 24;

inline constexpr uint32_t kOpaque = 0xFFu << kAlphaShift;

inline uint32_t pack_rgb(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t{r} << kRedShift | uint32_t{g} << kGreenShift | uint32_t{b} << kBlueShift |
         kOpaque;
}
inline uint8_t red_of(uint32_t c) { return static_cast<uint8_t>(c >> kRedShift); }
inline uint8_t green_of(uint32_t c) { return static_cast<uint8_t>(c >> kGreenShift); }
inline uint8_t blue_of(uint32_t c) { return static_cast<uint8_t>(c >> kBlueShift); }
// The colour without its alpha, in 24 bits.
inline uint32_t rgb_key(uint32_t c) { return kBigEndian ? c >> 8 : c & 0xFFFFFFu; }
// Orders colours by R, then G, then B.
inline uint32_t rgb_order(uint32_t c) {
  return uint32_t{red_of(c)} << 16 | uint32_t{green_of(c)} << 8 | blue_of(c);
}

class ColorSet {
 public:
  static constexpr size_t kMaxColors = 256;

  ColorSet() { keys_.fill(0); }

  // The id of an opaque colour, adding it when new; false (adding nothing) at the 257th.
  bool insert(uint32_t color, uint8_t& id) {
    uint32_t h = (color * 0x9E3779B1u) >> (32 - kBits);
    for (;;) {
      const uint32_t k = keys_[h];
      if (k == color) {
        id = ids_[h];
        return true;
      }
      if (k == 0) {
        if (count_ == kMaxColors) return false;
        keys_[h] = color;
        id = static_cast<uint8_t>(count_);
        ids_[h] = id;
        colors_[count_++] = color;
        return true;
      }
      h = (h + 1) & (kSlots - 1);
    }
  }

  size_t size() const { return count_; }
  uint32_t color(size_t id) const { return colors_[id]; }

  // Ids in ascending rgb_order of their colours.
  std::array<uint8_t, kMaxColors> sorted_ids() const {
    std::array<uint8_t, kMaxColors> ids{};
    for (size_t i = 0; i < count_; ++i) ids[i] = static_cast<uint8_t>(i);
    std::sort(ids.begin(), ids.begin() + static_cast<long>(count_),
              [&](uint8_t a, uint8_t b) { return rgb_order(colors_[a]) < rgb_order(colors_[b]); });
    return ids;
  }

 private:
  static constexpr int kBits = 10;
  static constexpr uint32_t kSlots = 1u << kBits;
  std::array<uint32_t, kSlots> keys_;
  std::array<uint8_t, kSlots> ids_{};
  std::array<uint32_t, kMaxColors> colors_{};
  size_t count_ = 0;
};

}  // namespace gif
