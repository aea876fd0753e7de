// color/neuquant.h: the NeuQuant neural-network colour quantiser (Dekker 1994) in its
// four-channel RGBA form. Owns the network while it trains; keeps the colour map and the
// green-sorted search index in one storage area, its own or one its caller provides;
// knows nothing of frames or JS.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace gif {

class NeuQuant {
 public:
  static constexpr size_t kMaxColors = 4096;

  // Trains on the whole 4-byte pixels of rgba[0..len) (trailing bytes are not read),
  // examining about one pixel in sample_factor (every pixel below 503 pixels).
  // Callers are to check 1 <= colors <= kMaxColors and sample_factor >= 1; values
  // outside are clamped into those ranges. Fewer than 4 bytes train nothing: the map is
  // then the untrained grey ramp, still `colors` entries long.
  NeuQuant(const uint8_t* rgba, size_t len, size_t colors, int sample_factor);
  // The same with the map and index in storage[0..storage_bytes(colors)) (8-byte aligned),
  // which must outlive the quantiser; it then holds no heap memory of its own.
  NeuQuant(const uint8_t* rgba, size_t len, size_t colors, int sample_factor, void* storage);
  // Storage bytes for a map of `colors` entries (clamped as the constructors clamp it).
  static size_t storage_bytes(size_t colors);

  NeuQuant(NeuQuant&&) = default;
  NeuQuant& operator=(NeuQuant&&) = default;

  size_t size() const;
  // Entry i of the colour map as 4 bytes R, G, B, A; i < size().
  const uint8_t* entry(size_t i) const;
  // Writes R, G, B of every entry in entry order: 3 * size() bytes.
  void color_map_rgb(uint8_t* out) const;
  // Writes R, G, B, A of every entry in entry order: 4 * size() bytes.
  void color_map_rgba(uint8_t* out) const;
  // Index of the nearest entry (sum of squared differences of the four channels); of
  // equally near entries, the lowest index. The search is pruned but exact.
  size_t nearest(uint8_t r, uint8_t g, uint8_t b, uint8_t a) const;
  // nearest() for the n pixels of rgba[0..4n) into out[0..n); exactly the same results,
  // faster on large images. The indices are bytes, so this is for maps of <= 256 entries.
  void map_pixels(const uint8_t* rgba, size_t n, uint8_t* out) const;

 private:
  size_t search(int r, int g, int b, int a, int best_d, size_t best) const;

  void train(const uint8_t* rgba, size_t len, size_t colors, int sample_factor, void* storage);

  std::unique_ptr<uint8_t[]> owned_;  // the storage, when the quantiser has its own
  size_t size_ = 0;
  // In the storage: the map, size() * 4 bytes in entry order; the entries sorted by green
  // (then by index) as R, G, B, A ints, 4 per position; the entry index at each position.
  uint8_t* map_ = nullptr;
  int32_t* sorted_ = nullptr;
  uint16_t* order_ = nullptr;
  // netindex_[g] = first sorted position whose green is >= g (size() if none).
  std::array<uint16_t, 256> netindex_{};
};

}  // namespace gif
