// gif/animation_colors.cc: the animation writer's quantiser, for now NeuQuant with the
// effort as its sample factor, and a nearest-entry search over a given table.
#include "gif/animation_colors.h"

#include <algorithm>
#include <limits>

#include "gif/color_set.h"
#include "gif/neuquant.h"

namespace gif {

namespace {

// Effort 1..10 as NeuQuant's sample factor (1 looks at every pixel).
constexpr int kSampleFactor[10] = {30, 20, 15, 10, 8, 6, 4, 3, 2, 1};

}  // namespace

// The quantiser: a table of at most `colors` entries for n opaque pixels given as RGBA bytes,
// and each pixel's entry.
void quantise_opaque(const uint8_t* rgba, size_t n, size_t colors, const AnimationSettings& s,
                     Bytes& table, uint8_t* indices) {
  const int sample = kSampleFactor[std::clamp<int>(s.effort, 1, 10) - 1];
  const NeuQuant nq(rgba, n * 4, colors, sample);
  table.resize(nq.size() * 3);
  nq.color_map_rgb(table.data());
  nq.map_pixels(rgba, n, indices);
}

// Each of n opaque pixels (RGBA bytes) onto its nearest entry of a given table (squared RGB
// distance, lowest index on ties), never onto `excluded` (-1 for none).
void map_opaque(const uint8_t* rgba, size_t n, const Bytes& table, int excluded, uint8_t* indices) {
  const size_t entries = table.size() / 3;
  // A direct-mapped cache on the whole RGB value: images repeat colours heavily.
  constexpr int kCacheBits = 12;
  std::vector<uint32_t> tags(size_t{1} << kCacheBits, 0);
  std::vector<uint8_t> ids(size_t{1} << kCacheBits, 0);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = rgba + i * 4;
    const uint32_t key = pack_rgb(p[0], p[1], p[2]);  // never 0: the alpha byte is FF
    const uint32_t h = (key * 0x9E3779B1u) >> (32 - kCacheBits);
    if (tags[h] != key) {
      int best = std::numeric_limits<int>::max();
      size_t best_j = 0;
      for (size_t j = 0; j < entries; ++j) {
        if (static_cast<int>(j) == excluded) continue;
        const int dr = int{p[0]} - table[j * 3];
        const int dg = int{p[1]} - table[j * 3 + 1];
        const int db = int{p[2]} - table[j * 3 + 2];
        const int d = dr * dr + dg * dg + db * db;
        if (d < best) {
          best = d;
          best_j = j;
        }
      }
      tags[h] = key;
      ids[h] = static_cast<uint8_t>(best_j);
    }
    indices[i] = ids[h];
  }
}

}  // namespace gif
