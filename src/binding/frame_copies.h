// binding/frame_copies.h: copies of a call's frames (equal-sized byte views) in one block, one
// allocation rather than one per frame, made after the job is queued and before the call returns
// (the caller may then reuse its buffers). The main thread copies frames in order, and parts of
// the job with nothing else to do take the next one too, so the copy is shared and the job starts
// while it goes on. The caller's frames are read only while the call runs: it returns once every
// frame is copied, and no frame is taken after the last. Shared by the job and the copying call,
// so neither outlives the block.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "binding/call.h"

namespace binding {

class FrameCopies {
 public:
  // Main thread: false when the block cannot be had.
  bool allocate(const std::vector<ByteView>& frames);
  // Copies the next frame not yet taken; false when every frame is taken.
  bool copy_one();
  // Main thread: copies until every frame is taken, then waits for those others took.
  void copy_all();
  // Frame k, once copied, helping with the copy meanwhile.
  const uint8_t* frame(size_t k);
  size_t frame_bytes() const { return frame_bytes_; }
  size_t count() const { return count_; }
  // Once every frame is copied and used.
  void release() { block_.reset(); }

 private:
  bool ready(size_t k);
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> block_;
  size_t frame_bytes_ = 0;
  size_t count_ = 0;
  std::vector<const uint8_t*> sources_;
  std::atomic<size_t> taken_{0};
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<uint8_t> ready_;  // per frame, 1 once copied
  size_t copied_ = 0;
};

}  // namespace binding
