// gif/writer.cc: byte layouts of the GIF89a blocks the encoder writes. Every multi-byte
// field is little-endian (GIF89a section 4).
#include "gif/writer.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "gif/lzw_encoder.h"

namespace gif {

namespace {

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// GIF89a appendix E: pass 1 every 8th row from 0, pass 2 every 8th from 4, pass 3 every
// 4th from 2, pass 4 every 2nd from 1.
constexpr uint32_t kPassStart[4] = {0, 4, 2, 1};
constexpr uint32_t kPassStep[4] = {8, 8, 4, 2};

// One compressor per thread, made on first use. Its tables span over 2 MiB of address space
// with only scattered pages touched; held by every writer, they kept that much per encoder
// alive until the engine collected it, and the allocator reused the freed spans badly
// (resident memory grew with each batch of short-lived encoders). Each image is compressed
// and copied out within one call, so nothing of it outlives the call.
LzwEncoder& thread_compressor() {
  thread_local std::unique_ptr<LzwEncoder> lzw;
  if (!lzw) lzw = std::make_unique<LzwEncoder>();
  return *lzw;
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

void Writer::color_table(const uint8_t* palette, size_t len) {
  const size_t colors = len / 3;
  const size_t entries = size_t{2} << color_table_size_field(len);
  const size_t at = out_.size();
  out_.resize(at + entries * 3, 0);
  if (colors != 0) std::memcpy(out_.data() + at, palette, colors * 3);
}

Status Writer::begin(uint16_t width, uint16_t height, const uint8_t* palette, size_t len) {
  Status s = check_palette_length(len);
  if (!s.ok()) return s;
  has_global_ = len >= 3;
  const uint8_t size = color_table_size_field(len);
  const uint8_t screen[13] = {
      'G', 'I', 'F', '8', '9', 'a', static_cast<uint8_t>(width & 0xFF),
      static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(height & 0xFF),
      static_cast<uint8_t>(height >> 8),
      // Global table present, colour resolution and table size both s, not sorted.
      static_cast<uint8_t>(0x80 | (size << 4) | size),
      0,  // background colour index
      0,  // pixel aspect ratio: not given
  };
  out_.assign(screen, screen + sizeof screen);
  color_table(palette, len);
  return {};
}

void Writer::repeat(int16_t repeat) {
  if (repeat == 0) return;
  const uint16_t count = repeat < 0 ? 0 : static_cast<uint16_t>(repeat);
  static constexpr uint8_t kHead[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S',  'C',
                                      'A',  'P',  'E',  '2', '.', '0', 0x03, 0x01};
  out_.insert(out_.end(), kHead, kHead + sizeof kHead);
  put16(out_, count);
  out_.push_back(0);
}

Status Writer::image(const IndexedImage& img) {
  if (!img.has_palette && !has_global_) return {err::kNoPalette};
  if (img.has_palette) {
    Status s = check_palette_length(img.palette_len);
    if (!s.ok()) return s;
  }

  // A failed allocation part way leaves the stream as it was before this image.
  const size_t start = out_.size();
  try {
    blocks(img);
  } catch (...) {
    out_.resize(start);
    throw;
  }
  return {};
}

void Writer::blocks(const IndexedImage& img) {
  // Graphic control extension (GIF89a section 23).
  out_.push_back(0x21);
  out_.push_back(0xF9);
  out_.push_back(0x04);
  out_.push_back(static_cast<uint8_t>((static_cast<uint8_t>(img.dispose) << 2) |
                                      (img.needs_user_input ? 0x02 : 0) |
                                      (img.transparent ? 0x01 : 0)));
  put16(out_, img.delay);
  out_.push_back(img.transparent.value_or(0));
  out_.push_back(0);

  // Image descriptor (section 20).
  out_.push_back(0x2C);
  put16(out_, img.left);
  put16(out_, img.top);
  put16(out_, img.width);
  put16(out_, img.height);
  uint8_t packed = img.interlaced ? 0x40 : 0;
  if (img.has_palette)
    packed = static_cast<uint8_t>(packed | 0x80 | color_table_size_field(img.palette_len));
  out_.push_back(packed);
  if (img.has_palette) color_table(img.palette, img.palette_len);

  image_data(img);
}

void Writer::image_data(const IndexedImage& img) {
  const size_t w = img.width;
  const size_t h = img.height;
  const int min_size = min_code_size_for(img.pixels, w * h);
  LzwEncoder& lzw = thread_compressor();
  lzw.begin(min_size);
  if (!img.interlaced || h <= 1) {
    lzw.add(img.pixels, w * h);
  } else {
    for (int pass = 0; pass < 4; ++pass) {
      for (size_t y = kPassStart[pass]; y < h; y += kPassStep[pass]) lzw.add(img.pixels + y * w, w);
    }
  }
  lzw.finish();

  // Table based image data (section 22): the code size, then sub-blocks of at most 255
  // bytes each led by its length, then a zero-length block.
  const uint8_t* code = lzw.data();
  size_t left = lzw.size();
  size_t at = out_.size();
  out_.resize(at + 1 + left + (left + 254) / 255 + 1);
  uint8_t* p = out_.data() + at;
  *p++ = static_cast<uint8_t>(min_size);
  while (left != 0) {
    const size_t chunk = left < 255 ? left : 255;
    *p++ = static_cast<uint8_t>(chunk);
    std::memcpy(p, code, chunk);
    p += chunk;
    code += chunk;
    left -= chunk;
  }
  *p = 0;
}

}  // namespace gif
