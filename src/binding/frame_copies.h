// binding/frame_copies.h: copies of a call's frames (equal-sized byte views) in one block, one
// allocation rather than one per frame, made before the call returns (the caller may then reuse
// its buffers) by the calling thread with the scheduler's free threads helping. The caller's
// frames are read only while the call runs. A large block is mapped with transparent huge pages
// where the system allows them: fresh pages are faulted in 2 MiB at a time, where 4 KiB faults
// cost more than the copy itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "binding/call.h"

namespace binding {

class FrameCopies {
 public:
  // Main thread: false when the block cannot be had; throws std::bad_alloc for the rest.
  bool copy(const std::vector<ByteView>& frames);
  const uint8_t* frame(size_t k) const { return block_.get() + k * frame_bytes_; }
  size_t frame_bytes() const { return frame_bytes_; }
  size_t count() const { return count_; }
  // Once every frame is used.
  void release() { block_.reset(); }

 private:
  struct Free {
    size_t size;  // no initialiser: a nested class's would make it unusable here
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t, Free> block_;
  size_t frame_bytes_ = 0;
  size_t count_ = 0;
};

}  // namespace binding
