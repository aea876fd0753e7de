// png/png_writer.cc: RGBA pixels to a PNG file that gives them back exactly: a palette
// image when there are at most 256 RGBA values (rows unfiltered, as palette indices compress
// best that way), else RGB or RGBA rows, each with the filter whose bytes sum smallest.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "png/png_codec.h"
#include "png/zlib_stream.h"

namespace png {
namespace {

// Turns RGBA pixels into a complete PNG appended to `out`. The pixels are first mapped to palette
// indices; if that succeeds the rows are packed indices, otherwise they are filtered RGB or RGBA.
// Either way the rows, each led by its filter byte, are gathered in `raw`, deflated as one zlib
// stream and then wrapped in chunks. `out` is first touched after compression, so a size mismatch
// leaves it as it was.
constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a};
// PNG limits a chunk's length to 2^31 - 1; staying at 2^30 also keeps the cast to 32 bits in
// `chunk` exact.
constexpr size_t kMaxChunk = size_t{1} << 30;

void put32(std::vector<uint8_t>& out, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  out.insert(out.end(), b, b + 4);
}

void chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* body, size_t length) {
  put32(out, static_cast<uint32_t>(length));
  // An offset, not a pointer, because the inserts below may reallocate `out`. The CRC covers the
  // type and body but not the length field.
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (length) out.insert(out.end(), body, body + length);
  put32(out, crc32(0, out.data() + start, length + 4));
}

// The image's RGBA values as palette indices, one byte a pixel, if there are at most 256:
// a set of 1024 slots probed linearly, looked at only where a pixel differs from the one
// before it.
struct Palette {
  uint8_t colors[256][4];
  unsigned count = 0;
};

bool index_pixels(const uint8_t* rgba, size_t pixels, Palette& pal, uint8_t* indices) {
  constexpr unsigned kSlots = 1024;
  uint32_t keys[kSlots];
  uint16_t slot_index[kSlots];
  // Sets every slot to 0xffff, meaning empty. Real indices stop at 255, so the two can't be
  // confused, and `keys` needs no initial values because it is read only for filled slots.
  std::memset(slot_index, 0xff, sizeof slot_index);
  uint32_t last;
  std::memcpy(&last, rgba, 4);
  // Makes `last` differ from the first pixel, so that pixel goes through the table instead of
  // taking index 0 with no palette entry behind it.
  last ^= 1;
  uint8_t last_index = 0;
  for (size_t i = 0; i < pixels; ++i) {
    uint32_t c;
    std::memcpy(&c, rgba + 4 * i, 4);
    if (c != last) {
      // The top 10 bits of the 32-bit product give a slot from 0 to 1023. At most 256 slots are
      // ever filled, so the probe below always reaches a match or an empty one.
      unsigned slot = (c * 2654435761u) >> 22;
      while (slot_index[slot] != 0xffff && keys[slot] != c) slot = (slot + 1) & (kSlots - 1);
      if (slot_index[slot] == 0xffff) {
        if (pal.count == 256) return false;
        keys[slot] = c;
        slot_index[slot] = static_cast<uint16_t>(pal.count);
        std::memcpy(pal.colors[pal.count++], rgba + 4 * i, 4);
      }
      last = c;
      last_index = static_cast<uint8_t>(slot_index[slot]);
    }
    indices[i] = last_index;
  }
  return true;
}

uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int p = int{a} + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  // Ties go to left, then up, then corner, the order PNG decoders use; another order would predict
  // other bytes and corrupt the image. With a = 10, b = 20, c = 15, p is 15 and the distances are
  // 5, 5 and 0, so c is returned.
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Writes the row filtered by `type` into out[0..n).
void filter_row(unsigned type, const uint8_t* row, const uint8_t* prior, size_t n, unsigned bpp,
                uint8_t* out) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t left = i >= bpp ? row[i - bpp] : 0;
    const uint8_t up = prior ? prior[i] : 0;
    const uint8_t corner = prior && i >= bpp ? prior[i - bpp] : 0;
    uint8_t pred = 0;
    switch (type) {
      case 1:
        pred = left;
        break;
      case 2:
        pred = up;
        break;
      case 3:
        pred = static_cast<uint8_t>((unsigned{left} + up) >> 1);
        break;
      case 4:
        pred = paeth(left, up, corner);
        break;
      default:
        break;
    }
    // The difference wraps modulo 256, which a decoder undoes by adding: 3 - 5 is stored as 254.
    out[i] = static_cast<uint8_t>(row[i] - pred);
  }
}

uint64_t row_cost(const uint8_t* p, size_t n) {
  uint64_t sum = 0;
  // Counts each byte as the size of a signed difference, so 254 costs 2, not 254.
  for (size_t i = 0; i < n; ++i) sum += p[i] < 128 ? p[i] : 256u - p[i];
  return sum;
}

}  // namespace

