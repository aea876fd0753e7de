// tools/wasm/neuquant_check.cc: a WASI command of the WebAssembly build's own, for its tests:
// NeuQuant (which the animation entry does not link) trained on the RGBA bytes of a file, so
// the tests can hold its SIMD128 and scalar forms to the native addon's results.
//
//   neuquant_check <pixels file> <out file> <sample factor> <colours> [<sample> <colours>...]
//
// Writes two lines per (sample factor, colours) pair: the colour map as R, G, B, A hex, then
// the index map_pixels gives every pixel as hex bytes (empty for maps of over 256 entries).
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "color/neuquant.h"

int main(int argc, char** argv) {
  if (argc < 5 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: neuquant_check <pixels> <out> <sample> <colours>...\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (!in) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<uint8_t> rgba;
  static uint8_t chunk[65536];  // (the stack is 64 KiB)
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) {
    rgba.insert(rgba.end(), chunk, chunk + n);
  }
  std::fclose(in);
  std::FILE* out = std::fopen(argv[2], "w");
  if (!out) {
    std::perror(argv[2]);
    return 1;
  }
  for (int a = 3; a + 1 < argc; a += 2) {
    const gif::NeuQuant q(rgba.data(), rgba.size(), static_cast<size_t>(std::atoi(argv[a + 1])),
                          std::atoi(argv[a]));
    std::vector<uint8_t> map(q.size() * 4);
    q.color_map_rgba(map.data());
    for (uint8_t b : map) std::fprintf(out, "%02x", b);
    std::fputs("\n", out);
    if (q.size() <= 256) {
      std::vector<uint8_t> index(rgba.size() / 4);
      q.map_pixels(rgba.data(), index.size(), index.data());
      for (uint8_t i : index) std::fprintf(out, "%02x", i);
    }
    std::fputs("\n", out);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
