// gif/animation/resample.h: scaling RGBA frames with a separable filter (Lanczos 3, Mitchell,
// box or nearest) on premultiplied alpha, in floating point. The weight tables are made once
// for a pair of sizes and serve every frame of an animation; GIF's one bit of alpha is decided
// after filtering. Knows nothing of files or JS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/status.h"

namespace gif {

enum class Kernel : uint8_t { Lanczos3, Mitchell, Box, Nearest };

// One axis of a resize: output position i reads `taps` consecutive source positions from
// first[i], with the weights (summing to 1) at weights[i * taps ...].
struct AxisWeights {
  size_t taps = 0;
  std::vector<uint32_t> first;
  std::vector<float> weights;
};

// The weights that map `src` positions onto positions offset..offset + dst - 1 of the same axis
// scaled to `scaled` positions (a cover fit's centred cut; otherwise offset 0, dst == scaled).
// Sizes 1..65535, offset + dst <= scaled.
AxisWeights axis_weights(uint32_t src, uint32_t scaled, uint32_t offset, uint32_t dst,
                         Kernel kernel);

// Where a resize goes: the output is the dst_w x dst_h part, from (offset_x, offset_y), of the
// source scaled to scaled_w x scaled_h.
struct ResizeGeometry {
  uint32_t src_w = 0, src_h = 0;
  uint32_t scaled_w = 0, scaled_h = 0;
  uint32_t offset_x = 0, offset_y = 0;
  uint32_t dst_w = 0, dst_h = 0;
  Kernel kernel = Kernel::Lanczos3;
};

// What one resize works in; one per thread, sized by the first run.
struct ResampleScratch {
  std::vector<float> row;   // one source row, premultiplied: src_w x 4
  std::vector<float> hrow;  // that row filtered across: dst_w x 4
  std::vector<float> acc;   // the output, premultiplied, as rows are added: dst_w x dst_h x 4
};

// A rectangle of output pixels: x0, y0 inclusive, x1, y1 exclusive.
struct OutputWindow {
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

class Resampler {
 public:
  // Makes the tables. Fails only out of memory.
  Status init(const ResizeGeometry& g);

  // src: src_w x src_h RGBA pixels, `stride` bytes from one row to the next (so a crop of a
  // larger screen needs no copy); dst: dst_w x dst_h x 4 bytes. Every output pixel whose
  // filtered alpha is below kOpaqueAlpha becomes 0, 0, 0, 0; any other gets its colour
  // unpremultiplied and alpha 255. Reads the tables only, so several threads may run it at
  // once, each with its own scratch (16 bytes an output pixel; std::bad_alloc propagates).
  void run(const uint8_t* src, size_t stride, uint8_t* dst, ResampleScratch& scratch) const;
  // Only the output pixels of `window` (inside dst_w x dst_h), each exactly as run() makes it;
  // the rest of dst is left as it is. Reads only the source pixels they read.
  void run(const uint8_t* src, size_t stride, uint8_t* dst, ResampleScratch& scratch,
           const OutputWindow& window) const;
  // The output pixels that read any source pixel of [x0, x1) x [y0, y1): every other output
  // pixel depends only on source pixels outside it. Empty for an empty rectangle.
  OutputWindow reach(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const;

  const ResizeGeometry& geometry() const { return g_; }

 private:
  ResizeGeometry g_;
  AxisWeights h_, v_;
  std::vector<float> wide_;  // h_'s weights each repeated 4 times, for AVX; empty without it
};

// The same in one call, for a single image.
Status resize_rgba(const uint8_t* src, uint32_t src_w, uint32_t src_h, uint8_t* dst, uint32_t dst_w,
                   uint32_t dst_h, Kernel kernel);

}  // namespace gif
