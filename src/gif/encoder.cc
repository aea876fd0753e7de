// gif/encoder.cc: the stream operations of gif::Encoder; each checks before it appends and
// cuts the stream back to where it stood when memory runs out part way.
#include "gif/encoder.h"

#include <utility>

#include "gif/format.h"

namespace gif {

Status Encoder::begin(uint16_t width, uint16_t height, const uint8_t* palette, size_t len) {
  Status s = check_palette_length(len);
  if (!s.ok()) return s;
  Bytes out;
  write_screen(out, width, height, palette, len);
  out_ = std::move(out);
  width_ = width;
  height_ = height;
  has_global_ = len >= 3;
  return {};
}

// Runs append(out_); when it throws, the stream is cut back to where it stood.
template <class Append>
void Encoder::appending(Append&& append) {
  const size_t start = out_.size();
  try {
    append(out_);
  } catch (...) {
    out_.resize(start);
    throw;
  }
}

Status Encoder::loop(uint16_t count) {
  if (finished_) return {err::kFinished};
  appending([&](Bytes& out) { write_loop(out, count); });
  return {};
}

Status Encoder::add_frame(const FrameData& frame) {
  if (finished_) return {err::kFinished};
  if (frame.width != width_ || frame.height != height_) return {err::kFrameDimensions};
  IndexedImage img;
  Status s = converter_.convert(frame, img);
  if (!s.ok()) return s;
  return add_image(img);
}

Status Encoder::check_image(const IndexedImage& img) const {
  if (finished_) return {err::kFinished};
  if (!img.has_palette && !has_global_) return {err::kNoPalette};
  if (img.has_palette) return check_palette_length(img.palette_len);
  return {};
}

Status Encoder::add_image(const IndexedImage& img) {
  Status s = check_image(img);
  if (!s.ok()) return s;
  // The head goes first and the data is compressed straight behind it, so the usual path
  // copies no compressed bytes; add_compressed writes the same head.
  appending([&](Bytes& out) {
    write_image_head(out, img);
    compress_image(img, out);
  });
  return {};
}

Status Encoder::add_compressed(const IndexedImage& img, const uint8_t* data, size_t len) {
  Status s = check_image(img);
  if (!s.ok()) return s;
  appending([&](Bytes& out) {
    write_image_head(out, img);
    out.insert(out.end(), data, data + len);
  });
  return {};
}

Status Encoder::finish() {
  if (finished_) return {err::kFinished};
  out_.push_back(format::kTrailer);
  finished_ = true;
  return {};
}

Bytes Encoder::take_bytes() {
  Bytes taken;
  taken.swap(out_);
  return taken;
}

Bytes Encoder::copy_finished() const {
  Bytes copy;
  copy.reserve(out_.size() + (finished_ ? 0 : 1));
  copy.assign(out_.begin(), out_.end());
  if (!finished_) copy.push_back(format::kTrailer);
  return copy;
}

}  // namespace gif
