// color/quantize/map.h: pixels to the indices of a given palette, plain or dithered; the one
// mapping loop behind quantize() and apply_palette(). Owns nothing between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "color/quantize/quantize.h"

namespace gif::quant {

// Colours to the lowest palette index that holds exactly that colour: an open-addressing
// table of 1024 slots for at most 257 members, so probes stay short.
class ExactSet {
 public:
  static constexpr uint32_t kClear = 0;  // the key of every transparent pixel
  ExactSet();
  // Opaque keys are 0xFF000000 | R << 16 | G << 8 | B.
  static uint32_t opaque_key(const uint8_t* px) {
    return 0xFF000000u | uint32_t{px[0]} << 16 | uint32_t{px[1]} << 8 | px[2];
  }
  static uint32_t key(const uint8_t* px) { return is_clear(px[3]) ? kClear : opaque_key(px); }
  // Adds key with id `id` unless present; false when the set already holds `limit` keys
  // and key is new.
  bool insert(uint32_t key, uint16_t id, size_t limit);
  // The id of key, or -1.
  int find(uint32_t key) const;
  size_t size() const { return size_; }
  // Every member key, in no particular order.
  std::vector<uint32_t> keys() const;
  void set_id(uint32_t key, uint16_t id);

 private:
  static constexpr uint32_t kSlots = 1024;
  static constexpr uint32_t kEmpty = 1;
  uint32_t slot(uint32_t key) const;
  std::vector<uint32_t> keys_;
  std::vector<uint16_t> ids_;
  size_t size_ = 0;
};

// Maps the width x height RGBA image to palette (checked by the caller: 1..256 entries,
// transparent index inside) into out[0 .. width * height).
void map_image(const uint8_t* rgba, uint32_t width, uint32_t height, const Palette& palette,
               const DitherSettings& dither, uint8_t* out);

}  // namespace gif::quant
