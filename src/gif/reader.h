// gif/reader.h: a forward-only reader of GIF87a/GIF89a streams held in memory. Owns its
// copy of the file (or reads one its caller keeps), the position in it and the settings of the
// image being assembled; turns image data into pixels in display order, as palette indices or RGBA.
// Knows nothing of JS.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/status.h"
#include "gif/decode_settings.h"
#include "gif/frame_data.h"
#include "gif/image_settings.h"

namespace gif {

// The NETSCAPE2.0 looping extension's count: 0 in the file means for ever.
struct Repetition {
  bool infinite = false;
  uint16_t count = 0;
};

// A colour table as stored in the file (RGB triplets), read in place: the reader keeps no
// copy, so a reader over its caller's bytes holds no heap memory. Valid while the reader's
// bytes are; compares with, and converts to, Bytes where a copy is wanted.
struct StoredTable {
  const uint8_t* bytes = nullptr;
  size_t length = 0;

  const uint8_t* data() const { return bytes; }
  size_t size() const { return length; }
  const uint8_t* begin() const { return bytes; }
  const uint8_t* end() const { return bytes + length; }
  uint8_t operator[](size_t i) const { return bytes[i]; }
  Bytes copy() const { return Bytes(begin(), end()); }
  operator Bytes() const { return copy(); }  // NOLINT: a table is used as bytes
  bool operator==(const Bytes& other) const {
    return length == other.size() && std::equal(begin(), end(), other.begin());
  }
  bool operator!=(const Bytes& other) const { return !(*this == other); }
};

// One image as announced: its settings (from its graphic control extension, if any, and its
// image descriptor), local colour table and code size.
struct ImageRecord : ImageSettings {
  // The graphic control extension's disposal bits as stored (0-7; 0 without one): `dispose`
  // reads the undefined 4-7 as 0.
  uint8_t stored_disposal = 0;
  std::optional<StoredTable> local_table;
  uint8_t min_code_size = 0;  // 1..11 once reported
};

// Decodes the image data that starts at data[at] (the size byte of its first sub-block) into
// exactly `count` indices with the code size given, as read_pixels does for an image that is
// not interlaced (without the end-code check). It reads only the bytes given and no reader, so
// the images of a file may be decoded apart from its reader, on any threads; whatever this
// returns, read_pixels on the same image with the same settings gives the same indices or
// fails.
Status decode_image_data(const uint8_t* data, size_t size, size_t at, uint8_t min_code_size,
                         uint8_t* out, uint32_t count);

class Reader {
 public:
  Reader(Bytes data, const DecodeSettings& settings);
  // Reads data[0..size) in place: the bytes must stay unchanged for the reader's life.
  Reader(const uint8_t* data, size_t size, const DecodeSettings& settings);
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Reads the header part: signature, logical screen descriptor, global colour table and
  // every extension before the first block that is not one.
  Status read_header();

  uint16_t screen_width() const { return screen_width_; }
  uint16_t screen_height() const { return screen_height_; }
  uint8_t background_index() const { return background_index_; }
  size_t input_size() const { return size_; }
  const std::optional<StoredTable>& global_table() const { return global_table_; }
  // The last NETSCAPE2.0 loop count read so far.
  const std::optional<Repetition>& repetition() const { return repetition_; }
  const DecodeSettings& settings() const { return settings_; }

  // Passes over what is left of the current image's data (without decompressing it),
  // then reads blocks up to the next image's settings: its descriptor, local colour
  // table, minimum code size and the size byte of its first data sub-block. *found is
  // false once the trailer has been read, now or by an earlier call.
  Status next_image(bool* found);
  // The image of the last successful next_image; all zero before the first.
  const ImageRecord& image() const { return image_; }
  bool ended() const { return ended_; }

  // Bytes read_pixels writes: width x height x (4 for Rgba, 1 for indices), in 64 bits.
  uint64_t pixel_bytes() const;
  // Decodes the current image's data into out[0..pixel_bytes()), rows in display order,
  // in the settings' colour output. Only right after next_image found an image.
  Status read_pixels(uint8_t* out);
  // Where the current image's data starts in the file: the size byte of its first sub-block.
  // Only right after next_image found an image.
  size_t data_offset() const { return pos_ - 1; }
  // The current image's minimum code size byte followed by the data bytes of its
  // sub-blocks, bounded by the memory limit. Only right after next_image found an image.
  Status read_raw(Bytes& out);

 private:
  size_t left() const { return size_ - pos_; }
  bool take(uint8_t& b);
  bool take(size_t n, const uint8_t*& p);

  Status extension();
  Status graphic_control();
  Status collect_blocks(bool application);
  Status skip_sub_blocks();
  Status image_descriptor();
  Status skip_image_data();
  Status decode_indices(uint8_t* out, uint32_t count);

  Bytes owned_;  // the file when the reader has its own copy
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  DecodeSettings settings_;

  uint16_t screen_width_ = 0;
  uint16_t screen_height_ = 0;
  uint8_t background_index_ = 0;
  std::optional<StoredTable> global_table_;
  std::optional<Repetition> repetition_;

  // Opened by a graphic control extension, closed when its image is reported.
  std::optional<ImageRecord> open_record_;
  ImageRecord image_;
  bool ended_ = false;

  // Where the current image's data stands: untouched (nothing after the first size byte
  // read yet), the bytes left of the sub-block being read, and whether the zero-size
  // terminator has been read.
  bool data_untouched_ = false;
  size_t block_left_ = 0;
  bool data_done_ = true;
  // Whether the current image's LZW data has shown its end code. Data that is skipped
  // has not (so it fails the end-code check). The decompressor itself is per thread and
  // only used inside one read_pixels or read_raw call, so a reader stays small.
  bool lzw_ended_ = false;
};

}  // namespace gif
