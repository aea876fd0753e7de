// png/png_reader.cc: PNG files to RGBA: the chunks walked and checked, the image data
// inflated in one piece, each pass's rows unfiltered and turned into RGBA at their places.
#include <cstring>
#include <limits>

#include "png/png_codec.h"
#include "png/zlib_stream.h"

namespace png {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a};

uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint32_t be16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }

struct Header {
  uint32_t width = 0, height = 0;
  unsigned depth = 0, type = 0;
  bool interlaced = false;
  unsigned channels() const {
    return type == 0 ? 1 : type == 2 ? 3 : type == 3 ? 1 : type == 4 ? 2 : 4;
  }
  unsigned bits_per_pixel() const { return channels() * depth; }
};

Status parse_header(const uint8_t* d, uint32_t length, Header& h) {
  if (length != 13) return {err::kBadHeader};
  h.width = be32(d);
  h.height = be32(d + 4);
  h.depth = d[8];
  h.type = d[9];
  if (h.width > 0x7fffffffu || h.height > 0x7fffffffu) return {err::kBadHeader};
  if (h.width == 0 || h.height == 0) return {err::kZeroSize};
  const unsigned dep = h.depth;
  switch (h.type) {
    case 0:
      if (dep != 1 && dep != 2 && dep != 4 && dep != 8 && dep != 16) return {err::kBitDepth};
      break;
    case 3:
      if (dep != 1 && dep != 2 && dep != 4 && dep != 8) return {err::kBitDepth};
      break;
    case 2:
    case 4:
    case 6:
      if (dep != 8 && dep != 16) return {err::kBitDepth};
      break;
    default:
      return {err::kColorType};
  }
  if (d[10] != 0 || d[11] != 0 || d[12] > 1) return {err::kMethod};
  h.interlaced = d[12] == 1;
  return {};
}

// One pass of the image: its first column and row and their steps.
struct Pass {
  uint32_t x0, y0, dx, dy;
};
constexpr Pass kPlain[1] = {{0, 0, 1, 1}};
constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

uint32_t pass_count(uint32_t size, uint32_t start, uint32_t step) {
  return size > start ? (size - start + step - 1) / step : 0;
}

uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int p = int{a} + b - c;
  const int pa = p > a ? p - a : a - p;
  const int pb = p > b ? p - b : b - p;
  const int pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Undoes one row's filter in place; `prior` is the row above unfiltered (null for the
