// gif/neuquant.h: the NeuQuant neural-network colour quantiser (Dekker 1994) in its
// four-channel RGBA form. Owns the network, the colour map and the green-sorted search
// index; knows nothing of frames or JS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gif {

class NeuQuant {
 public:
  static constexpr size_t kMaxColors = 4096;

  // Trains on the whole 4-byte pixels of rgba[0..len) (trailing bytes are not read).
  // Callers guarantee 1 <= colors <= kMaxColors and sample_factor >= 1.
  NeuQuant(const uint8_t* rgba, size_t len, size_t colors, int sample_factor);

  size_t size() const;
  // Entry i of the colour map as 4 bytes R, G, B, A; i < size().
  const uint8_t* entry(size_t i) const;
  // Writes R, G, B of every entry in entry order: 3 * size() bytes.
  void color_map_rgb(uint8_t* out) const;
  // Index of the nearest entry (sum of squared differences of the four channels).
  size_t nearest(uint8_t r, uint8_t g, uint8_t b, uint8_t a) const;
  // nearest() for n pixels of rgba into out[0..n); same results, faster on repeated colours.
  void map_pixels(const uint8_t* rgba, size_t n, uint8_t* out) const;

 private:
  // Implementation state (network, colour map, green index) lives here.
  struct Impl;
  std::vector<uint8_t> map_;  // size() * 4 bytes, entry order
  std::vector<int> netindex_;
  std::vector<int> order_;
};

}  // namespace gif
