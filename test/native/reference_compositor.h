// test/native/reference_compositor.h: a deliberately plain compositor, written apart from
// gif::Compositor, to check it: pixel by pixel with a bounds test on each, the whole canvas
// saved before every image. Test-only; slow and simple on purpose. Used by the native tests
// and the reader fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gif/image_settings.h"

namespace gifref {

class PlainCompositor {
 public:
  PlainCompositor(int width, int height)
      : width_(width), height_(height), canvas_(size_t(width) * size_t(height) * 4, 0) {}

  // Applies the previous image's disposal, then draws this one. `table` holds RGB triplets.
  void draw(const gif::ImageSettings& image, const uint8_t* indices,
            const std::vector<uint8_t>& table) {
    if (has_last_ && last_.dispose == gif::Disposal::Background) {
      for (int y = last_.top; y < last_.top + last_.height; ++y) {
        for (int x = last_.left; x < last_.left + last_.width; ++x) {
          if (x < width_ && y < height_) {
            for (int c = 0; c < 4; ++c) at(x, y)[c] = 0;
          }
        }
      }
    }
    if (has_last_ && last_.dispose == gif::Disposal::Previous) canvas_ = before_;
    before_ = canvas_;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const int sx = image.left + x, sy = image.top + y;
        if (sx >= width_ || sy >= height_) continue;
        const uint8_t v = indices[size_t(y) * image.width + size_t(x)];
        if (image.transparent && *image.transparent == v) continue;
        if (size_t(v) * 3 + 3 > table.size()) continue;
        uint8_t* px = at(sx, sy);
        px[0] = table[size_t(v) * 3];
        px[1] = table[size_t(v) * 3 + 1];
        px[2] = table[size_t(v) * 3 + 2];
        px[3] = 255;
      }
    }
    last_ = image;
    has_last_ = true;
  }

  const std::vector<uint8_t>& canvas() const { return canvas_; }

 private:
  uint8_t* at(int x, int y) { return &canvas_[(size_t(y) * size_t(width_) + size_t(x)) * 4]; }

  int width_, height_;
  std::vector<uint8_t> canvas_, before_;
  gif::ImageSettings last_;
  bool has_last_ = false;
};

}  // namespace gifref
