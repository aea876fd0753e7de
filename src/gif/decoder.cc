// gif/decoder.cc: the decoder's creation and frame steps over the stream reader.
#include "gif/decoder.h"

#include <algorithm>
#include <new>
#include <utility>

namespace gif {

// Steps a Reader through one GIF stream and turns each image it announces into a FrameData. The
// public steps run inside guarded, which turns std::bad_alloc into a status. open() comes first,
// since it reads the header part and settles the background index and loop count. After that each
// frame step goes through advance, which moves the reader to the next image and requires a colour
// table. The info step stops there, while the reading step asks a PixelPlace callback for memory
// and fills it.
Decoder::Decoder(Bytes data, const DecodeSettings& settings) : reader_(std::move(data), settings) {}

Decoder::Decoder(const uint8_t* data, size_t size, const DecodeSettings& settings)
    : reader_(data, size, settings) {}

namespace {

// The codec's edge (base/status.h): a step that runs out of memory part way leaves the reader
// where the step stopped, as any failed step does.
template <class Step>
Status guarded(Step&& step) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    return {err::kOutOfMemory};
  }
}

}  // namespace

Status Decoder::open() {
  return guarded([&] { return open_header(); });
}

Status Decoder::open_header() {
  Status s = reader_.read_header();
  if (!s.ok()) return s;
  bg_color_ = reader_.background_index();
  const auto& table = reader_.global_table();
  // The table holds three bytes per entry, so 12 bytes give 4 entries: index 3 is kept and 4 is
  // dropped. Without a global table the index stays as read.
  if (table && *bg_color_ >= table->size() / 3) bg_color_.reset();
  if (reader_.repetition()) repetition_ = *reader_.repetition();
  return {};
}

int16_t Decoder::loops() const {
  if (repetition_.infinite) return -1;
  // The cast wraps large counts: 40000 comes out as -25536.
  return static_cast<int16_t>(repetition_.count);
}

uint32_t Decoder::line_length() const {
  return uint32_t{current().width} * settings().bytes_per_pixel();
}

// The product is taken in 32 bits and can wrap, so the memory limit checks use
// reader_.pixel_bytes() instead.
uint32_t Decoder::buffer_size() const { return line_length() * uint32_t{current().height}; }

const StoredTable* Decoder::palette() const {
  if (current().local_table) return &*current().local_table;
  if (global_palette()) return &*global_palette();
  return nullptr;
}

Status Decoder::advance(bool* found) {
  Status s = reader_.next_image(found);
  if (!s.ok() || !*found) return s;
  // Here *found is already true, so callers must test the status before they trust it.
  if (!current().local_table && !global_palette()) return {err::kNoColorTable};
  return {};
}

Status Decoder::next_frame_info(std::optional<FrameData>& frame) {
  return guarded([&] { return next_info(frame); });
}

Status Decoder::read_next_frame(std::optional<FrameData>& frame, PixelPlace place, void* context) {
  return guarded([&] { return read_next(frame, place, context); });
}

Status Decoder::next_info(std::optional<FrameData>& frame) {
  frame.reset();
  bool found;
  Status s = advance(&found);
  if (s.ok() && found) frame = frame_record(current().interlaced);
  return s;
}

Status Decoder::read_next_frame(std::optional<FrameData>& frame) {
  return read_next_frame(
      frame,
      [](void* context, const FrameData&, const StoredTable* local_table,
         size_t bytes) -> uint8_t* {
        // The context is the caller's optional, which read_next fills before it calls place, so it
        // can be dereferenced here.
        auto& out = *static_cast<std::optional<FrameData>*>(context);
        try {
          if (local_table) out->palette = local_table->copy();
          out->pixels.resize(bytes);
        } catch (const std::bad_alloc&) {
          // Null makes read_next clear the frame and report kOutOfMemory, even when it was the
          // palette copy that failed.
          return nullptr;
        }
        return out->pixels.data();
      },
      &frame);
}

Status Decoder::read_next(std::optional<FrameData>& frame, PixelPlace place, void* context) {
  frame.reset();
  bool found;
  Status s = advance(&found);
  if (!s.ok() || !found) return s;
  if (settings().skip_frame_decoding) {
    // The data stays compressed, so its rows keep the image's own interlace order.
    Bytes raw;
    s = reader_.read_raw(raw);
    if (!s.ok()) return s;
    frame = frame_record(current().interlaced, false);
    uint8_t* out = place(context, *frame, local_table(), raw.size());
    // Null is an error only when there are bytes to store; an empty image may have no buffer.
    if (!out && !raw.empty()) {
      frame.reset();
      return {err::kOutOfMemory};
    }
    std::copy(raw.begin(), raw.end(), out);
    return {};
  }
  // Checked before allocating: a hostile descriptor must not make us reserve gigabytes.
  const uint64_t bytes = reader_.pixel_bytes();
  // Compared in 64 bits, before the count is narrowed to size_t for place.
  if (bytes > settings().memory_limit) return {err::kTooLarge};
  frame = frame_record(false, false);  // rows are in display order once decoded
  uint8_t* out = place(context, *frame, local_table(), static_cast<size_t>(bytes));
  if (!out && bytes != 0) {
    frame.reset();
    return {err::kOutOfMemory};
  }
  s = reader_.read_pixels(out);
  // A failed decode may leave part of the rows written, so the frame is withdrawn.
  if (!s.ok()) frame.reset();
  return s;
}

Status Decoder::read_current(uint8_t* out) {
  return guarded([&]() -> Status {
    // The caller's buffer is already allocated, but the limit still applies, as in read_next.
    if (reader_.pixel_bytes() > settings().memory_limit) return {err::kTooLarge};
    return reader_.read_pixels(out);
  });
}

FrameData Decoder::frame_record(bool interlaced, bool with_palette) const {
  FrameData f;
  // The global table is never copied into a frame.
  if (with_palette && current().local_table) f.palette = current().local_table->copy();
  f.settings() = current().settings();
  f.interlaced = interlaced;
  f.kind = settings().pixel_kind();
  return f;
}

}  // namespace gif
