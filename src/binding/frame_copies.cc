// binding/frame_copies.cc: the shared frame copy.
#include "binding/frame_copies.h"

#include <cstring>

namespace binding {

bool FrameCopies::allocate(const std::vector<ByteView>& frames) {
  count_ = frames.size();
  frame_bytes_ = count_ ? frames[0].size : 0;
  sources_.resize(count_);
  for (size_t k = 0; k < count_; ++k) sources_[k] = frames[k].data;
  ready_.assign(count_, 0);
  const size_t total = frame_bytes_ * count_;
  if (total == 0) return true;
  void* p = std::malloc(total);
  if (!p) return false;
  block_.reset(static_cast<uint8_t*>(p));
  return true;
}

bool FrameCopies::copy_one() {
  const size_t k = taken_.fetch_add(1, std::memory_order_relaxed);
  if (k >= count_) return false;
  std::memcpy(block_.get() + k * frame_bytes_, sources_[k], frame_bytes_);
  {
    std::lock_guard<std::mutex> hold(lock_);
    ready_[k] = 1;
    ++copied_;
  }
  arrived_.notify_all();
  return true;
}

void FrameCopies::copy_all() {
  while (copy_one()) {
  }
  std::unique_lock<std::mutex> hold(lock_);
  arrived_.wait(hold, [&] { return copied_ == count_; });
}

const uint8_t* FrameCopies::frame(size_t k) {
  while (!ready(k) && copy_one()) {
  }
  std::unique_lock<std::mutex> hold(lock_);
  arrived_.wait(hold, [&] { return ready_[k] != 0; });
  return block_.get() + k * frame_bytes_;
}

bool FrameCopies::ready(size_t k) {
  std::lock_guard<std::mutex> hold(lock_);
  return ready_[k] != 0;
}

}  // namespace binding
