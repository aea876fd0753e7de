// binding/frame_copies.cc: the frames' block, copied in parallel.
#include "binding/frame_copies.h"

#include "binding/pages.h"
#include "binding/scheduler.h"

namespace binding {

void FrameCopies::Free::operator()(uint8_t* p) const { free_pages(p, size); }

bool FrameCopies::copy(const std::vector<ByteView>& frames) {
  count_ = frames.size();
  frame_bytes_ = count_ ? frames[0].size : 0;
  const size_t total = frame_bytes_ * count_;
  if (total == 0) return true;
  uint8_t* p = allocate_pages(total);
  if (!p) return false;
  block_ = std::unique_ptr<uint8_t, Free>(p, Free{total});
  std::vector<CopySpan> spans(count_);
  for (size_t k = 0; k < count_; ++k) {
    spans[k] = {block_.get() + k * frame_bytes_, frames[k].data, frame_bytes_};
  }
  copy_parallel(spans.data(), spans.size());
  return true;
}

}  // namespace binding
