// fuzz/roundtrip_fuzz.cc: frames of every pixel kind, sizes up to 24 x 24 and settings all
// chosen by the input, converted and written as the Encoder does (FrameConverter, gif::Encoder),
// then read back with the Decoder in both colour outputs. The decoded indices must be the
// ones written, every setting and colour table must come back, RGBA pixels must be their
// table entries, and full-colour frames must keep their colours exactly where at most 256
// are used (with a frame palette: the nearest entry). Refusals are checked too: a wrong
// pixel count or an over-long palette fails with its text and writes nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "fuzz/check.h"
#include "gif/convert.h"
#include "gif/decoder.h"
#include "gif/encoder.h"
#include "gif/writer.h"

namespace {

// Input bytes in order; once they run out, a generator seeded from the input takes over,
// so that a short input can still describe a frame of many colours.
class Source {
 public:
  Source(const uint8_t* p, size_t n)
      : p_(p), n_(n), seed_(static_cast<uint32_t>(n) * 2654435761u) {}
  uint8_t byte() {
    if (at_ < n_) return p_[at_++];
    seed_ = seed_ * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed_ >> 16);
  }
  uint16_t u16() { return static_cast<uint16_t>(byte() | byte() << 8); }
  gif::Bytes bytes(size_t n) {
    gif::Bytes b(n);
    for (auto& v : b) v = byte();
    return b;
  }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t at_ = 0;
  uint32_t seed_;
};

// What one written image must decode to.
struct Expected {
  gif::FrameData frame;      // as given to the converter
  gif::Bytes indices;        // as written
  bool has_palette = false;  // a local colour table
  gif::Bytes palette;        // its bytes as given to the writer
  std::optional<uint8_t> transparent;
};

gif::FrameData make_frame(Source& in, uint16_t w, uint16_t h) {
  gif::FrameData f;
  f.kind = static_cast<gif::PixelKind>(in.byte() % 4);
  const uint8_t flags = in.byte();
  f.interlaced = flags & 1;
  f.needs_user_input = flags & 2;
  f.dispose = static_cast<gif::Disposal>((flags >> 2) & 3);
  if (flags & 0x10) f.transparent = in.byte();
  if (flags & 0x20) {
    const uint16_t len = in.u16() % 800;  // over 770 now and then: refused
    f.palette = in.bytes(len);
  }
  f.speed = static_cast<uint8_t>(1 + in.byte() % 30);
  f.delay = in.u16();
  f.left = in.byte();
  f.top = in.byte();
  f.width = w;
  f.height = h;

  // Pixels: either drawn from a small set of colours (runs and exact palettes) or taken
  // byte by byte (NeuQuant once more than 256 colours turn up).
  const size_t bpp = f.bytes_per_pixel();
  const size_t n = size_t{w} * h;
  if (flags & 0x40) {
    const size_t k = 1 + in.u16() % 300;
    const gif::Bytes colours = in.bytes(k * bpp);
    f.pixels.resize(n * bpp);
    for (size_t i = 0; i < n; ++i) {
      const size_t c = (in.byte() | size_t{in.byte()} << 8) % k;
      std::memcpy(&f.pixels[i * bpp], &colours[c * bpp], bpp);
    }
  } else {
    f.pixels = in.bytes(n * bpp);
  }
  if (flags & 0x80) {
    // A pixel count that no longer fits the size, as after setBuffer.
    if (in.byte() & 1 || f.pixels.empty()) {
      f.pixels.push_back(0);
    } else {
      f.pixels.pop_back();
    }
  }
  return f;
}

// The nearest entry of a frame palette by squared RGB distance, lowest index on ties,
// leaving out the marked transparent entry when there is another to choose.
uint8_t nearest(const gif::Bytes& pal, const uint8_t* px, int excluded) {
  const size_t colors = std::min<size_t>(pal.size() / 3, 256);
  if (colors <= 1) excluded = -1;
  long best = -1;
  size_t best_j = 0;
  for (size_t j = 0; j < colors; ++j) {
    if (static_cast<int>(j) == excluded) continue;
    long d = 0;
    for (int c = 0; c < 3; ++c) d += long{px[c] - pal[3 * j + c]} * (px[c] - pal[3 * j + c]);
    if (best < 0 || d < best) {
      best = d;
      best_j = j;
    }
  }
  return static_cast<uint8_t>(best_j);
}

