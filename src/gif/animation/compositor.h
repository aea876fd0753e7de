// gif/animation/compositor.h: the logical screen as a browser shows it while an animation plays.
// Owns the RGBA canvas and the one saved copy that "restore to previous" needs; draws an image's
// palette indices over the canvas and applies its disposal before the next image, by the rules
// browsers follow where the format leaves a choice. Knows nothing of files or JS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/status.h"
#include "gif/frame_data.h"
#include "gif/image_settings.h"

namespace gif {

// One image as the compositor needs it: its settings (the rectangle may lie anywhere, even past
// the screen), its indices in display order (width x height) and its colour table.
struct ImageView : ImageSettings {
  uint8_t stored_disposal = 0;  // the disposal bits as the file stores them (0-7)
  const uint8_t* indices = nullptr;
  const uint8_t* palette = nullptr;  // RGB triplets
  size_t palette_size = 0;           // bytes
};

class Compositor {
 public:
  // The canvas bytes of a width x height screen, in 64 bits.
  static uint64_t canvas_bytes(uint16_t width, uint16_t height) {
    return uint64_t{width} * height * 4;
  }

  // A fully transparent canvas (the background colour is not painted, as in browsers).
  // Fails with kOutOfMemory when the canvas cannot be allocated.
  Status start(uint16_t width, uint16_t height);

  // The disposal applied after an image: its own, except that a stored 4 restores what was
  // there before it, as 3 does (some encoders write 4 for that; Chromium and Firefox read it
  // so). The undefined 5-7 keep the image, as `dispose` 0 does.
  static Disposal applied_disposal(const ImageSettings& image, uint8_t stored_disposal) {
    return stored_disposal == 4 ? Disposal::Previous : image.dispose;
  }

  // Applies the previous image's disposal, then draws `image`: its transparent pixels leave
  // the canvas as it was, an index without a table entry draws opaque black (browsers pad
  // every table to 256 entries with black), and the part outside the screen is cut off.
  // Afterwards canvas() is the screen as it shows this image.
  Status draw(const ImageView& image);

  // The part of the screen the last draw may have changed (the previous image's rectangle when
  // its disposal cleared or restored it, and this image's), as x0, y0 inclusive and x1, y1
  // exclusive; outside it the canvas is as the draw before left it.
  struct Rect {
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
  };
  const Rect& changed() const { return changed_; }

  const uint8_t* canvas() const { return canvas_.data(); }
  size_t size() const { return canvas_.size(); }
  uint16_t width() const { return width_; }
  uint16_t height() const { return height_; }

 private:
  // The image's rectangle cut to the screen; empty when it lies outside.
  Rect clip(const ImageView& image) const;
  void dispose_previous();

  uint16_t width_ = 0;
  uint16_t height_ = 0;
  Bytes canvas_;
  // What lay under the last image's rectangle, for disposal 3; its rows are rect width long.
  Bytes saved_;
  Rect last_;
  Disposal last_dispose_ = Disposal::Keep;
  Rect changed_;
};

}  // namespace gif
