// fuzz/reader_fuzz.cc: the GIF reader and frame decoder on arbitrary bytes. The first byte
// picks the settings (memory limit kept small); the rest is the file. Whatever decodes is
// checked for consistency: sizes, settings alike through next_frame_info and
// read_next_frame, and RGBA frames equal to their indices looked up in the colour table.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "gif/decoder.h"

namespace {

gif::DecodeSettings settings_from(uint8_t b, gif::ColorOutput out) {
  gif::DecodeSettings s;
  s.color_output = out;
  s.allow_unknown_blocks = b & 1;
  s.check_lzw_end_code = b & 2;
  s.check_frame_consistency = b & 4;
  s.memory_limit = (b & 8) ? 64 + (b >> 4) * 97 : 1u << 20;
  return s;
}

void check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const gif::Bytes file(data + 1, data + size);
  auto idx =
      std::make_unique<gif::Decoder>(file, settings_from(data[0], gif::ColorOutput::IndexedPixels));
  auto rgba = std::make_unique<gif::Decoder>(file, settings_from(data[0], gif::ColorOutput::Rgba));
  auto info = std::make_unique<gif::Decoder>(file, settings_from(data[0], gif::ColorOutput::Rgba));
  const bool opened = idx->open().ok();
  check(rgba->open().ok() == opened && info->open().ok() == opened);
  if (!opened) return 0;
  bool info_aligned = true;  // until the settings-only decoder fails (it skips image data)
  for (int k = 0; k < 64; ++k) {
    std::optional<gif::FrameData> a, b, c;
    const gif::Status sa = idx->read_next_frame(a);
    const gif::Status sb = rgba->read_next_frame(b);
    gif::Status sc;
    if (info_aligned) sc = info->next_frame_info(c);
    info_aligned = info_aligned && sc.ok();
    if (!sa.ok() || !sb.ok()) {
      // The outputs differ only where the image size limit (4 bytes a pixel in RGBA) does.
      const bool too_large = sa.text == gif::err::kTooLarge || sb.text == gif::err::kTooLarge;
      if (!too_large) check(!sa.ok() && !sb.ok() && std::strcmp(sa.text, sb.text) == 0);
      break;
    }
    check(bool(a) == bool(b));
    if (!a) {
      check(!info_aligned || !c);
      break;
    }
    check(a->pixels.size() == size_t{a->width} * a->height);
    check(b->pixels.size() == a->pixels.size() * 4);
    check(!a->interlaced && !b->interlaced);
    if (info_aligned) {
      check(bool(c));
      check(c->pixels.empty() && c->width == a->width && c->height == a->height &&
            c->left == a->left && c->top == a->top && c->delay == a->delay &&
            c->transparent == a->transparent && c->dispose == a->dispose);
    }
    const gif::Bytes* table = a->palette              ? &*a->palette
                              : idx->global_palette() ? &*idx->global_palette()
                                                      : nullptr;
    check(table != nullptr);
    for (size_t i = 0; i < a->pixels.size(); ++i) {
      const uint8_t v = a->pixels[i];
      const uint8_t* px = &b->pixels[4 * i];
      if (size_t{v} * 3 + 3 <= table->size()) {
        check(std::memcmp(px, table->data() + 3 * size_t{v}, 3) == 0);
        check(px[3] == (a->transparent == v ? 0 : 255));
      } else {
        check(px[0] == 0 && px[1] == 0 && px[2] == 0 && px[3] == 0);
      }
    }
  }
  return 0;
}
