// binding/frame_copies.cc: the frames' block, copied in parallel.
#include "binding/frame_copies.h"

#include "binding/scheduler.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace binding {
namespace {

#ifdef __linux__
constexpr size_t kHugePage = size_t{2} << 20;
#endif

uint8_t* allocate(size_t size) {
#ifdef __linux__
  if (size >= kHugePage) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    madvise(p, size, MADV_HUGEPAGE);
    return static_cast<uint8_t*>(p);
  }
#endif
  return static_cast<uint8_t*>(std::malloc(size));
}

}  // namespace

void FrameCopies::Free::operator()(uint8_t* p) const {
#ifdef __linux__
  if (size >= kHugePage) {
    munmap(p, size);
    return;
  }
#endif
  std::free(p);
}

bool FrameCopies::copy(const std::vector<ByteView>& frames) {
  count_ = frames.size();
  frame_bytes_ = count_ ? frames[0].size : 0;
  const size_t total = frame_bytes_ * count_;
  if (total == 0) return true;
  uint8_t* p = allocate(total);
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
