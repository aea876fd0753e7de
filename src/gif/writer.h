// gif/writer.h: the GIF89a output stream: header, logical screen descriptor and global colour
// table, the NETSCAPE2.0 looping extension, and per image the graphic control extension,
// image descriptor, local colour table and LZW image data in sub-blocks. Owns the stream
// bytes; images are compressed by a compressor kept per thread. Knows nothing of pixel
// formats, quantisation or JS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "gif/frame_data.h"
#include "gif/status.h"

namespace gif {

// A colour table holds at most 256 colours: 768 bytes, plus up to two trailing bytes of a
// partial colour, which are ignored.
inline constexpr size_t kMaxPaletteBytes = 770;

// The packed-field size s of a colour table for a palette of len bytes: the table has
// 2 << s entries, the smallest power of two holding max(len / 3, 2) colours. len <= 770.
uint8_t color_table_size_field(size_t len);
// kTooManyColors when len > kMaxPaletteBytes.
Status check_palette_length(size_t len);

// One image ready to be written: palette indices plus the settings of its blocks. The
// pointers are borrowed for the duration of Writer::image().
struct IndexedImage {
  const uint8_t* pixels = nullptr;   // width * height indices, row by row from the top left
  bool has_palette = false;          // false: the image uses the global colour table
  const uint8_t* palette = nullptr;  // RGB triplets of the local colour table
  size_t palette_len = 0;
  std::optional<uint8_t> transparent;
  uint16_t delay = 0;  // hundredths of a second
  uint16_t left = 0;
  uint16_t top = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  Disposal dispose = Disposal::Any;
  bool needs_user_input = false;
  bool interlaced = false;  // rows are written in the four-pass order and the flag is set
};

class Writer {
 public:
  // Starts the stream: "GIF89a", the logical screen descriptor and the global colour table
  // (always present; two black entries when the palette has no whole colour). On failure
  // nothing is written.
  Status begin(uint16_t width, uint16_t height, const uint8_t* palette, size_t len);

  // The NETSCAPE2.0 looping extension: repeat < 0 loops for ever (count 0), 0 writes
  // nothing, n > 0 writes count n.
  void repeat(int16_t repeat);

  // Appends one image. Refuses (leaving the stream as it was) an image without a local
  // palette when there is no global one, and a local palette over kMaxPaletteBytes.
  Status image(const IndexedImage& img);

  const std::vector<uint8_t>& stream() const { return out_; }
  bool has_global_palette() const { return has_global_; }

 private:
  void color_table(const uint8_t* palette, size_t len);
  void blocks(const IndexedImage& img);
  void image_data(const IndexedImage& img);

  std::vector<uint8_t> out_;
  bool has_global_ = false;
};

// The LZW minimum code size for the indices pixels[0..n): the bit length of the largest
// index, at least 2 (GIF's smallest code size), at most 8.
int min_code_size_for(const uint8_t* pixels, size_t n);

}  // namespace gif
