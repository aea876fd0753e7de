// gif/encoder.h: writing one GIF stream, the twin of gif::Decoder: the screen and global
// palette, the looping extension, images from frames in any pixel layout (size check,
// conversion, compression) or already indexed or already compressed, and the trailer. Owns
// the stream bytes not yet taken; the conversion scratch is per thread, so an encoder whose
// bytes have been taken holds no heap memory. Knows nothing of JS.
// Every operation follows the codec's memory policy (base/status.h): out of memory it
// returns kOutOfMemory and leaves the stream as it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/status.h"
#include "gif/convert.h"
#include "gif/frame_data.h"
#include "gif/writer.h"

namespace gif {

class Encoder {
 public:
  // Starts the stream: header, logical screen descriptor and global colour table (two
  // black entries when the palette has no whole colour; then images need a palette of
  // their own). Fails with kTooManyColors over kMaxPaletteBytes. Only on a new encoder.
  Status begin(uint16_t width, uint16_t height, const uint8_t* palette, size_t len);

  // The NETSCAPE2.0 looping extension, where the stream stands: count 0 loops for ever,
  // any other is stored as given.
  Status loop(uint16_t count);

  // Converts frame (see FrameConverter::convert) and appends it. Fails with
  // kFrameDimensions when its size is not the screen's, and as add_image.
  Status add_frame(const FrameView& frame);
  Status add_frame(const FrameData& frame) { return add_frame(frame.view()); }
  // Appends an indexed image: compress_image, then add_compressed.
  Status add_image(const IndexedImage& img);
  // Appends the head of img (its settings and local palette; img.pixels is not read)
  // and data, its table-based image data as compress_image made it. Fails with kNoPalette
  // when img has no local palette and the stream no global one, kTooManyColors when the
  // local palette is over kMaxPaletteBytes.
  Status add_compressed(const IndexedImage& img, const uint8_t* data, size_t len);

  // The trailer; afterwards every append fails with kFinished.
  Status finish();

  // The bytes written and not yet taken, which are then no longer kept.
  Bytes take_bytes();
  // The bytes written and not yet taken.
  const Bytes& bytes() const { return out_; }
  // bytes() followed by the trailer (unless finish() wrote it), as the stream would be if
  // finished now; the encoder is unchanged. Without a take_bytes, this is the whole file.
  Status copy_finished(Bytes& out) const;
  // The same into out[0..finished_size()), for callers that own the memory.
  size_t finished_size() const { return out_.size() + (finished_ ? 0 : 1); }
  void write_finished(uint8_t* out) const;

  uint16_t width() const { return width_; }
  uint16_t height() const { return height_; }
  bool has_global_palette() const { return has_global_; }
  bool finished() const { return finished_; }

 private:
  // What add_image and add_compressed require of img before writing: not finished, a palette
  // (local or global), a local palette of a legal length.
  Status check_image(const IndexedImage& img) const;
  // Runs write(), which appends to out_ and returns a Status; on a failed status or
  // bad_alloc out_ is cut back to where it was, so a failed append writes nothing.
  template <class Write>
  Status append(Write&& write);

  Bytes out_;
  uint16_t width_ = 0;
  uint16_t height_ = 0;
  bool has_global_ = false;
  bool finished_ = false;
};

}  // namespace gif
