// binding/pages.h: large blocks of memory for the frames. Blocks from `huge_from` bytes (2 MiB
// unless the caller says otherwise; never less) are mapped as whole huge pages at a 2 MiB boundary,
// with transparent huge pages where the system allows them: a fresh block then faults in 2 MiB at a
// time. Measured on this project's 15-core Linux VM (4 threads each faulting in 4 x 10 MiB): 80 to
// 105 ms with 4 KiB pages, 70 to 95 ms with huge pages at the address mmap picked (rarely on a
// boundary, so most of the block stays 4 KiB), 13 to 17 ms aligned. A block's last partial huge
// page would fault 4 KiB at a time (in a 10 MiB block of decoded frames, ~480 faults: more system
// time than the rest of the decode), so the length is rounded up, at most 2 MiB more per block.
// Pure C++ (no Node-API), shared by the frame copies and the memory cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace binding {

#ifdef __linux__
inline constexpr size_t kHugePage = size_t{2} << 20;

// The mapped length of a block of `size` bytes (rounded up to whole huge pages); 0 when it
// overflows.
inline size_t mapped_length(size_t size) {
  const size_t length = (size + kHugePage - 1) & ~(kHugePage - 1);
  return length < size ? 0 : length;
}
#endif

// Below this, a block comes from malloc.
#ifdef __linux__
inline constexpr size_t kMappedFrom = kHugePage;
#else
inline constexpr size_t kMappedFrom = SIZE_MAX;
#endif

// A block of `size` bytes (at least one), or nullptr when there is no memory for it; mapped from
// huge_from bytes. Blocks that live only as long as one job can be mapped from a smaller size
// than those handed to JavaScript, which stay resident with the caller's Buffers.
inline uint8_t* allocate_pages(size_t size, [[maybe_unused]] size_t huge_from = kMappedFrom) {
#ifdef __linux__
  if (size >= huge_from) {
    // Room to move the start to a boundary; the unused head and tail are unmapped at once.
    const size_t length = mapped_length(size);
    if (length == 0 || length + kHugePage < length) return nullptr;
    const size_t span = length + kHugePage;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t at = (start + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
    if (at > start) munmap(raw, at - start);
    const size_t tail = start + span - (at + length);
    if (tail) munmap(reinterpret_cast<void*>(at + length), tail);
    madvise(reinterpret_cast<void*>(at), length, MADV_HUGEPAGE);
    return reinterpret_cast<uint8_t*>(at);
  }
#endif
  return static_cast<uint8_t*>(std::malloc(size ? size : 1));
}

// Frees a block of allocate_pages(size, huge_from).
inline void free_pages(uint8_t* p, [[maybe_unused]] size_t size,
                       [[maybe_unused]] size_t huge_from = kMappedFrom) {
#ifdef __linux__
  if (size >= huge_from) {
    munmap(p, mapped_length(size));
    return;
  }
#endif
  std::free(p);
}

}  // namespace binding
