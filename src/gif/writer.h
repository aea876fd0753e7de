// gif/writer.h: the byte layouts of the GIF89a blocks the encoder writes (header and logical
// screen with the global colour table, the NETSCAPE2.0 looping extension, and per image the
// graphic control extension, image descriptor and local colour table, and the trailer) and the
// compression of an indexed image into its sub-blocked LZW data. Free functions that append to a
// byte vector; the stream itself belongs to gif::Encoder. Knows nothing of pixel formats,
// quantisation or JS. The write_ functions are building blocks: they let std::bad_alloc
// propagate to the operation that calls them (the policy in base/status.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/status.h"
#include "gif/frame_data.h"
#include "gif/image_settings.h"
#include "gif/lzw_encoder.h"

namespace gif {

// A colour table holds at most 256 colours: 768 bytes, plus up to two trailing bytes of a
// partial colour, which are ignored.
inline constexpr size_t kMaxPaletteBytes = 770;

// The packed-field size s of a colour table for a palette of len bytes: the table has
// 2 << s entries, the smallest power of two holding max(len / 3, 2) colours. len <= 770.
uint8_t color_table_size_field(size_t len);
// kTooManyColors when len > kMaxPaletteBytes.
Status check_palette_length(size_t len);

// One image ready to be written: palette indices plus its settings. The pointers are
// borrowed for the duration of the call that takes the image.
struct IndexedImage : ImageSettings {
  IndexedImage() { dispose = Disposal::Any; }

  const uint8_t* pixels = nullptr;   // width * height indices, row by row from the top left
  bool has_palette = false;          // false: the image uses the global colour table
  const uint8_t* palette = nullptr;  // RGB triplets of the local colour table
  size_t palette_len = 0;
};

// The LZW minimum code size for the indices pixels[0..n): the bit length of the largest
// index, at least 2 (GIF's smallest code size), at most 8.
int min_code_size_for(const uint8_t* pixels, size_t n);

// How an image's data is compressed. The defaults give the frame-level encoder's bytes.
struct CompressOptions {
  // Clear the string table when full, unless a clear is seen to cost compression
  // (LzwEncoder::clear_hurt): then compress again with the clear deferred, and keep the smaller.
  // Off: always clear when full.
  bool choose_clear = false;
  // Lossy: the stand-ins each index may be decoded as (gif/lossy.h); null for exact data.
  const NearSymbols* near = nullptr;
  // Per pixel, an index that shows the same on screen as the pixel's own (the transparent one
  // over a pixel that already shows its colour, or the reverse), laid out as the pixels; the
  // coder writes whichever makes the longer string. Null: the pixels' own indices only.
  const uint8_t* alt = nullptr;
  // Lossy: each string the longest the table holds over the indices and their stand-ins (the
  // coder alternatives use), rather than the pixel's own index first and a stand-in only where
  // it fails. Smaller at the same error, and slower: worth it on exact colours, whose images
  // are small; a quantised photo's are not.
  bool longest = false;
};

// Appends img's table-based image data (GIF89a section 22): the minimum code size, the LZW
// codes in sub-blocks of at most 255 bytes, and the zero-length block. Rows go in the
// four-pass order when img.interlaced. Reads only img's pixels, width, height and
// interlace flag, and uses the calling thread's own compressor: any number of threads may
// compress at once. Out of memory, out is left as it was and kOutOfMemory returned.
Status compress_image(const IndexedImage& img, Bytes& out, const CompressOptions& how = {});

// "GIF89a", the logical screen descriptor and the global colour table (always present;
// two black entries when the palette has no whole colour). len <= kMaxPaletteBytes.
void write_screen(Bytes& out, uint16_t width, uint16_t height, const uint8_t* palette, size_t len);
// "GIF89a" and a logical screen descriptor without a global colour table.
void write_screen_without_table(Bytes& out, uint16_t width, uint16_t height);
// The NETSCAPE2.0 looping extension with this count (0 = for ever).
void write_loop(Bytes& out, uint16_t count);
// An image's graphic control extension: its disposal, user-input flag, delay and
// transparent index.
void write_graphic_control(Bytes& out, const IndexedImage& img);
// An image's descriptor and local colour table. img.palette_len <= kMaxPaletteBytes.
void write_image_descriptor(Bytes& out, const IndexedImage& img);
// Both: all of the image but its data.
void write_image_head(Bytes& out, const IndexedImage& img);
// The trailer that ends the stream.
void write_trailer(Bytes& out);

}  // namespace gif
