// gif/reader.cc: block-by-block reading of a GIF stream, image data walking, and the
// conversion of decoded indices to display order and RGBA.
#include "gif/reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "gif/format.h"
#include "gif/lzw_decoder.h"

namespace gif {

namespace {

using format::kApplicationLabel;
using format::kCommentLabel;
using format::kExtensionIntroducer;
using format::kGraphicControlLabel;
using format::kImageSeparator;
using format::kPlainTextLabel;
using format::kTrailer;

// What an application extension must start with to carry a loop count: its first
// sub-block's size byte, "NETSCAPE2.0", and a second sub-block starting with id 1.
constexpr size_t kLoopBlockLength = 15;

inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// 3 x 2^(n+1) bytes for the 3-bit size field n of a colour table.
inline size_t color_table_bytes(uint8_t packed) { return size_t{3} << ((packed & 7) + 1); }

// Display row of each row in stream order for an interlaced image: the four passes of
// GIF89a appendix E start at rows 0, 4, 2, 1 and step by 8, 8, 4, 2.
std::vector<uint32_t> interlaced_rows(uint32_t height) {
  std::vector<uint32_t> rows;
  rows.reserve(height);
  for (int pass = 0; pass < format::kInterlacePasses; ++pass) {
    for (uint32_t r = format::kPassStart[pass]; r < height; r += format::kPassStep[pass]) {
      rows.push_back(r);
    }
  }
  return rows;
}

// Moves rows that arrived in stream order to their display rows, in place: each
// permutation cycle is followed once, with two row-sized buffers.
void deinterlace(uint8_t* pixels, uint32_t height, size_t row_bytes) {
  if (height < 2 || row_bytes == 0) return;
  const std::vector<uint32_t> display = interlaced_rows(height);
  std::vector<uint8_t> placed(height, 0);
  std::vector<uint8_t> buffers(2 * row_bytes);
  uint8_t* carried = buffers.data();
  uint8_t* spare = carried + row_bytes;
  for (uint32_t start = 0; start < height; ++start) {
    if (placed[start] || display[start] == start) continue;
    // Position p still holds stream row p until its cycle reaches it.
    std::memcpy(carried, pixels + start * row_bytes, row_bytes);
    uint32_t target = display[start];
    while (target != start) {
      uint8_t* row = pixels + target * row_bytes;
      std::memcpy(spare, row, row_bytes);
      std::memcpy(row, carried, row_bytes);
      std::swap(carried, spare);
      placed[target] = 1;
      target = display[target];
    }
    std::memcpy(pixels + start * row_bytes, carried, row_bytes);
    placed[start] = 1;
  }
}

// Replaces indices by RGBA in place: out holds 4 * count bytes, the indices are its last
// count bytes, and pixel i is written at 4 * i, which never reaches an index not yet read.
// Entries the table lacks stay 0, 0, 0, 0; the transparent entry keeps its colour.
// The two walking pointers are kept apart on purpose: written as out + 4 * i and
// out + 3 * count + i, GCC 12 (-O1 and up) rewrote the store address from the index
// pointer and then judged the function free of stores, dropping the call.
void expand_to_rgba(uint8_t* out, uint32_t count, const StoredTable* table,
                    std::optional<uint8_t> transparent) {
  uint32_t lut[256] = {};
  const size_t entries = table ? std::min<size_t>(256, table->size() / 3) : 0;
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t rgba[4] = {(*table)[3 * i], (*table)[3 * i + 1], (*table)[3 * i + 2],
                             static_cast<uint8_t>(transparent && *transparent == i ? 0 : 255)};
    std::memcpy(&lut[i], rgba, 4);
  }
  const uint8_t* idx = out + 3 * size_t{count};
  const uint8_t* const end = idx + count;
  for (uint8_t* dst = out; idx != end; ++idx, dst += 4) std::memcpy(dst, &lut[*idx], 4);
}

// One decompressor per thread, made on first use: its table (some 40 KiB) is needed only
// while one image's data is being decoded, never between calls.
LzwDecoder& thread_decompressor() {
  thread_local std::unique_ptr<LzwDecoder> lzw;
  if (!lzw) lzw = std::make_unique<LzwDecoder>();
  return *lzw;
}

}  // namespace

