// gif/animation/compositor.cc: drawing indices through a colour table, and the disposals.
#include "gif/animation/compositor.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace gif {

// Keeps an RGBA screen and plays images onto it one at a time. start sizes and zeroes the canvas
// and forgets the previous image, so it has to run before the first draw. Each draw first undoes
// the image before it according to the remembered rectangle and disposal, then clips, saves the
// pixels underneath if they must come back, and writes the palette colours.
Status Compositor::start(uint16_t width, uint16_t height) {
  width_ = width;
  height_ = height;
  last_ = {};
  last_dispose_ = Disposal::Keep;
  changed_ = {0, 0, width, height};
  try {
    canvas_.assign(static_cast<size_t>(canvas_bytes(width, height)), 0);
    saved_.clear();
  } catch (const std::bad_alloc&) {
    return {err::kOutOfMemory};
  }
  return {};
}

// On a screen 100 wide, left 90 and width 20 give x 90 to 100; left 120 gives 100 to 100, which is
// empty.
Compositor::Rect Compositor::clip(const ImageView& image) const {
  Rect r;
  r.x0 = std::min<uint32_t>(image.left, width_);
  r.y0 = std::min<uint32_t>(image.top, height_);
  r.x1 = std::min<uint32_t>(uint32_t{image.left} + image.width, width_);
  r.y1 = std::min<uint32_t>(uint32_t{image.top} + image.height, height_);
  return r;
}

void Compositor::dispose_previous() {
  const Rect& r = last_;
  if (r.empty()) return;
  const size_t row = size_t{r.x1 - r.x0} * 4;
  if (last_dispose_ == Disposal::Background) {
    for (uint32_t y = r.y0; y < r.y1; ++y) {
      std::memset(canvas_.data() + (size_t{y} * width_ + r.x0) * 4, 0, row);
    }
  } else if (last_dispose_ == Disposal::Previous) {
    for (uint32_t y = r.y0; y < r.y1; ++y) {
      // Saved rows are packed: for a rectangle 3 pixels wide, row 2 starts at byte 24, whatever
      // the screen width.
      std::memcpy(canvas_.data() + (size_t{y} * width_ + r.x0) * 4,
                  saved_.data() + size_t{y - r.y0} * row, row);
    }
  }
}

Status Compositor::draw(const ImageView& image) {
  const bool disposed = !last_.empty() && (last_dispose_ == Disposal::Background ||
                                           last_dispose_ == Disposal::Previous);
  dispose_previous();
  const Rect r = clip(image);
  changed_ = r;
  if (disposed) {
    // An empty rectangle still has corners at the screen edge, so a union with it would stretch
    // the changed area for nothing.
    if (changed_.empty()) {
      changed_ = last_;
    } else {
      changed_ = {std::min(r.x0, last_.x0), std::min(r.y0, last_.y0), std::max(r.x1, last_.x1),
                  std::max(r.y1, last_.y1)};
    }
  }
  // Remembered even when empty, so the next draw has nothing to undo.
  last_ = r;
  last_dispose_ = applied_disposal(image, image.stored_disposal);
  if (r.empty()) return {};
  const size_t row = size_t{r.x1 - r.x0} * 4;
  if (last_dispose_ == Disposal::Previous) {
    // Sized once for the largest rectangle seen: never more than the canvas.
    const size_t need = row * (r.y1 - r.y0);
    if (saved_.size() < need) {
      try {
        saved_.resize(need);
      } catch (const std::bad_alloc&) {
        return {err::kOutOfMemory};
      }
    }
    // The copy comes after the old disposal and before any pixel is drawn, so it holds exactly
    // what this image covers.
    for (uint32_t y = r.y0; y < r.y1; ++y) {
      std::memcpy(saved_.data() + size_t{y - r.y0} * row,
                  canvas_.data() + (size_t{y} * width_ + r.x0) * 4, row);
    }
  }
  // Every index draws but the transparent one, whose entry alone is 0 (every colour drawn has
  // alpha 255); entries past the image's table are opaque black.
  uint32_t table[256];
  const size_t entries = std::min<size_t>(image.palette_size / 3, 256);
  for (size_t i = 0; i < 256; ++i) {
    const bool stored = i < entries;
    const uint8_t rgba[4] = {stored ? image.palette[3 * i] : uint8_t{0},
                             stored ? image.palette[3 * i + 1] : uint8_t{0},
                             stored ? image.palette[3 * i + 2] : uint8_t{0}, 255};
    std::memcpy(&table[i], rgba, 4);
  }
  // Set after the padding, so a transparent index beyond the stored colours still draws nothing.
  if (image.transparent) table[*image.transparent] = 0;
  const uint32_t dx = r.x0 - image.left;
  const uint32_t cols = r.x1 - r.x0;
  // Without a transparent index every pixel draws: no test per pixel.
  const bool every_pixel = !image.transparent;
  for (uint32_t y = r.y0; y < r.y1; ++y) {
    // Source rows step by the full image width: an image 20 wide cut to 10 columns reads 10
    // indices and skips 10.
    const uint8_t* src = image.indices + size_t{y - image.top} * image.width + dx;
    uint8_t* dst = canvas_.data() + (size_t{y} * width_ + r.x0) * 4;
    if (every_pixel) {
      for (uint32_t x = 0; x < cols; ++x) std::memcpy(dst + 4 * size_t{x}, &table[src[x]], 4);
      continue;
    }
    for (uint32_t x = 0; x < cols; ++x) {
      const uint32_t c = table[src[x]];
      if (c) std::memcpy(dst + 4 * size_t{x}, &c, 4);
    }
  }
  return {};
}

}  // namespace gif
