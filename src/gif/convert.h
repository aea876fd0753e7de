// gif/convert.h: frame conversion, the step between a FrameData in any pixel layout and the
// IndexedImage the writer takes. Owns the choice of palette (the frame's own, an exact one
// for at most 256 colours, or a NeuQuant one), the index of every pixel and the transparent
// index; keeps its working buffers from frame to frame. Knows nothing of JS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/status.h"
#include "color/color_set.h"
#include "gif/frame_data.h"
#include "gif/writer.h"

namespace gif {

// Quantiser sample factor for full-colour frames that carry no speed of their own.
inline constexpr int kDefaultSpeed = 10;

class FrameConverter {
 public:
  FrameConverter();

  // Fills img from frame. Indexed frames are passed through (their own palette, if any,
  // and their own transparent index). Full-colour frames (RGBA, hex, RGB):
  // - with a frame palette, it is the local palette and each pixel gets the index of its
  //   nearest entry (squared RGB distance, lowest index on ties); fully transparent pixels
  //   get the frame's transparent index when it is set, which is then marked transparent
  //   and no longer offered to opaque pixels;
  // - without one, alpha is normalised (0 stays 0, anything else becomes 255), every fully
  //   transparent pixel takes the colour of the last one, and that shared colour is the
  //   marked transparent index. At most 256 distinct colours give the exact palette sorted
  //   by R, G, B, A; more go through NeuQuant at the frame's speed.
  // img points into frame and into this converter; it stays valid until the next call or
  // a change to frame. Fails, writing nothing, when the pixel byte count does not match
  // the frame's size or a frame palette is too long.
  Status convert(const FrameView& frame, IndexedImage& img);
  Status convert(const FrameData& frame, IndexedImage& img) { return convert(frame.view(), img); }

 private:
  Status convert_full_color(const FrameView& frame, IndexedImage& img);
  // The exact path; false (with nothing usable in the buffers) at the 257th colour.
  template <int kBpp>
  bool exact(const uint8_t* px, size_t n, IndexedImage& img);
  template <int kBpp>
  void quantise(const uint8_t* px, size_t n, int speed, IndexedImage& img);
  template <int kBpp>
  void map_to_palette(const FrameView& frame, IndexedImage& img);

  // The normalised colours of the exact path (color/color_set.h), made at first use.
  std::unique_ptr<ColorSet> set_;
  // Nearest-entry cache for the frame-palette path, made at first use.
  static constexpr int kCacheBits = 12;
  std::unique_ptr<ColorCache> cache_;

  Bytes indices_;
  Bytes palette_;
  Bytes rgba_;  // normalised opaque pixels for NeuQuant
};

}  // namespace gif
