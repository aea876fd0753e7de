// color/color_set.h: the distinct colours of an image, at most 256, each with an id in order
// of first appearance: the one exact-colour table of the codec (the animation writer's
// exact-palette test, the quantiser's exact palette and exact-entry lookup, the frame
// converter's exact palette). A colour is one
// 32-bit word holding the four bytes R, G, B, A of an RGBA pixel as they lie in memory (so an
// array of colours is an RGBA image, which the quantiser reads as it is), with A = FF, or 0 for
// transparent. Open addressing over 1024 slots keeps probes short for 256 members; callers
// skip the lookup for runs of one colour.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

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
// The colour without its alpha, in 24 bits: R | G << 8 | B << 16 on every machine.
inline uint32_t rgb_key(uint32_t c) {
  return kBigEndian ? uint32_t{static_cast<uint8_t>(c >> 24)} |
                          uint32_t{static_cast<uint8_t>(c >> 16)} << 8 |
                          uint32_t{static_cast<uint8_t>(c >> 8)} << 16
                    : c & 0xFFFFFFu;
}
inline uint32_t rgb_key(const uint8_t* px) {
  return uint32_t{px[0]} | uint32_t{px[1]} << 8 | uint32_t{px[2]} << 16;
}
// Orders colours by R, then G, then B.
inline uint32_t rgb_order(uint32_t c) {
  return uint32_t{red_of(c)} << 16 | uint32_t{green_of(c)} << 8 | blue_of(c);
}

class ColorSet {
 public:
  static constexpr size_t kMaxColors = 256;
  // The transparent colour, for the callers that count it as a member like any other.
  static constexpr uint32_t kClear = 0;

  ColorSet() { keys_.fill(kEmpty); }
  void clear() {
    keys_.fill(kEmpty);
    count_ = 0;
  }

  // The id of a colour (opaque, or kClear), adding it when new; false (adding nothing) when
  // it is new and the set already holds `limit` colours (at most kMaxColors).
  bool insert(uint32_t color, uint8_t& id, size_t limit = kMaxColors) {
    uint32_t h = slot(color);
    for (;;) {
      const uint32_t k = keys_[h];
      if (k == color) {
        id = ids_[h];
        return true;
      }
      if (k == kEmpty) {
        if (count_ >= limit) return false;
        keys_[h] = color;
        id = static_cast<uint8_t>(count_);
        ids_[h] = id;
        colors_[count_++] = color;
        return true;
      }
      h = (h + 1) & (kSlots - 1);
    }
  }
  // The id of a member, or -1.
  int find(uint32_t color) const {
    uint32_t h = slot(color);
    for (;;) {
      const uint32_t k = keys_[h];
      if (k == color) return ids_[h];
      if (k == kEmpty) return -1;
      h = (h + 1) & (kSlots - 1);
    }
  }

  // Gives each member the label to[id] in place of its id, for a caller that wants find()
  // to answer with labels of its own (a palette index, say). insert() and color() still count
  // by ids: call it once the set is complete.
  void relabel(const std::array<uint8_t, kMaxColors>& to) {
    for (uint32_t h = 0; h < kSlots; ++h) {
      if (keys_[h] != kEmpty) ids_[h] = to[ids_[h]];
    }
  }

  size_t size() const { return count_; }
  uint32_t color(size_t id) const { return colors_[id]; }

  // Ids in ascending rgb_order of their colours, kClear last.
  std::array<uint8_t, kMaxColors> sorted_ids() const {
    std::array<uint8_t, kMaxColors> ids{};
    for (size_t i = 0; i < count_; ++i) ids[i] = static_cast<uint8_t>(i);
    auto order = [&](uint8_t id) {
      const uint32_t c = colors_[id];
      return c == kClear ? UINT32_MAX : rgb_order(c);
    };
    std::sort(ids.begin(), ids.begin() + static_cast<long>(count_),
              [&](uint8_t a, uint8_t b) { return order(a) < order(b); });
    return ids;
  }

 private:
  static constexpr int kBits = 10;
  static constexpr uint32_t kSlots = 1u << kBits;
  // Alpha 01, which no member has (opaque colours have FF, kClear 0).
  static constexpr uint32_t kEmpty = 1u << kAlphaShift;
  static uint32_t slot(uint32_t color) { return (color * 0x9E3779B1u) >> (32 - kBits); }
  std::array<uint32_t, kSlots> keys_;
  std::array<uint8_t, kSlots> ids_{};
  std::array<uint32_t, kMaxColors> colors_{};
  size_t count_ = 0;
};

// Colours to the palette entries found for them, for one palette: a direct-mapped table of
// 2^bits slots keyed by rgb_key, where a new colour takes the slot of the one before it. The
// mapping loops of one call keep one (the animation writer's cache, shared by the threads of
// a whole animation, is MapCache in gif/animation/animation_colors.h).
class ColorCache {
 public:
  explicit ColorCache(int bits)
      : shift_(32 - bits), keys_(size_t{1} << bits, kEmpty), ids_(size_t{1} << bits, 0) {}
  void clear() { std::fill(keys_.begin(), keys_.end(), kEmpty); }

  uint32_t slot(uint32_t key) const { return (key * 0x9E3779B1u) >> shift_; }
  bool holds(uint32_t slot, uint32_t key) const { return keys_[slot] == key; }
  uint8_t entry(uint32_t slot) const { return ids_[slot]; }
  void put(uint32_t slot, uint32_t key, uint8_t entry) {
    keys_[slot] = key;
    ids_[slot] = entry;
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;  // keys are 24 bits
  int shift_;
  std::vector<uint32_t> keys_;
  std::vector<uint8_t> ids_;
};

}  // namespace gif