// The colour table as written: the palette's whole colours, zero entries up to a power of
// two (at least 2).
gif::Bytes written_table(const uint8_t* pal, size_t len) {
  gif::Bytes t(size_t{6} << gif::color_table_size_field(len), 0);
  if (len >= 3) std::memcpy(t.data(), pal, len / 3 * 3);
  return t;
}

void check_indices(const Expected& e) {
  const gif::FrameData& f = e.frame;
  const size_t n = size_t{f.width} * f.height;
  FUZZ_CHECK(e.indices.size() == n);
  if (f.kind == gif::PixelKind::Indexed) {
    FUZZ_CHECK(e.indices == f.pixels && e.transparent == f.transparent);
    return;
  }
  const size_t bpp = f.bytes_per_pixel();
  if (f.palette) {
    const bool marked = f.transparent && bpp == 4 && [&] {
      for (size_t i = 0; i < n; ++i)
        if (f.pixels[4 * i + 3] == 0) return true;
      return false;
    }();
    FUZZ_CHECK(e.transparent == (marked ? f.transparent : std::nullopt));
    std::map<uint32_t, uint8_t> found;  // the brute-force search once per colour
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* p = &f.pixels[i * bpp];
      if (marked && p[3] == 0) {
        FUZZ_CHECK(e.indices[i] == *f.transparent);
        continue;
      }
      const uint32_t key = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
      auto it = found.find(key);
      if (it == found.end()) {
        it = found.emplace(key, nearest(*f.palette, p, marked ? *f.transparent : -1)).first;
      }
      FUZZ_CHECK(e.indices[i] == it->second);
    }
  }
}

