// binding/frame_copies.cc: the block, copied in parallel.
#include "binding/frame_copies.h"

#include <new>

#include "binding/scheduler.h"

namespace binding {

// Packs frames end to end in one block from the input cache, releasing any earlier block first;
// clearing block_ after giving it back keeps a later release from returning it twice.
void FrameCopies::release() {
  if (block_.bytes) MemoryCache::inputs().give(block_);
  block_ = {};
}

bool FrameCopies::copy(const std::vector<ByteView>& frames) {
  release();
  count_ = frames.size();
  // Frame 0 sets the size for all; the others' sizes are not read.
  frame_bytes_ = count_ ? frames[0].size : 0;
  const size_t total = frame_bytes_ * count_;
  if (total == 0) return true;
  try {
    block_ = MemoryCache::inputs().take(total);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::vector<CopySpan> spans(count_);
  for (size_t k = 0; k < count_; ++k) {
    spans[k] = {block_.bytes + k * frame_bytes_, frames[k].data, frame_bytes_};
  }
  copy_parallel(spans.data(), spans.size());
  return true;
}

}  // namespace binding
