// gif/decoder.h: frame-by-frame decoding of one GIF file: the file values kept from its
// header part, the current image, and the frames handed out as FrameData. The memory
// limit on decoded images is applied here, before any pixel buffer is allocated. Drives a
// Reader; knows nothing of JS.
#pragma once

#include <cstdint>
#include <optional>

#include "base/status.h"
#include "gif/decode_settings.h"
#include "gif/frame_data.h"
#include "gif/reader.h"

namespace gif {

class Decoder {
 public:
  // Takes the file's bytes; nothing is read until open().
  Decoder(Bytes data, const DecodeSettings& settings);
  // Reads data[0..size) in place: the bytes must stay unchanged for the decoder's life.
  Decoder(const uint8_t* data, size_t size, const DecodeSettings& settings);

  // Reads the header part and keeps the file values.
  Status open();

  const DecodeSettings& settings() const { return reader_.settings(); }
  size_t input_size() const { return reader_.input_size(); }
  uint16_t width() const { return reader_.screen_width(); }
  uint16_t height() const { return reader_.screen_height(); }
  // Dropped when a global colour table has no entry for it.
  std::optional<uint8_t> bg_color() const { return bg_color_; }
  const std::optional<StoredTable>& global_palette() const { return reader_.global_table(); }
  // The last loop count of the header part; finite 0 without one.
  Repetition repetition() const { return repetition_; }
  // repetition() as a signed 16-bit number: -1 for ever, counts above 32767 wrapped.
  int16_t loops() const;

  // The current image's row length and byte count in the colour output; 0 before the
  // first image. The byte count wraps modulo 2^32.
  uint32_t line_length() const;
  uint32_t buffer_size() const;
  // The current image's local colour table, else the global one; null without either.
  const StoredTable* palette() const;
  // The current image's disposal bits as stored (0-7, 0 without a graphic control extension);
  // its frames report the undefined 4-7 as 0.
  uint8_t stored_disposal() const { return current().stored_disposal; }

  // Advance to the next image; frame is empty at the end of the stream (then and on
  // every later call). next_frame_info gives the settings with no pixels and leaves the
  // image data to be skipped; read_next_frame decodes it.
  Status next_frame_info(std::optional<FrameData>& frame);
  Status read_next_frame(std::optional<FrameData>& frame);

  // After next_frame_info found an image: where its data starts in the file (the size byte of
  // its first sub-block) and its minimum code size, for decode_image_data; and its pixels
  // decoded as read_next_frame decodes them (rows in display order, within the memory limit)
  // into out[0..width x height x bytes a pixel).
  size_t image_data_offset() const { return reader_.data_offset(); }
  uint8_t image_code_size() const { return current().min_code_size; }
  Status read_current(uint8_t* out);

  // Where a frame's pixel bytes go, for callers that keep them in memory of their own: asked
  // once per frame, with the frame's settings (pixels and palette empty), its local colour
  // table (null without one; valid while the decoder is) and the byte count (within the
  // memory limit), it returns where to write them, or null when it has no room for a
  // non-zero count (the step then fails with kOutOfMemory).
  using PixelPlace = uint8_t* (*)(void* context, const FrameData& frame,
                                  const StoredTable* local_table, size_t bytes);
  // read_next_frame with the pixels written where `place` says; frame->pixels and
  // frame->palette stay empty (the palette is the table `place` was given).
  Status read_next_frame(std::optional<FrameData>& frame, PixelPlace place, void* context);

 private:
  // The steps of the public operations, which catch what they throw.
  Status open_header();
  Status next_info(std::optional<FrameData>& frame);
  Status read_next(std::optional<FrameData>& frame, PixelPlace place, void* context);
  Status advance(bool* found);
  // The image last announced (the reader keeps it until the next one is complete); all
  // zero before the first.
  const ImageRecord& current() const { return reader_.image(); }
  const StoredTable* local_table() const {
    return current().local_table ? &*current().local_table : nullptr;
  }
  // The current image as a frame, with a copy of its local table when `with_palette`.
  FrameData frame_record(bool interlaced, bool with_palette = true) const;

  Reader reader_;
  std::optional<uint8_t> bg_color_;
  Repetition repetition_;
};

}  // namespace gif