// The RGBA a full-colour frame without a frame palette must come back as: opaque pixels
// exactly (when at most 256 colours) or at least opaque, every fully transparent pixel as
// the colour of the last one with alpha 0.
void check_colours(const Expected& e, const gif::Bytes& rgba) {
  const gif::FrameData& f = e.frame;
  if (f.kind == gif::PixelKind::Indexed || f.palette) return;
  const size_t bpp = f.bytes_per_pixel();
  const size_t n = size_t{f.width} * f.height;
  std::set<uint32_t> distinct;
  const uint8_t* last_clear = nullptr;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = &f.pixels[i * bpp];
    if (bpp == 4 && p[3] == 0) {
      last_clear = p;
      distinct.insert(0);  // all fully transparent pixels share one entry
    } else {
      distinct.insert(1u << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
    }
  }
  FUZZ_CHECK(e.transparent.has_value() == (last_clear != nullptr));
  const bool exact = distinct.size() <= 256;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = &f.pixels[i * bpp];
    const uint8_t* got = &rgba[4 * i];
    if (bpp == 4 && p[3] == 0) {
      FUZZ_CHECK(std::memcmp(got, last_clear, 3) == 0 && got[3] == 0);
    } else {
      FUZZ_CHECK(got[3] == 255);
      if (exact) FUZZ_CHECK(std::memcmp(got, p, 3) == 0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Source in(data, size);
  const uint16_t sw = in.byte() % 25;
  const uint16_t sh = in.byte() % 25;
  const gif::Bytes global = in.bytes(in.u16() % 800);
  const int16_t repeat = static_cast<int16_t>(in.u16());
  const int frames = 1 + in.byte() % 4;

  gif::Encoder writer;
  const gif::Status begun = writer.begin(sw, sh, global.data(), global.size());
  if (global.size() > gif::kMaxPaletteBytes) {
    FUZZ_CHECK(begun.text == gif::err::kTooManyColors);
    return 0;
  }
  FUZZ_CHECK(begun.ok());
  if (repeat != 0) FUZZ_CHECK(writer.loop(repeat < 0 ? 0 : static_cast<uint16_t>(repeat)).ok());

  gif::FrameConverter converter;
  std::vector<Expected> written;
  for (int k = 0; k < frames; ++k) {
    Expected e;
    e.frame = make_frame(in, sw, sh);
    const gif::FrameData& f = e.frame;
    gif::IndexedImage img;
    const size_t before = writer.bytes().size();
    gif::Status s = converter.convert(f, img);
    if (f.pixels.size() != f.expected_size()) {
      FUZZ_CHECK(s.text ==
                 (f.kind == gif::PixelKind::Indexed ? gif::err::kIndexedSize : gif::err::kRgbSize));
      continue;
    }
    if (f.palette && f.palette->size() > gif::kMaxPaletteBytes) {
      FUZZ_CHECK(s.text == gif::err::kTooManyColors);
      continue;
    }
    FUZZ_CHECK(s.ok());
    s = writer.add_image(img);
    if (!img.has_palette && !writer.has_global_palette()) {
      FUZZ_CHECK(s.text == gif::err::kNoPalette && writer.bytes().size() == before);
      continue;
    }
    FUZZ_CHECK(s.ok());
    e.indices.assign(img.pixels, img.pixels + size_t{img.width} * img.height);
    e.has_palette = img.has_palette;
    if (img.has_palette) e.palette.assign(img.palette, img.palette + img.palette_len);
    e.transparent = img.transparent;
    FUZZ_CHECK(img.interlaced == f.interlaced && img.delay == f.delay && img.left == f.left &&
               img.top == f.top && img.width == f.width && img.height == f.height);
    check_indices(e);
    written.push_back(std::move(e));
  }

  FUZZ_CHECK(writer.finish().ok());
  const gif::Bytes file = writer.take_bytes();
  const gif::Bytes global_table = written_table(global.data(), global.size());
  for (const auto output : {gif::ColorOutput::IndexedPixels, gif::ColorOutput::Rgba}) {
    gif::DecodeSettings settings;
    settings.color_output = output;
    settings.check_lzw_end_code = true;
    settings.check_frame_consistency = false;
    gif::Decoder dec(file, settings);
    FUZZ_CHECK(dec.open().ok());
    FUZZ_CHECK(dec.width() == sw && dec.height() == sh);
    FUZZ_CHECK(dec.global_palette() && *dec.global_palette() == global_table);
    FUZZ_CHECK(dec.loops() == (repeat < 0 ? -1 : repeat));
    for (const Expected& e : written) {
      std::optional<gif::FrameData> got;
      FUZZ_CHECK(dec.read_next_frame(got).ok() && got);
      const gif::FrameData& f = e.frame;
      FUZZ_CHECK(got->width == f.width && got->height == f.height && got->left == f.left &&
                 got->top == f.top && got->delay == f.delay && got->dispose == f.dispose &&
                 got->needs_user_input == f.needs_user_input && !got->interlaced);
      FUZZ_CHECK(got->transparent == e.transparent);
      FUZZ_CHECK(bool(got->palette) == e.has_palette);
      if (e.has_palette)
        FUZZ_CHECK(*got->palette == written_table(e.palette.data(), e.palette.size()));
      const gif::Bytes& table = e.has_palette ? *got->palette : global_table;
      if (output == gif::ColorOutput::IndexedPixels) {
        FUZZ_CHECK(got->pixels == e.indices);
        continue;
      }
      FUZZ_CHECK(got->pixels.size() == e.indices.size() * 4);
      for (size_t i = 0; i < e.indices.size(); ++i) {
        const size_t v = e.indices[i];
        uint8_t want[4] = {0, 0, 0, 0};
        if (3 * v + 3 <= table.size()) {
          std::memcpy(want, &table[3 * v], 3);
          want[3] = e.transparent == v ? 0 : 255;
        }
        FUZZ_CHECK(std::memcmp(&got->pixels[4 * i], want, 4) == 0);
      }
      check_colours(e, got->pixels);
    }
    std::optional<gif::FrameData> end;
    FUZZ_CHECK(dec.read_next_frame(end).ok() && !end);
  }
  return 0;
}