// first row of a pass), bpp the filter's byte distance.
bool unfilter(uint8_t type, uint8_t* row, const uint8_t* prior, size_t n, unsigned bpp) {
  switch (type) {
    case 0:
      return true;
    case 1:
      for (size_t i = bpp; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
      return true;
    case 2:
      if (prior) {
        for (size_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
      }
      return true;
    case 3:
      for (size_t i = 0; i < n; ++i) {
        const unsigned left = i >= bpp ? row[i - bpp] : 0;
        const unsigned up = prior ? prior[i] : 0;
        row[i] = static_cast<uint8_t>(row[i] + ((left + up) >> 1));
      }
      return true;
    case 4:
      for (size_t i = 0; i < n; ++i) {
        const uint8_t left = i >= bpp ? row[i - bpp] : 0;
        const uint8_t up = prior ? prior[i] : 0;
        const uint8_t corner = prior && i >= bpp ? prior[i - bpp] : 0;
        row[i] = static_cast<uint8_t>(row[i] + paeth(left, up, corner));
      }
      return true;
    default:
      return false;
  }
}

struct Colors {
  uint8_t palette[256][4];
  unsigned entries = 0;
  bool has_key = false;
  uint32_t key[3] = {};  // the tRNS colour of a grey or RGB image, at the file's depth
};

// A sample of `depth` bits (1, 2, 4, 8 or 16) at sample index i of a row.
inline uint32_t sample(const uint8_t* row, size_t i, unsigned depth) {
  switch (depth) {
    case 8:
      return row[i];
    case 16:
      return be16(row + 2 * i);
    default: {
      const size_t bit = i * depth;
      return (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1u << depth) - 1);
    }
  }
}

inline uint8_t scaled(uint32_t v, unsigned depth) {
  if (depth == 8) return static_cast<uint8_t>(v);
  const uint32_t max = (1u << depth) - 1;
  return static_cast<uint8_t>((2 * v * 255 + max) / (2 * max));
}

// One unfiltered row of `count` pixels into RGBA, a pixel each `step` bytes from `out`.
Status convert_row(const Header& h, const Colors& c, const uint8_t* row, uint32_t count,
                   uint8_t* out, size_t step) {
  const unsigned depth = h.depth;
  if (h.type == 3) {
    for (uint32_t x = 0; x < count; ++x, out += step) {
      const uint32_t index = sample(row, x, depth);
      if (index >= c.entries) return {err::kIndex};
      std::memcpy(out, c.palette[index], 4);
    }
    return {};
  }
  if (depth == 8 && !c.has_key) {
    switch (h.type) {
      case 6:
        if (step == 4) {
          std::memcpy(out, row, size_t{count} * 4);
          return {};
        }
        for (uint32_t x = 0; x < count; ++x, out += step, row += 4) std::memcpy(out, row, 4);
        return {};
      case 2:
        for (uint32_t x = 0; x < count; ++x, out += step, row += 3) {
          out[0] = row[0];
          out[1] = row[1];
          out[2] = row[2];
          out[3] = 255;
        }
        return {};
      default:
        break;
    }
  }
  const unsigned channels = h.channels();
  const uint32_t max = (1u << depth) - 1;
  for (uint32_t x = 0; x < count; ++x, out += step) {
    const size_t s = size_t{x} * channels;
    uint32_t r, g, b, a = max;
    bool keyed = false;
    switch (h.type) {
      case 0:
        r = g = b = sample(row, s, depth);
        keyed = c.has_key && r == c.key[0];
        break;
      case 4:
        r = g = b = sample(row, s, depth);
        a = sample(row, s + 1, depth);
        break;
      case 2:
        r = sample(row, s, depth);
        g = sample(row, s + 1, depth);
        b = sample(row, s + 2, depth);
        keyed = c.has_key && r == c.key[0] && g == c.key[1] && b == c.key[2];
        break;
      default:
        r = sample(row, s, depth);
        g = sample(row, s + 1, depth);
        b = sample(row, s + 2, depth);
        a = sample(row, s + 3, depth);
        break;
    }
    if (keyed) {
      std::memset(out, 0, 4);
      continue;
    }
    out[0] = scaled(r, depth);
    out[1] = scaled(g, depth);
    out[2] = scaled(b, depth);
    out[3] = scaled(a, depth);
  }
  return {};
}

bool is_type(const uint8_t* t, const char* name) { return std::memcmp(t, name, 4) == 0; }

// Walks the chunks after the signature: calls f(type, data, length) for each, checked
// against the file's end and its CRC, until f asks to stop or IEND.
template <class F>
Status walk(const uint8_t* data, size_t size, F&& f) {
  size_t at = 8;
  for (;;) {
    if (at == size) return {err::kNoEnd};
    if (size - at < 12) return {err::kTruncated};
    const uint32_t length = be32(data + at);
    const uint8_t* type = data + at + 4;
    if (length > 0x7fffffffu || size - at - 12 < length) return {err::kTruncated};
    const uint8_t* body = type + 4;
    if (crc32(0, type, size_t{length} + 4) != be32(body + length)) return {err::kChunkCrc};
    bool stop = false;
    Status s = f(type, body, length, stop);
    if (!s.ok() || stop) return s;
    if (is_type(type, "IEND")) return {};
    at += size_t{length} + 12;
  }
}

}  // namespace

Status read_size(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height) {
  if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return {err::kSignature};
  Header h;
  Status s =
      walk(data, size, [&](const uint8_t* type, const uint8_t* body, uint32_t length, bool& stop) {
        stop = true;
        if (!is_type(type, "IHDR")) return Status{err::kNoHeader};
        return parse_header(body, length, h);
      });
  if (!s.ok()) return s;
  width = h.width;
  height = h.height;
  return {};
}

// The most bytes one byte of a deflate stream can inflate to.
constexpr uint64_t kMostInflated = 258 * 4;

