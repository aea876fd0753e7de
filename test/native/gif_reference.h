// test/native/gif_reference.h: a deliberately plain, strict GIF reader for checking what the
// writer produces, written apart from the codec: a table-of-strings LZW decoder and a block
// walker for the blocks the writer emits. Test-only; slow and simple on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gifref {

using Bytes = std::vector<uint8_t>;

struct LzwResult {
  bool ok = false;
  std::string error;
  Bytes symbols;
  int clears = 0;     // clear codes seen, the leading one included
  int max_width = 0;  // widest code read
};

// Decodes one GIF LZW code stream. Strict: the stream must start with a clear code, end
// with the end code, use no code the table does not hold yet, and leave at most the
// padding bits of its last byte.
inline LzwResult lzw_decode(int min_code_size, const uint8_t* data, size_t len) {
  LzwResult r;
  const int clear = 1 << min_code_size;
  const int end = clear + 1;
  std::vector<int> prefix(4096, -1);
  std::vector<uint8_t> suffix(4096, 0);
  std::vector<uint8_t> first(4096, 0);
  for (int i = 0; i < clear; ++i) {
    suffix[i] = static_cast<uint8_t>(i);
    first[i] = static_cast<uint8_t>(i);
  }
  int width = min_code_size + 1;
  int next = clear + 2;
  int prev = -1;
  size_t bitpos = 0;
  bool started = false;
  auto string_of = [&](int code) {
    Bytes s;
    for (int c = code; c >= 0; c = prefix[c]) s.push_back(suffix[c]);
    return Bytes(s.rbegin(), s.rend());
  };
  for (;;) {
    if (bitpos + static_cast<size_t>(width) > len * 8) {
      r.error = "no end code";
      return r;
    }
    int code = 0;
    for (int b = 0; b < width; ++b, ++bitpos) {
      code |= ((data[bitpos / 8] >> (bitpos % 8)) & 1) << b;
    }
    if (width > r.max_width) r.max_width = width;
    if (!started && code != clear) {
      r.error = "stream does not start with a clear code";
      return r;
    }
    started = true;
    if (code == clear) {
      ++r.clears;
      width = min_code_size + 1;
      next = clear + 2;
      prev = -1;
      continue;
    }
    if (code == end) break;
    if (prev < 0) {
      if (code >= clear) {
        r.error = "first code after a clear is not a literal";
        return r;
      }
      r.symbols.push_back(static_cast<uint8_t>(code));
      prev = code;
      continue;
    }
    Bytes s;
    if (code < next) {
      s = string_of(code);
    } else if (code == next && next < 4096) {
      s = string_of(prev);
      s.push_back(first[prev]);
    } else {
      r.error =
          "code " + std::to_string(code) + " not in the table (next " + std::to_string(next) + ")";
      return r;
    }
    r.symbols.insert(r.symbols.end(), s.begin(), s.end());
    if (next < 4096) {
      prefix[next] = prev;
      suffix[next] = s[0];
      first[next] = first[prev];
      ++next;
      if (next == (1 << width) && width < 12) ++width;
    }
    prev = code;
  }
  if ((bitpos + 7) / 8 != len) {
    r.error = "bytes after the end code";
    return r;
  }
  r.ok = true;
  return r;
}

struct Image {
  // Graphic control extension.
  uint8_t gce_packed = 0;
  uint16_t delay = 0;
  uint8_t transparent = 0;
  // Image descriptor.
  uint16_t left = 0, top = 0, width = 0, height = 0;
  uint8_t packed = 0;
  Bytes local_table;
  int min_code_size = 0;
  Bytes code;                       // sub-block payloads joined
  std::vector<size_t> block_sizes;  // each sub-block's length byte, terminator excluded
  Bytes indices;                    // decoded, in stream (possibly interlaced) row order
};

struct Gif {
  bool ok = false;
  std::string error;
  uint16_t width = 0, height = 0;
  uint8_t packed = 0;
  Bytes global_table;
  std::vector<int> loops;  // loop count of each NETSCAPE2.0 block, in order
  std::vector<Image> images;
  bool trailer = false;
};

