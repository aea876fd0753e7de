// test/native/gif_builder.h: hand-built GIF byte streams for the reader tests, and a small
// LZW compressor of the tests' own (with knobs for clear codes, end codes and code size)
// so that test images can carry any indices.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace gif_test {

using Bytes = std::vector<uint8_t>;

struct LzwOptions {
  bool initial_clear = true;
  bool end_code = true;
  // Emit a clear code when the table fills; false keeps coding with the full table.
  bool clear_when_full = true;
  // Emit a clear code after this many codes (0: never).
  int clear_every = 0;
};

// GIF LZW compression: codes LSB first; a code is as wide as the next free code needs at
// the point the reader gets it.
inline Bytes lzw_encode(const Bytes& indices, int min_code_size, LzwOptions opt = {}) {
  const uint32_t clear = 1u << min_code_size;
  Bytes out;
  uint64_t acc = 0;
  int nbits = 0;
  int width = min_code_size + 1;
  uint32_t next = clear + 2;
  auto put = [&](uint32_t code) {
    acc |= uint64_t{code} << nbits;
    nbits += width;
    while (nbits >= 8) {
      out.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      nbits -= 8;
    }
  };
  std::map<uint32_t, uint32_t> table;  // (prefix << 8 | byte) -> code
  auto reset = [&] {
    table.clear();
    width = min_code_size + 1;
    next = clear + 2;
  };
  int since_clear = 0;
  bool first_after_clear = true;
  // Emitting a code: the reader adds an entry for every code but the first after a clear,
  // then widens when the next free code no longer fits.
  auto emit = [&](uint32_t code) {
    put(code);
    ++since_clear;
    if (!first_after_clear && next < 4096) ++next;
    first_after_clear = false;
    if (next >= (1u << width) && width < 12) ++width;
  };
  if (opt.initial_clear) put(clear);
  if (!indices.empty()) {
    uint32_t prefix = indices[0];
    for (size_t i = 1; i < indices.size(); ++i) {
      const uint32_t key = prefix << 8 | indices[i];
      auto it = table.find(key);
      if (it != table.end()) {
        prefix = it->second;
        continue;
      }
      emit(prefix);
      // The reader defines entry `next` from this code and the next one's first byte.
      const bool full = next >= 4096;
      if (!full) table[key] = next;
      prefix = indices[i];
      if ((full && opt.clear_when_full) || (opt.clear_every && since_clear >= opt.clear_every)) {
        put(clear);
        reset();
        since_clear = 0;
        first_after_clear = true;
      }
    }
    emit(prefix);
  }
  if (opt.end_code) put(clear + 1);
  if (nbits > 0) out.push_back(static_cast<uint8_t>(acc));
  return out;
}

// Splits data into sub-blocks of at most block bytes and adds the zero-size terminator.
inline Bytes sub_blocks(const Bytes& data, size_t block = 255, bool terminator = true) {
  Bytes out;
  for (size_t i = 0; i < data.size(); i += block) {
    const size_t n = std::min(block, data.size() - i);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<long>(i),
               data.begin() + static_cast<long>(i + n));
  }
  if (terminator) out.push_back(0);
  return out;
}

// A colour table of n entries, entry i = (i, 2i, 3i) mod 256.
inline Bytes table_of(size_t n) {
  Bytes t;
  for (size_t i = 0; i < n; ++i) {
    t.push_back(static_cast<uint8_t>(i));
    t.push_back(static_cast<uint8_t>(2 * i));
    t.push_back(static_cast<uint8_t>(3 * i));
  }
  return t;
}

struct Image {
  uint16_t left = 0, top = 0, width = 1, height = 1;
  bool interlaced = false;
  int local_size_field = -1;  // -1: no local table; else the 3-bit size field
  int min_code_size = 2;
  Bytes indices;  // stream order; empty means width * height zeros
  LzwOptions lzw;
  size_t block = 255;
  // When set, used as the image data (sub-blocks and terminator) instead of encoding.
  const Bytes* raw_data = nullptr;
};

struct Gce {
  int disposal = 0;
  bool user_input = false;
  bool transparent = false;
  uint8_t transparent_index = 0;
  uint16_t delay = 0;
  uint8_t size = 4;
};

class GifBuilder {
 public:
  Bytes bytes;

  GifBuilder& raw(std::initializer_list<uint8_t> b) {
    bytes.insert(bytes.end(), b);
    return *this;
  }
  GifBuilder& raw(const Bytes& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  GifBuilder& u16(uint16_t v) {
    return raw({static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  }

  // Signature and logical screen descriptor; gct_field -1 means no global table.
  GifBuilder& header(uint16_t w, uint16_t h, int gct_field = 1, uint8_t bg = 0,
                     const char* sig = "GIF89a") {
    bytes.insert(bytes.end(), sig, sig + 6);
    u16(w).u16(h);
    const uint8_t packed = gct_field < 0 ? 0x00 : static_cast<uint8_t>(0x80 | 0x70 | gct_field);
    raw({packed, bg, 0});
    if (gct_field >= 0) raw(table_of(size_t{2} << gct_field));
    return *this;
  }
  GifBuilder& netscape(uint16_t count) {
    raw({0x21, 0xFF, 11});
    const char* id = "NETSCAPE2.0";
    bytes.insert(bytes.end(), id, id + 11);
    raw({3, 1});
    u16(count);
    return raw({0});
  }
  GifBuilder& application(const std::string& id, const Bytes& data) {
    raw({0x21, 0xFF, static_cast<uint8_t>(id.size())});
    bytes.insert(bytes.end(), id.begin(), id.end());
    return raw(sub_blocks(data));
  }
  GifBuilder& comment(const std::string& text) {
    raw({0x21, 0xFE});
    return raw(sub_blocks(Bytes(text.begin(), text.end())));
  }
  GifBuilder& gce(const Gce& g) {
    raw({0x21, 0xF9, g.size});
    raw({static_cast<uint8_t>((g.disposal & 7) << 2 | (g.user_input ? 2 : 0) |
                              (g.transparent ? 1 : 0))});
    u16(g.delay);
    raw({g.transparent_index});
    for (int i = 4; i < g.size; ++i) raw({0});
    return raw({0});
  }
  GifBuilder& image(const Image& im) {
    raw({0x2C});
    u16(im.left).u16(im.top).u16(im.width).u16(im.height);
    uint8_t packed = im.interlaced ? 0x40 : 0;
    if (im.local_size_field >= 0) packed |= static_cast<uint8_t>(0x80 | im.local_size_field);
    raw({packed});
    if (im.local_size_field >= 0) raw(table_of(size_t{2} << im.local_size_field));
    raw({static_cast<uint8_t>(im.min_code_size)});
    if (im.raw_data) return raw(*im.raw_data);
    Bytes idx = im.indices;
    if (idx.empty()) idx.assign(size_t{im.width} * im.height, 0);
    return raw(sub_blocks(lzw_encode(idx, im.min_code_size, im.lzw), im.block));
  }
  GifBuilder& trailer() { return raw({0x3B}); }
};

}  // namespace gif_test