Reader::Reader(Bytes data, const DecodeSettings& settings)
    : owned_(std::move(data)), data_(owned_.data()), size_(owned_.size()), settings_(settings) {}

Reader::Reader(const uint8_t* data, size_t size, const DecodeSettings& settings)
    : data_(data), size_(size), settings_(settings) {}

bool Reader::take(uint8_t& b) {
  if (pos_ >= size_) return false;
  b = data_[pos_++];
  return true;
}

bool Reader::take(size_t n, const uint8_t*& p) {
  if (left() < n) {
    pos_ = size_;
    return false;
  }
  p = data_ + pos_;
  pos_ += n;
  return true;
}

// GIF89a sections 17-19: signature and version, logical screen descriptor, global
// colour table.
Status Reader::read_header() {
  static constexpr char kGif87[] = "GIF87a";
  static constexpr char kGif89[] = "GIF89a";
  const size_t have = std::min<size_t>(6, size_);
  if (have > 0 && std::memcmp(data_, kGif87, have) != 0 && std::memcmp(data_, kGif89, have) != 0) {
    return {err::kBadHeader};
  }
  const uint8_t* p;
  if (!take(6, p)) return {err::kEof};  // a true prefix of a signature: cut short
  if (!take(7, p)) return {err::kEof};
  screen_width_ = le16(p);
  screen_height_ = le16(p + 2);
  const uint8_t packed = p[4];
  background_index_ = p[5];  // p[6], the pixel aspect ratio, has no effect
  if (packed & format::kColorTableFlag) {
    const size_t n = color_table_bytes(packed);
    if (!take(n, p)) return {err::kEof};
    global_table_ = StoredTable{p, n};
  }
  for (;;) {
    if (pos_ >= size_) return {err::kEof};
    // The header part ends at the first block that is not an extension; that block is
    // read by the first next_image.
    if (data_[pos_] != kExtensionIntroducer) return {};
    ++pos_;
    Status s = extension();
    if (!s.ok()) return s;
  }
}

Status Reader::next_image(bool* found) {
  *found = false;
  if (ended_) return {};
  Status s = skip_image_data();
  if (!s.ok()) return s;
  for (;;) {
    uint8_t introducer;
    if (!take(introducer)) return {err::kEof};
    switch (introducer) {
      case kExtensionIntroducer:
        s = extension();
        break;
      case kImageSeparator:
        s = image_descriptor();
        if (s.ok()) *found = true;
        return s;
      case kTrailer:
        ended_ = true;  // nothing after the trailer is ever read
        return {};
      default:
        if (!settings_.allow_unknown_blocks) return {err::kUnknownBlock};
        // The byte after the introducer is taken as the size of a first sub-block.
        s = collect_blocks(false);
        break;
    }
    if (!s.ok()) return s;
  }
}

Status Reader::extension() {
  uint8_t label;
  if (!take(label)) return {err::kEof};
  switch (label) {
    case kGraphicControlLabel:
      return graphic_control();
    case kApplicationLabel:
      return collect_blocks(true);
    case kCommentLabel:
    case kPlainTextLabel:
      return collect_blocks(false);
    default:
      return {err::kUnknownBlock};
  }
}

// GIF89a section 23. The values belong to the next image; a later graphic control
// extension before that image replaces them all.
Status Reader::graphic_control() {
  uint8_t size;
  if (!take(size)) return {err::kEof};
  if (size != format::kGraphicControlSize) return {err::kControlLength};
  const uint8_t* p;
  if (!take(4, p)) return {err::kEof};
  ImageRecord& rec = open_record_ ? *open_record_ : open_record_.emplace();
  const uint8_t disposal = (p[0] >> 2) & 7;
  // Methods 4-7 are undefined in GIF89a and read as "no disposal specified".
  rec.dispose = disposal <= 3 ? static_cast<Disposal>(disposal) : Disposal::Any;
  rec.stored_disposal = disposal;
  rec.needs_user_input = (p[0] & 0x02) != 0;
  rec.delay = le16(p + 1);
  if (p[0] & 0x01) {
    rec.transparent = p[3];
  } else {
    rec.transparent.reset();
  }
  return skip_sub_blocks();
}