Status write(const uint8_t* rgba, size_t size, uint32_t width, uint32_t height, int effort,
             std::vector<uint8_t>& out) {
  const size_t pixels = size_t{width} * height;
  // Zero sizes must be refused here, since `index_pixels` reads the first pixel unconditionally.
  if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu ||
      size != pixels * 4) {
    return {err::kWriteSize};
  }
  Palette pal;
  std::vector<uint8_t> indices(pixels);
  const bool paletted = index_pixels(rgba, pixels, pal, indices.data());

  uint8_t header[13];
  const uint32_t dims[2] = {width, height};
  for (int k = 0; k < 2; ++k) {
    header[4 * k] = static_cast<uint8_t>(dims[k] >> 24);
    header[4 * k + 1] = static_cast<uint8_t>(dims[k] >> 16);
    header[4 * k + 2] = static_cast<uint8_t>(dims[k] >> 8);
    header[4 * k + 3] = static_cast<uint8_t>(dims[k]);
  }
  header[10] = header[11] = header[12] = 0;

  std::vector<uint8_t> raw;
  uint8_t plte[768], trns[256];
  size_t trns_length = 0;
  if (paletted) {
    // Entries not opaque first, so that tRNS ends at the last of them.
    uint8_t remap[256];
    unsigned next = 0;
    // With alphas 255, 0, 255, 128, the first pass places entries 1 and 3 at 0 and 1, the second
    // places 0 and 2 at 2 and 3, and tRNS needs only two bytes.
    for (int pass = 0; pass < 2; ++pass) {
      for (unsigned i = 0; i < pal.count; ++i) {
        const uint8_t alpha = pal.colors[i][3];
        if ((alpha != 255) == (pass == 0)) {
          remap[i] = static_cast<uint8_t>(next);
          std::memcpy(plte + 3 * next, pal.colors[i], 3);
          if (alpha != 255) trns[trns_length++] = alpha;
          ++next;
        }
      }
    }
    const unsigned depth = pal.count <= 2 ? 1 : pal.count <= 4 ? 2 : pal.count <= 16 ? 4 : 8;
    header[8] = static_cast<uint8_t>(depth);
    header[9] = 3;
    const size_t stride = (size_t{width} * depth + 7) / 8;
    // The zero fill supplies filter type 0 for each row and the clear bits that the packing below
    // ORs into.
    raw.assign((stride + 1) * height, 0);
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* row = raw.data() + y * (stride + 1) + 1;
      const uint8_t* in = indices.data() + size_t{y} * width;
      if (depth == 8) {
        for (uint32_t x = 0; x < width; ++x) row[x] = remap[in[x]];
      } else {
        for (uint32_t x = 0; x < width; ++x) {
          const size_t bit = size_t{x} * depth;
          // Pixels fill a byte from its high bits down: at depth 2, x = 1 starts at bit 2 and is
          // shifted left by 4.
          row[bit >> 3] =
              static_cast<uint8_t>(row[bit >> 3] | remap[in[x]] << (8 - depth - (bit & 7)));
        }
      }
    }
  } else {
    std::vector<uint8_t>().swap(indices);
    bool opaque = true;
    for (size_t i = 0; i < pixels && opaque; ++i) opaque = rgba[4 * i + 3] == 255;
    const unsigned channels = opaque ? 3 : 4;
    header[8] = 8;
    header[9] = opaque ? 2 : 6;
    const size_t stride = size_t{width} * channels;
    raw.resize((stride + 1) * height);
    std::vector<uint8_t> line(stride), prior(stride), trial(stride * 5);
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* in = rgba + size_t{y} * width * 4;
      if (opaque) {
        for (uint32_t x = 0; x < width; ++x)
          std::memcpy(&line[size_t{x} * 3], in + 4 * size_t{x}, 3);
      } else {
        std::memcpy(line.data(), in, stride);
      }
      unsigned best = 0;
      uint64_t best_cost = UINT64_MAX;
      for (unsigned type = 0; type < 5; ++type) {
        uint8_t* t = trial.data() + type * stride;
        filter_row(type, line.data(), y ? prior.data() : nullptr, stride, channels, t);
        const uint64_t cost = row_cost(t, stride);
        // Strictly less, so on a tie the lower filter type stays.
        if (cost < best_cost) {
          best_cost = cost;
          best = type;
        }
      }
      uint8_t* row = raw.data() + y * (stride + 1);
      row[0] = static_cast<uint8_t>(best);
      std::memcpy(row + 1, trial.data() + best * stride, stride);
      // Filters predict from the unfiltered row above, so this row is kept as `prior`; the old
      // buffer is wholly overwritten next time.
      line.swap(prior);
    }
  }

  std::vector<uint8_t> z;
  z.reserve(raw.size() / 4 + 64);
  deflate_zlib(raw.data(), raw.size(), effort, z);
  std::vector<uint8_t>().swap(raw);

  out.insert(out.end(), kSignature, kSignature + 8);
  chunk(out, "IHDR", header, 13);
  if (paletted) {
    chunk(out, "PLTE", plte, size_t{pal.count} * 3);
    if (trns_length) chunk(out, "tRNS", trns, trns_length);
  }
  // The `at == 0` test ensures at least one IDAT chunk is written.
  for (size_t at = 0; at < z.size() || at == 0; at += kMaxChunk) {
    chunk(out, "IDAT", z.data() + at, std::min(kMaxChunk, z.size() - at));
  }
  chunk(out, "IEND", nullptr, 0);
  return {};
}

}  // namespace png
