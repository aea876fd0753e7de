// test/native/composite.h: a plain compositor over gif::Decoder for checking what the
// animation writer makes: every frame as it shows on screen (canvas starting transparent,
// transparent pixels leaving it as it was, disposal 2 clearing the rectangle, 3 restoring the
// screen before the image), each pixel one 32-bit value R | G << 8 | B << 16 | A << 24 with
// transparent pixels 0. Test-only, shared by the native tests and the fuzz targets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gif/decoder.h"

namespace gif_test {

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
  settings.color_output = gif::ColorOutput::Rgba;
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
  const size_t w = out.width, h = out.height;
  std::vector<uint32_t> canvas(w * h, 0);
  for (;;) {
    std::optional<gif::FrameData> f;
    s = dec.read_next_frame(f);
    if (!s.ok()) {
      out.error = s.text;
      return out;
    }
    if (!f) return out;
    const std::vector<uint32_t> saved = canvas;
    for (size_t y = 0; y < f->height; ++y) {
      for (size_t x = 0; x < f->width; ++x) {
        const size_t cx = f->left + x, cy = f->top + y;
        if (cx >= w || cy >= h) continue;
        const uint8_t* p = f->pixels.data() + (y * f->width + x) * 4;
        if (p[3] == 0) continue;
        canvas[cy * w + cx] =
            uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
      }
    }
    out.frames.push_back(canvas);
    out.delays.push_back(f->delay);
    if (f->dispose == gif::Disposal::Background) {
      for (size_t y = f->top; y < size_t{f->top} + f->height && y < h; ++y)
        for (size_t x = f->left; x < size_t{f->left} + f->width && x < w; ++x)
          canvas[y * w + x] = 0;
    } else if (f->dispose == gif::Disposal::Previous) {
      canvas = saved;
    }
    f->pixels.clear();
    out.images.push_back(std::move(*f));
  }
}

}  // namespace gif_test