// Application, comment and plain text extensions, and unknown blocks when allowed. Their
// data (the first sub-block's size byte and every data byte) counts against the memory
// limit; only the start of an application extension is kept, to find the loop count.
Status Reader::collect_blocks(bool application) {
  uint8_t size;
  if (!take(size)) return {err::kEof};
  uint8_t head[kLoopBlockLength];
  size_t head_len = 0;
  head[head_len++] = size;
  const uint64_t limit = settings_.block_limit ? settings_.block_limit : settings_.memory_limit;
  uint64_t count = 1;
  while (size != 0) {
    count += size;
    if (count > limit) return {err::kMemoryLimit};
    const uint8_t* p;
    if (!take(size, p)) return {err::kEof};
    const size_t keep = std::min<size_t>(size, kLoopBlockLength - head_len);
    std::memcpy(head + head_len, p, keep);
    head_len += keep;
    if (!take(size)) return {err::kEof};
  }
  if (application && head_len == kLoopBlockLength &&
      std::memcmp(head + 1, format::kNetscapeId, sizeof format::kNetscapeId) == 0 &&
      head[12] == format::kLoopSubBlockId) {
    const uint16_t n = le16(head + 13);
    repetition_ = Repetition{n == 0, n};
  }
  return {};
}

Status Reader::skip_sub_blocks() {
  uint8_t size;
  for (;;) {
    if (!take(size)) return {err::kEof};
    if (size == 0) return {};
    const uint8_t* p;
    if (!take(size, p)) return {err::kEof};
  }
}

// GIF89a sections 20-22: image descriptor, local colour table, the start of the
// table-based image data.
Status Reader::image_descriptor() {
  const uint8_t* p;
  if (!take(9, p)) return {err::kEof};
  ImageRecord rec = open_record_ ? std::move(*open_record_) : ImageRecord{};
  open_record_.reset();
  rec.left = le16(p);
  rec.top = le16(p + 2);
  rec.width = le16(p + 4);
  rec.height = le16(p + 6);
  const uint8_t packed = p[8];
  rec.interlaced = (packed & format::kInterlaceFlag) != 0;
  if (settings_.check_frame_consistency &&
      (rec.width > screen_width_ || rec.left > screen_width_ - rec.width ||
       rec.height > screen_height_ || rec.top > screen_height_ - rec.height)) {
    return {err::kOutOfBounds};
  }
  if (packed & format::kColorTableFlag) {
    const size_t n = color_table_bytes(packed);
    if (!take(n, p)) return {err::kEof};
    rec.local_table = StoredTable{p, n};
  }
  uint8_t min_code_size;
  if (!take(min_code_size)) return {err::kEof};
  if (min_code_size == 0 || min_code_size > 11) return {err::kMinCodeSize};
  rec.min_code_size = min_code_size;
  uint8_t first_block;
  if (!take(first_block)) return {err::kEof};

  image_ = std::move(rec);
  block_left_ = first_block;
  data_done_ = first_block == 0;
  data_untouched_ = true;
  lzw_ended_ = false;
  return {};
}

// Walks the rest of the current image's sub-blocks without decompressing them.
Status Reader::skip_image_data() {
  data_untouched_ = false;
  while (!data_done_) {
    if (left() < block_left_) {
      pos_ = size_;
      return {err::kEof};
    }
    pos_ += block_left_;
    uint8_t size;
    if (!take(size)) return {err::kEof};
    block_left_ = size;
    if (size == 0) {
      data_done_ = true;
      if (settings_.check_lzw_end_code && !lzw_ended_) return {err::kNoEndCode};
    }
  }
  return {};
}

uint64_t Reader::pixel_bytes() const {
  return uint64_t{image_.width} * image_.height * settings_.bytes_per_pixel();
}

