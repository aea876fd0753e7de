// fuzz/reader_fuzz.cc: the GIF reader and frame decoder on arbitrary bytes, driven the way
// the Decoder class drives them: open (the header part), then image after image. The first
// byte picks the option flags and the memory limit (small, 1 MiB or the default); the rest
// is the file.
// Five decoders read the same file:
// - indices and RGBA, every image with read_next_frame;
// - settings only, every image with next_frame_info;
// - the LZW data as stored (skip_frame_decoding);
// - a mix of both frame calls in an order the input picks, with the getters read after each.
// Whatever decodes is checked against the others: sizes and settings alike, RGBA frames
// equal to their indices looked up in the colour table, stored LZW data decompressing to
// the same indices, and the getters describing the current image.
// The file is also composited: the AnimationReader's frames, step by step, against a plain
// reference compositor fed by a decoder of its own (the same outcome at every step, and the
// same canvas).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "fuzz/check.h"
#include "gif/animation/animation_reader.h"
#include "gif/decoder.h"
#include "gif/lzw_decoder.h"
#include "test/native/composite.h"

namespace {

gif::DecodeSettings settings_from(uint8_t b, gif::ColorOutput out) {
  gif::DecodeSettings s;
  s.color_output = out;
  s.allow_unknown_blocks = b & 1;
  s.check_lzw_end_code = b & 2;
  s.check_frame_consistency = b & 4;
  // Small limits meet extension data and tiny images; the default lets 50 MB images
  // through (slow to allocate, so only a quarter of the inputs take it); 1 MiB in between.
  s.memory_limit = (b & 8)    ? 64 + (b >> 4) * 97
                   : (b & 16) ? gif::DecodeSettings::kDefaultMemoryLimit
                              : 1u << 20;
  return s;
}

bool same_settings(const gif::FrameData& a, const gif::FrameData& b) {
  return a.width == b.width && a.height == b.height && a.left == b.left && a.top == b.top &&
         a.delay == b.delay && a.transparent == b.transparent && a.dispose == b.dispose &&
         a.needs_user_input == b.needs_user_input && a.palette == b.palette;
}

// The getters of a decoder whose current image is f (decoded or announced).
void check_getters(const gif::Decoder& d, const gif::FrameData& f) {
  const uint32_t bpp = d.settings().bytes_per_pixel();
  FUZZ_CHECK(d.line_length() == uint32_t{f.width} * bpp);
  FUZZ_CHECK(d.buffer_size() == uint32_t{f.width} * bpp * f.height);
  const gif::StoredTable* table = d.palette();
  if (f.palette) {
    FUZZ_CHECK(table && *table == *f.palette);
  } else {
    FUZZ_CHECK(table == (d.global_palette() ? &*d.global_palette() : nullptr));
  }
}

// Stored LZW data (minimum code size byte, then the data) of a non-interlaced image
// decompressed in one go: it must give exactly the indices the reader gave.
void check_raw(const gif::FrameData& raw, const gif::FrameData& indices) {
  FUZZ_CHECK(!raw.pixels.empty() && raw.pixels[0] >= 1 && raw.pixels[0] <= 11);
  if (raw.interlaced) return;
  const size_t n = indices.pixels.size();
  std::unique_ptr<uint8_t[]> out(new uint8_t[n]);
  auto lzw = std::make_unique<gif::LzwDecoder>();
  lzw->start(raw.pixels[0], n == 0 ? nullptr : out.get(), static_cast<uint32_t>(n));
  FUZZ_CHECK(lzw->feed(raw.pixels.data() + 1, raw.pixels.size() - 1).ok());
  FUZZ_CHECK(lzw->full() && std::equal(out.get(), out.get() + n, indices.pixels.begin()));
}

// Screens up to 256 x 256 (a 256 KiB canvas) keep each input fast; larger ones are refused.
void check_compositing(const gif::Bytes& file) {
  gif::AnimationLimits limits;
  limits.max_pixels = 1 << 16;
  gif::AnimationReader reader(file, limits);
  const gif::Status opened = reader.open();
  // The images as the reader's own decoder sees them: indices, one byte a pixel per image.
  gif::DecodeSettings settings;
  settings.memory_limit = limits.max_pixels;
  gif::Decoder images(file, settings);
  const gif::Status plain_opened = images.open();
  if (opened.text == gif::err::kScreenOverPixelLimit) {
    FUZZ_CHECK(plain_opened.ok() && uint64_t{images.width()} * images.height() > limits.max_pixels);
    return;
  }
  FUZZ_CHECK(opened.text == plain_opened.text);
  if (!opened.ok()) return;
  gif_test::PlainCompositor plain(images.width(), images.height());
  for (uint32_t k = 0; k < 64; ++k) {
    bool done = false;
    const gif::Status s = reader.next(&done);
    std::optional<gif::FrameData> f;
    const gif::Status t = images.read_next_frame(f);
    FUZZ_CHECK(s.text == t.text);
    if (!s.ok()) {
      FUZZ_CHECK(reader.failed_at() == gif::AnimationReader::Stage::Frame &&
                 reader.frames_read() == k);
      return;
    }
    FUZZ_CHECK(done == !f);
    if (done) return;
    plain.draw(*f, f->pixels.data(), f->palette ? *f->palette : *images.global_palette(),
               images.stored_disposal());
    FUZZ_CHECK(reader.canvas_size() == plain.canvas().size());
    FUZZ_CHECK(std::equal(plain.canvas().begin(), plain.canvas().end(), reader.canvas()));
    FUZZ_CHECK(reader.frame().index == k &&
               reader.frame().dispose ==
                   gif_test::PlainCompositor::applied(*f, images.stored_disposal()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t pick = data[0];
  const bool pick_end_check = settings_from(pick, gif::ColorOutput::Rgba).check_lzw_end_code;
  const gif::Bytes file(data + 1, data + size);
  check_compositing(file);
  using gif::ColorOutput;
  auto idx = std::make_unique<gif::Decoder>(file, settings_from(pick, ColorOutput::IndexedPixels));
  auto rgba = std::make_unique<gif::Decoder>(file, settings_from(pick, ColorOutput::Rgba));
  auto info = std::make_unique<gif::Decoder>(file, settings_from(pick, ColorOutput::Rgba));
  gif::DecodeSettings skip_settings = settings_from(pick, ColorOutput::IndexedPixels);
  skip_settings.skip_frame_decoding = true;
  auto raw = std::make_unique<gif::Decoder>(file, skip_settings);
  auto mixed = std::make_unique<gif::Decoder>(
      file, settings_from(pick, (pick & 0x80) ? ColorOutput::Rgba : ColorOutput::IndexedPixels));

  const gif::Status opened = idx->open();
  for (gif::Decoder* d : {rgba.get(), info.get(), raw.get(), mixed.get()}) {
    FUZZ_CHECK(d->open().text == opened.text);
  }
  if (!opened.ok()) return 0;
  // The settings-only, stored-data and mixed decoders are compared until they first fail
  // (skipped data has met no end code; stored data is bounded differently).
  bool info_aligned = true, raw_aligned = true, mixed_aligned = true;
  uint32_t order = static_cast<uint32_t>(size) * 2654435761u ^ pick;
  for (int k = 0; k < 64; ++k) {
    std::optional<gif::FrameData> a, b, c, r, m;
    const gif::Status sa = idx->read_next_frame(a);
    const gif::Status sb = rgba->read_next_frame(b);
    if (info_aligned) info_aligned = info->next_frame_info(c).ok();
    if (raw_aligned) raw_aligned = raw->read_next_frame(r).ok();
    order = order * 1103515245u + 12345u;
    const bool read = (order >> 16) & 1;
    if (mixed_aligned) {
      mixed_aligned = (read ? mixed->read_next_frame(m) : mixed->next_frame_info(m)).ok();
    }
    if (!sa.ok() || !sb.ok()) {
      // The outputs differ only where the image size limit (4 bytes a pixel in RGBA) does.
      // An image refused for its size is passed over by the next call, so reading goes on,
      // unless end codes are checked: skipped data has met none.
      if (sb.text == gif::err::kTooLarge) {
        if ((sa.ok() || sa.text == gif::err::kTooLarge) && !pick_end_check) continue;
        break;
      }
      FUZZ_CHECK(!sa.ok() && !sb.ok() && std::strcmp(sa.text, sb.text) == 0);
      break;
    }
    FUZZ_CHECK(bool(a) == bool(b));
    if (!a) {
      FUZZ_CHECK(!info_aligned || !c);
      FUZZ_CHECK(!raw_aligned || !r);
      FUZZ_CHECK(!mixed_aligned || !m);
      break;
    }
    FUZZ_CHECK(a->pixels.size() == size_t{a->width} * a->height);
    FUZZ_CHECK(b->pixels.size() == a->pixels.size() * 4);
    FUZZ_CHECK(!a->interlaced && !b->interlaced);
    FUZZ_CHECK(same_settings(*a, *b));
    check_getters(*idx, *a);
    check_getters(*rgba, *b);
    if (info_aligned) {
      FUZZ_CHECK(c && c->pixels.empty() && same_settings(*a, *c));
      check_getters(*info, *c);
    }
    if (raw_aligned) {
      FUZZ_CHECK(r && same_settings(*a, *r));
      check_raw(*r, *a);
    }
    if (mixed_aligned) {
      FUZZ_CHECK(m && same_settings(*a, *m));
      check_getters(*mixed, *m);
      if (!read) {
        FUZZ_CHECK(m->pixels.empty());
      } else {
        FUZZ_CHECK(!m->interlaced);
        FUZZ_CHECK(m->pixels ==
                   (mixed->settings().color_output == ColorOutput::Rgba ? b : a)->pixels);
      }
    }
    const gif::Bytes table_bytes = a->palette              ? *a->palette
                                   : idx->global_palette() ? idx->global_palette()->copy()
                                                           : gif::Bytes();
    FUZZ_CHECK(a->palette || idx->global_palette());
    const gif::Bytes* table = &table_bytes;
    for (size_t i = 0; i < a->pixels.size(); ++i) {
      const uint8_t v = a->pixels[i];
      const uint8_t* px = &b->pixels[4 * i];
      if (size_t{v} * 3 + 3 <= table->size()) {
        FUZZ_CHECK(std::memcmp(px, table->data() + 3 * size_t{v}, 3) == 0);
        FUZZ_CHECK(px[3] == (a->transparent == v ? 0 : 255));
      } else {
        FUZZ_CHECK(px[0] == 0 && px[1] == 0 && px[2] == 0 && px[3] == 0);
      }
    }
  }
  return 0;
}