// Walks a GIF89a stream made of the blocks the writer emits. A missing trailer is allowed
// (the writer's stream gets it only at hand-out).
inline Gif parse(const Bytes& in) {
  Gif g;
  size_t p = 0;
  auto need = [&](size_t n) { return p + n <= in.size(); };
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(in[at] | (in[at + 1] << 8)); };
  auto fail = [&](const std::string& e) {
    g.error = e + " at " + std::to_string(p);
    return g;
  };
  if (!need(13) || std::string(in.begin(), in.begin() + 6) != "GIF89a") return fail("header");
  g.width = u16(6);
  g.height = u16(8);
  g.packed = in[10];
  p = 13;
  if (g.packed & 0x80) {
    const size_t n = size_t{3} << ((g.packed & 7) + 1);
    if (!need(n)) return fail("global table");
    g.global_table.assign(in.begin() + static_cast<long>(p), in.begin() + static_cast<long>(p + n));
    p += n;
  }
  Image pending;
  bool have_gce = false;
  while (p < in.size()) {
    const uint8_t b = in[p++];
    if (b == 0x3B) {
      g.trailer = true;
      if (p != in.size()) return fail("bytes after trailer");
      break;
    }
    if (b == 0x21) {
      if (!need(1)) return fail("extension label");
      const uint8_t label = in[p++];
      if (label == 0xF9) {
        if (!need(6) || in[p] != 4 || in[p + 5] != 0) return fail("graphic control");
        pending.gce_packed = in[p + 1];
        pending.delay = u16(p + 2);
        pending.transparent = in[p + 4];
        have_gce = true;
        p += 6;
      } else if (label == 0xFF) {
        if (!need(17) || in[p] != 11 ||
            std::string(in.begin() + static_cast<long>(p + 1),
                        in.begin() + static_cast<long>(p + 12)) != "NETSCAPE2.0")
          return fail("application extension");
        if (in[p + 12] != 3 || in[p + 13] != 1 || in[p + 16] != 0) return fail("loop block");
        g.loops.push_back(u16(p + 14));
        p += 17;
      } else {
        return fail("unexpected extension");
      }
      continue;
    }
    if (b != 0x2C) return fail("unexpected block");
    if (!have_gce) return fail("image without graphic control");
    if (!need(9)) return fail("image descriptor");
    Image img = pending;
    img.left = u16(p);
    img.top = u16(p + 2);
    img.width = u16(p + 4);
    img.height = u16(p + 6);
    img.packed = in[p + 8];
    p += 9;
    if (img.packed & 0x80) {
      const size_t n = size_t{3} << ((img.packed & 7) + 1);
      if (!need(n)) return fail("local table");
      img.local_table.assign(in.begin() + static_cast<long>(p),
                             in.begin() + static_cast<long>(p + n));
      p += n;
    }
    if (!need(1)) return fail("code size");
    img.min_code_size = in[p++];
    for (;;) {
      if (!need(1)) return fail("sub-block");
      const size_t n = in[p++];
      if (n == 0) break;
      if (!need(n)) return fail("sub-block data");
      img.block_sizes.push_back(n);
      img.code.insert(img.code.end(), in.begin() + static_cast<long>(p),
                      in.begin() + static_cast<long>(p + n));
      p += n;
    }
    LzwResult lz = lzw_decode(img.min_code_size, img.code.data(), img.code.size());
    if (!lz.ok) return fail("image data: " + lz.error);
    img.indices = lz.symbols;
    g.images.push_back(img);
    pending = Image{};
    have_gce = false;
  }
  g.ok = true;
  return g;
}

// Undoes the four-pass row order: rows as they appear in the stream back to top-to-bottom.
inline Bytes deinterlace(const Bytes& stream_rows, size_t width, size_t height) {
  Bytes out(stream_rows.size());
  size_t src = 0;
  const size_t start[4] = {0, 4, 2, 1};
  const size_t step[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (size_t y = start[pass]; y < height; y += step[pass]) {
      for (size_t x = 0; x < width; ++x) out[y * width + x] = stream_rows[src++];
    }
  }
  return out;
}

}  // namespace gifref
