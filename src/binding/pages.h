// binding/pages.h: large blocks of memory for the frames. Blocks of 2 MiB and more are mapped
// with transparent huge pages where the system allows them: a fresh block then faults in
// 2 MiB at a time. Pure C++ (no Node-API), shared by the frame copies and the memory cache.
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
#endif

// A block of `size` bytes (at least one), or nullptr when there is no memory for it.
inline uint8_t* allocate_pages(size_t size) {
#ifdef __linux__
  if (size >= kHugePage) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    madvise(p, size, MADV_HUGEPAGE);
    return static_cast<uint8_t*>(p);
  }
#endif
  return static_cast<uint8_t*>(std::malloc(size ? size : 1));
}

// Frees a block of allocate_pages(size).
inline void free_pages(uint8_t* p, [[maybe_unused]] size_t size) {
#ifdef __linux__
  if (size >= kHugePage) {
    munmap(p, size);
    return;
  }
#endif
  std::free(p);
}

}  // namespace binding