Status read(const uint8_t* data, size_t size, uint64_t max_pixels, Image& out) {
  if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return {err::kSignature};
  Header h;
  Colors c;
  bool have_header = false;
  size_t idat_bytes = 0;
  // First walk: the header, palette and transparency, and how much image data there is.
  Status s =
      walk(data, size, [&](const uint8_t* type, const uint8_t* body, uint32_t length, bool&) {
        if (!have_header) {
          if (!is_type(type, "IHDR")) return Status{err::kNoHeader};
          have_header = true;
          return parse_header(body, length, h);
        }
        if (is_type(type, "PLTE")) {
          if (length % 3 != 0 || length == 0 || length > 768 || c.entries)
            return Status{err::kPalette};
          c.entries = length / 3;
          for (unsigned i = 0; i < c.entries; ++i) {
            c.palette[i][0] = body[3 * i];
            c.palette[i][1] = body[3 * i + 1];
            c.palette[i][2] = body[3 * i + 2];
            c.palette[i][3] = 255;
          }
        } else if (is_type(type, "tRNS")) {
          if (h.type == 3) {
            if (c.entries == 0 || length > c.entries) return Status{err::kTransparency};
            for (uint32_t i = 0; i < length; ++i) c.palette[i][3] = body[i];
          } else if (h.type == 0) {
            if (length != 2) return Status{err::kTransparency};
            c.has_key = true;
            c.key[0] = be16(body);
          } else if (h.type == 2) {
            if (length != 6) return Status{err::kTransparency};
            c.has_key = true;
            for (int k = 0; k < 3; ++k) c.key[k] = be16(body + 2 * k);
          }
        } else if (is_type(type, "IDAT")) {
          idat_bytes += length;
        } else if (!(type[0] & 0x20) && !is_type(type, "IEND")) {
          return Status{err::kCriticalChunk};
        }
        return Status{};
      });
  // A file cut off after its image data still gives its pixels, as browsers show them.
  if (!s.ok() && !(s.text == err::kNoEnd && idat_bytes > 0)) {
    if (s.text != err::kNoEnd) return s;
    return {have_header ? err::kNoImageData : err::kNoHeader};
  }
  if (h.type == 3 && c.entries == 0) return {err::kNoPalette};
  if (idat_bytes == 0) return {err::kNoImageData};
  if (uint64_t{h.width} * h.height > max_pixels) return {err::kOverPixelLimit};

  // The rows of every pass, each with its filter byte.
  const Pass* passes = h.interlaced ? kAdam7 : kPlain;
  const int npasses = h.interlaced ? 7 : 1;
  const unsigned bpp = h.bits_per_pixel();
  uint64_t raw_size = 0;
  for (int p = 0; p < npasses; ++p) {
    const uint64_t cols = pass_count(h.width, passes[p].x0, passes[p].dx);
    const uint64_t rows = pass_count(h.height, passes[p].y0, passes[p].dy);
    if (cols && rows) raw_size += rows * (1 + (cols * bpp + 7) / 8);
  }
  if (raw_size > std::numeric_limits<size_t>::max() / 2) return {err::kOverPixelLimit};
  // Deflate makes at most 258 bytes of 2 bits (a longest match with 1-bit codes): image data
  // too short to make every row is refused before the rows are allocated, so that a header
  // that claims a huge image costs nothing when a raised maxPixels lets it past.
  if (raw_size / kMostInflated > idat_bytes) return {err::kImageDataShort};

  std::vector<uint8_t> idat;
  idat.reserve(idat_bytes);
  walk(data, size, [&](const uint8_t* type, const uint8_t* body, uint32_t length, bool&) {
    if (is_type(type, "IDAT")) idat.insert(idat.end(), body, body + length);
    return Status{};
  });
  std::vector<uint8_t> raw(static_cast<size_t>(raw_size));
  s = inflate_zlib(idat.data(), idat.size(), raw.data(), raw.size());
  if (!s.ok()) return s;
  std::vector<uint8_t>().swap(idat);

  out.width = h.width;
  out.height = h.height;
  out.rgba.assign(size_t{h.width} * h.height * 4, 0);
  const unsigned filter_bpp = bpp >= 8 ? bpp / 8 : 1;
  uint8_t* at = raw.data();
  for (int p = 0; p < npasses; ++p) {
    const Pass& pass = passes[p];
    const uint32_t cols = pass_count(h.width, pass.x0, pass.dx);
    const uint32_t rows = pass_count(h.height, pass.y0, pass.dy);
    if (!cols || !rows) continue;
    const size_t stride = (size_t{cols} * bpp + 7) / 8;
    const uint8_t* prior = nullptr;
    for (uint32_t r = 0; r < rows; ++r) {
      uint8_t* row = at + 1;
      if (!unfilter(at[0], row, prior, stride, filter_bpp)) return {err::kFilter};
      const uint32_t y = pass.y0 + r * pass.dy;
      uint8_t* dest = out.rgba.data() + (size_t{y} * h.width + pass.x0) * 4;
      s = convert_row(h, c, row, cols, dest, size_t{pass.dx} * 4);
      if (!s.ok()) return s;
      prior = row;
      at += 1 + stride;
    }
  }
  return {};
}

}  // namespace png
