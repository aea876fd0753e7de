// gif/animation/animation_colors.h: where the animation writer meets the quantiser
// (color/quantize/): a table and indices for one image whose colours do not fit exactly, one image
// mapped onto a table given, and the global table of the first frames. Each throws std::bad_alloc
// out of memory, which the writer's public operations turn into err::kOutOfMemory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gif/animation/animation_plan.h"

namespace gif {

// The width x height pixels (one 32-bit value each as in ImagePlan::pixels) quantised into at
// most settings.colors entries, the transparent one included. With reserve_clear the table
// has a transparent entry even when no pixel is transparent (for pixels left unchanged).
void quantise_image(const uint32_t* pixels, uint32_t width, uint32_t height, bool reserve_clear,
                    const AnimationSettings& settings, ColorTable& table, Bytes& indices);

// The entries of one table's colours as found so far: a two-way table of fixed size,
// made once for the table and shared by every image mapped onto it, on any number of threads.
// Not a ColorCache (color/color_set.h), which one mapping call keeps to itself: this one is
// read and written by several threads at once, and lives as long as the animation.
// A slot holds one colour and its entry in one 32-bit word, so a reader sees either a whole
// pair or none; a colour's entry does not depend on which thread found it, so what a race
// leaves in a slot never changes an index.
class MapCache {
 public:
  // Sized for frames of `pixels` pixels; throws std::bad_alloc.
  explicit MapCache(size_t pixels);
  // The entry of opaque colour rgb (R | G << 8 | B << 16), when remembered.
  bool find(uint32_t rgb, uint8_t& index) const {
    const uint32_t s = slot(rgb);
    uint32_t v = slots_[s].load(std::memory_order_relaxed);
    if ((v >> 8) != rgb) v = slots_[s ^ 1].load(std::memory_order_relaxed);
    index = static_cast<uint8_t>(v);
    return (v >> 8) == rgb;
  }
  // The pair of slots a colour hashes to keeps the two colours stored last.
  void store(uint32_t rgb, uint8_t index) {
    const uint32_t s = slot(rgb);
    slots_[s ^ 1].store(slots_[s].load(std::memory_order_relaxed), std::memory_order_relaxed);
    slots_[s].store(rgb << 8 | index, std::memory_order_relaxed);
  }

 private:
  // A colour may sit in either slot of a pair (s and s ^ 1, one cache line).
  uint32_t slot(uint32_t rgb) const { return (rgb * 0x9E3779B1u) >> shift_; }
  int shift_ = 0;
  std::unique_ptr<std::atomic<uint32_t>[]> slots_;
};

// The pixels onto the nearest entries of table; transparent pixels onto its transparent
// entry, which no opaque pixel takes. With a cache made for this table, undithered colours
// it remembers are not searched again (the indices are the same either way).
void map_image(const uint32_t* pixels, uint32_t width, uint32_t height, const ColorTable& table,
               const AnimationSettings& settings, Bytes& indices, MapCache* cache = nullptr);

// The mean over the opaque pixels of the squared RGB distance to their entries of table.
double mapped_error(const uint32_t* pixels, size_t n, const ColorTable& table,
                    const Bytes& indices);

// One table for all of `frames` (whole screens, has_clear when any has a transparent pixel),
// of at most settings.colors entries; with want_clear it has a transparent entry.
void shared_table(const std::vector<std::vector<uint32_t>>& frames, bool has_clear, bool want_clear,
                  const AnimationSettings& settings, ColorTable& table);

}  // namespace gif
