// gif/encoder.cc: the stream operations of gif::Encoder; each checks before it appends and
// cuts the stream back to where it stood when memory runs out part way.
#include "gif/encoder.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "gif/format.h"

namespace gif {

namespace {
// Frame conversion's scratch, kept from frame to frame and shared by every encoder of the
// thread: conversion finishes within one add_frame, so encoders never see each other's.
FrameConverter& thread_converter() {
  thread_local std::unique_ptr<FrameConverter> converter;
  if (!converter) converter = std::make_unique<FrameConverter>();
  return *converter;
}
}  // namespace

Status Encoder::begin(uint16_t width, uint16_t height, const uint8_t* palette, size_t len) {
  Status s = check_palette_length(len);
  if (!s.ok()) return s;
  try {
    Bytes out;
    write_screen(out, width, height, palette, len);
    out_ = std::move(out);
  } catch (const std::bad_alloc&) {
    return {err::kOutOfMemory};
  }
  width_ = width;
  height_ = height;
  has_global_ = len >= 3;
  return {};
}

template <class Write>
Status Encoder::append(Write&& write) {
  const size_t start = out_.size();
  try {
    Status s = write();
    if (!s.ok()) out_.resize(start);
    return s;
  } catch (const std::bad_alloc&) {
    out_.resize(start);
    return {err::kOutOfMemory};
  }
}

Status Encoder::check_image(const IndexedImage& img) const {
  if (finished_) return {err::kFinished};
  if (!img.has_palette && !has_global_) return {err::kNoPalette};
  if (img.has_palette) return check_palette_length(img.palette_len);
  return {};
}

Status Encoder::loop(uint16_t count) {
  if (finished_) return {err::kFinished};
  return append([&] {
    write_loop(out_, count);
    return Status{};
  });
}

Status Encoder::add_frame(const FrameView& frame) {
  if (finished_) return {err::kFinished};
  if (frame.width != width_ || frame.height != height_) return {err::kFrameDimensions};
  try {
    IndexedImage img;
    Status s = thread_converter().convert(frame, img);
    if (!s.ok()) return s;
    return add_image(img);
  } catch (const std::bad_alloc&) {
    return {err::kOutOfMemory};
  }
}

Status Encoder::add_image(const IndexedImage& img) {
  Status s = check_image(img);
  if (!s.ok()) return s;
  // The head goes first and the data is compressed straight behind it, so the normal path
  // copies no compressed bytes; add_compressed writes the same head.
  return append([&] {
    write_image_head(out_, img);
    return compress_image(img, out_);
  });
}

Status Encoder::add_compressed(const IndexedImage& img, const uint8_t* data, size_t len) {
  Status s = check_image(img);
  if (!s.ok()) return s;
  return append([&] {
    write_image_head(out_, img);
    out_.insert(out_.end(), data, data + len);
    return Status{};
  });
}

Status Encoder::finish() {
  if (finished_) return {err::kFinished};
  try {
    write_trailer(out_);
  } catch (const std::bad_alloc&) {
    return {err::kOutOfMemory};
  }
  finished_ = true;
  return {};
}

Bytes Encoder::take_bytes() {
  Bytes taken;
  taken.swap(out_);
  return taken;
}

Status Encoder::copy_finished(Bytes& out) const {
  try {
    Bytes copy(finished_size());
    write_finished(copy.data());
    out = std::move(copy);
  } catch (const std::bad_alloc&) {
    return {err::kOutOfMemory};
  }
  return {};
}

void Encoder::write_finished(uint8_t* out) const {
  std::copy(out_.begin(), out_.end(), out);
  if (!finished_) out[out_.size()] = format::kTrailer;
}

}  // namespace gif
