// test/native/composite.h: a deliberately plain compositor, written apart from gif::Compositor,
// for checking it and what the animation writer makes: pixel by pixel with a bounds test on
// each, the whole canvas saved before every image (canvas starting transparent, transparent
// pixels leaving it as it was, an index past the table drawn opaque black, disposal 2 clearing
// the rectangle, 3 and a stored 4 restoring the screen before the image, as browsers do).
// PlainCompositor takes one image at a time; composite() runs a whole file
// through it, each pixel then one 32-bit value R | G << 8 | B << 16 | A << 24 with transparent
// pixels 0. Test-only, slow and simple on purpose; shared by the native tests and the fuzz
// targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gif/decoder.h"
#include "gif/image_settings.h"

namespace gif_test {

class PlainCompositor {
 public:
  PlainCompositor(int width, int height)
      : width_(width), height_(height), canvas_(size_t(width) * size_t(height) * 4, 0) {}

  // The disposal a browser applies: the image's own, or 3 for disposal bits stored as 4.
  static gif::Disposal applied(const gif::ImageSettings& image, uint8_t stored_disposal) {
    return stored_disposal == 4 ? gif::Disposal::Previous : image.dispose;
  }

  // Applies the previous image's disposal, then draws this one. `table` holds RGB triplets;
  // stored_disposal is the image's disposal bits as the file has them.
  void draw(const gif::ImageSettings& image, const uint8_t* indices,
            const std::vector<uint8_t>& table, uint8_t stored_disposal) {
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
        const bool stored = size_t(v) * 3 + 3 <= table.size();
        uint8_t* px = at(sx, sy);
        px[0] = stored ? table[size_t(v) * 3] : 0;
        px[1] = stored ? table[size_t(v) * 3 + 1] : 0;
        px[2] = stored ? table[size_t(v) * 3 + 2] : 0;
        px[3] = 255;
      }
    }
    last_ = image;
    last_.dispose = applied(image, stored_disposal);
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

struct Composited {
  std::string error;  // empty when the whole file decoded
  uint16_t width = 0;
  uint16_t height = 0;
  int16_t loops = 0;  // as gif::Decoder reports it
  std::vector<std::vector<uint32_t>> frames;
  std::vector<uint16_t> delays;        // hundredths
  std::vector<gif::FrameData> images;  // each image's settings, pixels dropped
};

inline Composited composite(const std::vector<uint8_t>& file) {
  Composited out;
  gif::DecodeSettings settings;
  settings.memory_limit = 1u << 30;
  gif::Decoder dec(file, settings);
  gif::Status s = dec.open();
  if (!s.ok()) {
    out.error = s.text;
    return out;
  }
  out.width = dec.width();
  out.height = dec.height();
  out.loops = dec.loops();
  PlainCompositor screen(out.width, out.height);
  for (;;) {
    std::optional<gif::FrameData> f;
    s = dec.read_next_frame(f);
    if (!s.ok()) {
      out.error = s.text;
      return out;
    }
    if (!f) return out;
    screen.draw(*f, f->pixels.data(), f->palette ? *f->palette : *dec.global_palette(),
                dec.stored_disposal());
    const std::vector<uint8_t>& c = screen.canvas();
    std::vector<uint32_t> frame(c.size() / 4);
    for (size_t i = 0; i < frame.size(); ++i) {
      frame[i] = uint32_t{c[4 * i]} | uint32_t{c[4 * i + 1]} << 8 | uint32_t{c[4 * i + 2]} << 16 |
                 uint32_t{c[4 * i + 3]} << 24;
    }
    out.frames.push_back(std::move(frame));
    out.delays.push_back(f->delay);
    f->pixels.clear();
    out.images.push_back(std::move(*f));
  }
}

}  // namespace gif_test