namespace {

// Where an image's data stands as its sub-blocks are fed: the read position, the bytes left of
// the sub-block being read, and whether the zero-size terminator has been read.
struct DataCursor {
  const uint8_t* data;
  size_t size;
  size_t& pos;
  size_t& block_left;
  bool& done;
};

// Feeds the image's sub-blocks to `lzw` (started) until it is full (and, when `to_end`, on to
// the terminator). Otherwise the rest is left for the caller to skip.
Status feed_image_data(LzwDecoder& lzw, DataCursor c, bool to_end, bool& lzw_ended) {
  while (!c.done) {
    if (c.block_left > 0) {
      const size_t n = std::min(c.block_left, c.size - c.pos);
      Status s = lzw.feed(c.data + c.pos, n);
      c.pos += n;
      c.block_left -= n;
      lzw_ended = lzw.ended();
      if (!s.ok()) return s;
      if (c.block_left > 0) return {err::kEof};
      if (lzw.full() && !to_end) return {};
    }
    if (c.pos >= c.size) return {err::kEof};
    const uint8_t size = c.data[c.pos++];
    c.block_left = size;
    c.done = size == 0;
  }
  if (!lzw.full()) return {err::kTruncated};
  if (to_end && !lzw_ended) return {err::kNoEndCode};
  return {};
}

}  // namespace

Status decode_image_data(const uint8_t* data, size_t size, size_t at, uint8_t min_code_size,
                         uint8_t* out, uint32_t count) {
  if (at >= size || min_code_size == 0 || min_code_size > 11) return {err::kEof};
  size_t pos = at + 1;
  size_t block_left = data[at];
  bool done = block_left == 0;
  bool ended = false;
  LzwDecoder& lzw = thread_decompressor();
  lzw.start(min_code_size, out, count);
  return feed_image_data(lzw, {data, size, pos, block_left, done}, false, ended);
}

// Feeds the image's sub-blocks to the decompressor until it has count indices, and on to
// the terminator when the end code must be checked. Otherwise the rest is left for the
// next next_image to skip.
Status Reader::decode_indices(uint8_t* out, uint32_t count) {
  LzwDecoder& lzw = thread_decompressor();
  lzw.start(image_.min_code_size, out, count);
  return feed_image_data(lzw, {data_, size_, pos_, block_left_, data_done_},
                         settings_.check_lzw_end_code, lzw_ended_);
}

Status Reader::read_pixels(uint8_t* out) {
  if (!data_untouched_) return {err::kTruncated};  // its data is no longer there
  data_untouched_ = false;
  const uint32_t w = image_.width;
  const uint32_t h = image_.height;
  const uint32_t count = w * h;  // at most 65535 * 65535, below 2^32
  const bool rgba = settings_.color_output == ColorOutput::Rgba;
  uint8_t* indices = rgba ? out + 3 * size_t{count} : out;
  Status s = decode_indices(indices, count);
  if (!s.ok()) return s;
  if (rgba) {
    const StoredTable* table = image_.local_table ? &*image_.local_table
                               : global_table_    ? &*global_table_
                                                  : nullptr;
    expand_to_rgba(out, count, table, image_.transparent);
  }
  if (image_.interlaced) deinterlace(out, h, size_t{w} * settings_.bytes_per_pixel());
  return {};
}

Status Reader::read_raw(Bytes& out) {
  if (!data_untouched_) return {err::kTruncated};
  // Measure the sub-block chain first, so the copy is checked and allocated once.
  uint64_t total = 1;
  size_t p = pos_;
  size_t size = block_left_;
  while (size != 0) {
    total += size;
    if (total > settings_.memory_limit) return {err::kMemoryLimit};
    if (size_ - p <= size) {
      pos_ = size_;
      return {err::kEof};
    }
    p += size;
    size = data_[p++];
  }
  data_untouched_ = false;
  out.clear();
  out.reserve(static_cast<size_t>(total));
  out.push_back(image_.min_code_size);
  const bool scan = settings_.check_lzw_end_code;
  LzwDecoder& lzw = thread_decompressor();
  if (scan) lzw.start(image_.min_code_size, nullptr, 0);
  size = block_left_;
  while (size != 0) {
    const uint8_t* block = data_ + pos_;
    out.insert(out.end(), block, block + size);
    // Scanning only (no output), to honour the end-code check for raw frames too. A scan
    // produces no indices, so it cannot fail: its status says nothing.
    if (scan) (void)lzw.feed(block, size);
    pos_ += size;
    size = data_[pos_++];
  }
  block_left_ = 0;
  data_done_ = true;
  lzw_ended_ = scan && lzw.ended();
  if (scan && !lzw_ended_) return {err::kNoEndCode};
  return {};
}

}  // namespace gif
