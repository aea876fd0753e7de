// gif/writer.cc: byte layouts of the GIF89a blocks the encoder writes, and image data
// compression. Every multi-byte field is little-endian (GIF89a section 4).
#include "gif/writer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "gif/format.h"
#include "gif/lzw_encoder.h"

namespace gif {

namespace {

void put16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// One compressor per thread, made on first use. Its tables span over 2 MiB of address space
// with only scattered pages touched; held by every encoder, they kept that much per encoder
// alive until the engine collected it, and the allocator reused the freed spans badly
// (resident memory grew with each batch of short-lived encoders). Each image is compressed
// and copied out within one call, so nothing of it outlives the call.
LzwEncoder& thread_compressor() {
  thread_local std::unique_ptr<LzwEncoder> lzw;
  if (!lzw) lzw = std::make_unique<LzwEncoder>();
  return *lzw;
}

// Throws std::bad_alloc; compress_image catches it.
void compress_into(const IndexedImage& img, Bytes& out, const CompressOptions& how);

void color_table(Bytes& out, const uint8_t* palette, size_t len) {
  const size_t colors = len / 3;
  const size_t entries = size_t{2} << color_table_size_field(len);
  const size_t at = out.size();
  out.resize(at + entries * 3, 0);
  if (colors != 0) std::memcpy(out.data() + at, palette, colors * 3);
}

}  // namespace

uint8_t color_table_size_field(size_t len) {
  const size_t colors = len / 3;
  uint8_t s = 0;
  while ((size_t{2} << s) < colors) ++s;
  return s;
}

Status check_palette_length(size_t len) {
  if (len > kMaxPaletteBytes) return {err::kTooManyColors};
  return {};
}

int min_code_size_for(const uint8_t* pixels, size_t n) {
  // The bit length of the largest value equals that of the OR of all values, taken eight
  // bytes at a time. Stop early once the top bit is seen: 8 is the most GIF allows.
  uint64_t wide = 0;
  size_t i = 0;
  while (n - i >= 8) {
    if ((wide & 0x8080808080808080ull) != 0) return 8;
    const size_t end = i + std::min<size_t>((n - i) / 8, 512) * 8;
    for (; i < end; i += 8) {
      uint64_t w;
      std::memcpy(&w, pixels + i, 8);
      wide |= w;
    }
  }
  for (; i < n; ++i) wide |= pixels[i];
  uint8_t bits = 0;
  for (int k = 0; k < 8; ++k) bits = static_cast<uint8_t>(bits | (wide >> (8 * k)));
  int size = 2;
  while (size < 8 && (bits >> size) != 0) ++size;
  return size;
}

void write_screen(Bytes& out, uint16_t width, uint16_t height, const uint8_t* palette, size_t len) {
  const uint8_t size = color_table_size_field(len);
  out.insert(out.end(), format::kSignature89a, format::kSignature89a + format::kHeaderLength);
  put16(out, width);
  put16(out, height);
  // Global table present, colour resolution and table size both s, not sorted.
  out.push_back(static_cast<uint8_t>(format::kColorTableFlag | (size << 4) | size));
  out.push_back(0);  // background colour index
  out.push_back(0);  // pixel aspect ratio: not given
  color_table(out, palette, len);
}

void write_screen_without_table(Bytes& out, uint16_t width, uint16_t height) {
  out.insert(out.end(), format::kSignature89a, format::kSignature89a + format::kHeaderLength);
  put16(out, width);
  put16(out, height);
  out.push_back(0);  // no global table
  out.push_back(0);  // background colour index
  out.push_back(0);  // pixel aspect ratio: not given
}

void write_loop(Bytes& out, uint16_t count) {
  out.push_back(format::kExtensionIntroducer);
  out.push_back(format::kApplicationLabel);
  out.push_back(format::kAppBlockSize);
  out.insert(out.end(), format::kNetscapeId, format::kNetscapeId + sizeof format::kNetscapeId);
  out.push_back(format::kLoopSubBlockSize);
  out.push_back(format::kLoopSubBlockId);
  put16(out, count);
  out.push_back(0);
}

void write_graphic_control(Bytes& out, const IndexedImage& img) {
  // Graphic control extension (section 23).
  out.push_back(format::kExtensionIntroducer);
  out.push_back(format::kGraphicControlLabel);
  out.push_back(format::kGraphicControlSize);
  out.push_back(static_cast<uint8_t>((static_cast<uint8_t>(img.dispose) << 2) |
                                     (img.needs_user_input ? 0x02 : 0) |
                                     (img.transparent ? 0x01 : 0)));
  put16(out, img.delay);
  out.push_back(img.transparent.value_or(0));
  out.push_back(0);
}

void write_image_descriptor(Bytes& out, const IndexedImage& img) {
  // Image descriptor (section 20).
  out.push_back(format::kImageSeparator);
  put16(out, img.left);
  put16(out, img.top);
  put16(out, img.width);
  put16(out, img.height);
  uint8_t packed = img.interlaced ? format::kInterlaceFlag : 0;
  if (img.has_palette) {
    packed = static_cast<uint8_t>(packed | format::kColorTableFlag |
                                  color_table_size_field(img.palette_len));
  }
  out.push_back(packed);
  if (img.has_palette) color_table(out, img.palette, img.palette_len);
}

void write_image_head(Bytes& out, const IndexedImage& img) {
  write_graphic_control(out, img);
  write_image_descriptor(out, img);
}

void write_trailer(Bytes& out) { out.push_back(format::kTrailer); }

Status compress_image(const IndexedImage& img, Bytes& out, const CompressOptions& how) {
  const size_t start = out.size();
  try {
    compress_into(img, out, how);
  } catch (const std::bad_alloc&) {
    out.resize(start);
    return {err::kOutOfMemory};
  }
  return {};
}

namespace {

void run_lzw(LzwEncoder& lzw, const IndexedImage& img, int min_size, ClearRule rule,
             const NearSymbols* near) {
  const size_t w = img.width;
  const size_t h = img.height;
  auto add = [&](const uint8_t* p, size_t n) {
    if (near) {
      lzw.add_lossy(p, n, *near);
    } else {
      lzw.add(p, n);
    }
  };
  lzw.begin(min_size, rule);
  if (!img.interlaced || h <= 1) {
    add(img.pixels, w * h);
  } else {
    for (int pass = 0; pass < format::kInterlacePasses; ++pass) {
      for (size_t y = format::kPassStart[pass]; y < h; y += format::kPassStep[pass]) {
        add(img.pixels + y * w, w);
      }
    }
  }
  lzw.finish();
}

// The stream with an alternative index per pixel: the rows in the order they are sent, in
// one piece.
void run_lzw_choice(LzwEncoder& lzw, const IndexedImage& img, int min_size,
                    const CompressOptions& how) {
  const size_t w = img.width;
  const size_t h = img.height;
  const size_t n = w * h;
  Bytes rows;
  Bytes alt;
  const uint8_t* p = img.pixels;
  const uint8_t* a = how.alt;
  if (img.interlaced && h > 1) {
    rows.resize(n);
    alt.resize(n);
    size_t at = 0;
    for (int pass = 0; pass < format::kInterlacePasses; ++pass) {
      for (size_t y = format::kPassStart[pass]; y < h; y += format::kPassStep[pass]) {
        std::memcpy(rows.data() + at, img.pixels + y * w, w);
        std::memcpy(alt.data() + at, how.alt + y * w, w);
        at += w;
      }
    }
    p = rows.data();
    a = alt.data();
  }
  Bytes chosen(n);
  lzw.begin(min_size, ClearRule::WhenFull);
  lzw.add_choice(p, a, chosen.data(), n, how.near);
  lzw.finish();
}

void compress_into(const IndexedImage& img, Bytes& out, const CompressOptions& how) {
  const size_t n = size_t{img.width} * img.height;
  int min_size = min_code_size_for(img.pixels, n);
  if (how.alt) min_size = std::max(min_size, min_code_size_for(how.alt, n));
  LzwEncoder& lzw = thread_compressor();
  // Interlaced rows go in another order than the pixels: no measurement.
  const bool measure = how.choose_clear && !img.interlaced && !how.alt && !how.longest;
  if (how.alt || (how.near && how.longest)) {
    CompressOptions choice = how;
    if (!choice.alt) choice.alt = img.pixels;
    run_lzw_choice(lzw, img, min_size, choice);
  } else {
    run_lzw(lzw, img, min_size, measure ? ClearRule::Measured : ClearRule::WhenFull, how.near);
  }
  const uint8_t* code = lzw.data();
  size_t left = lzw.size();
  // Whether strings learnt early pay later depends on the image: measured, where a clear was
  // seen to cost.
  Bytes first;
  if (measure && lzw.clear_hurt(img.pixels)) {
    first.assign(code, code + left);
    run_lzw(lzw, img, min_size, ClearRule::Deferred, how.near);
    if (lzw.size() < first.size()) {
      code = lzw.data();
      left = lzw.size();
    } else {
      code = first.data();
    }
  }

  const size_t at = out.size();
  out.resize(at + 1 + left + (left + format::kMaxSubBlock - 1) / format::kMaxSubBlock + 1);
  uint8_t* p = out.data() + at;
  *p++ = static_cast<uint8_t>(min_size);
  while (left != 0) {
    const size_t chunk = std::min(left, format::kMaxSubBlock);
    *p++ = static_cast<uint8_t>(chunk);
    std::memcpy(p, code, chunk);
    p += chunk;
    code += chunk;
    left -= chunk;
  }
  *p = 0;
}

}  // namespace

}  // namespace gif
