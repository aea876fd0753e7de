// binding/frame_copies.h: a job's copies of a call's bytes (equal-sized frames, or one file) in
// one block, one allocation rather than one per frame, made before the call returns (the caller
// may then reuse its buffers) by the calling thread with the scheduler's free threads helping.
// The caller's bytes are read only while the call runs. The block comes from the input memory
// cache (binding/memory_cache.h), where it goes back once the job is done with it: a server
// making one call after another copies into memory already faulted in, and fresh memory is
// mapped in huge pages, where 4 KiB faults cost more than the copy itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "binding/call.h"
#include "binding/memory_cache.h"

namespace binding {

class FrameCopies {
 public:
  FrameCopies() = default;
  ~FrameCopies() { release(); }
  FrameCopies(const FrameCopies&) = delete;
  FrameCopies& operator=(const FrameCopies&) = delete;

  // Main thread: false when the block cannot be had; throws std::bad_alloc for the rest.
  bool copy(const std::vector<ByteView>& frames);
  // One run of bytes (a file) as a single frame.
  bool copy(ByteView bytes) { return copy(std::vector<ByteView>{bytes}); }
  const uint8_t* frame(size_t k) const { return block_.bytes + k * frame_bytes_; }
  size_t frame_bytes() const { return frame_bytes_; }
  size_t count() const { return count_; }
  // Once every frame is used: the block goes back to the cache.
  void release();

 private:
  MemoryCache::Span block_;
  size_t frame_bytes_ = 0;
  size_t count_ = 0;
};

}  // namespace binding
