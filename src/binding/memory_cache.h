// binding/memory_cache.h: memory for the frames handed to JavaScript, kept a while once
// released for the next request of about its size. Fresh pages cost a fault and a zeroing
// each, which on the pool threads came to as much time as the decoding itself (measured again
// with bench/animation-decode.js: decode on the pool is about a third slower without it).
// Bounded: at most max_kept bytes in all, blocks of at most max_block bytes, each for at most
// keep_for, after which a thread of the cache's own frees it (it runs only while something is
// kept). Pure C++, safe on any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "binding/pages.h"

namespace binding {

class MemoryCache {
 public:
  struct Span {
    uint8_t* bytes = nullptr;
    size_t capacity = 0;
  };

  // Blocks from huge_from bytes are mapped in huge pages (binding/pages.h).
  MemoryCache(size_t max_kept, size_t max_block, std::chrono::milliseconds keep_for,
              size_t huge_from = kMappedFrom);
  // Stops the reaping thread and frees what is kept.
  ~MemoryCache();
  MemoryCache(const MemoryCache&) = delete;
  MemoryCache& operator=(const MemoryCache&) = delete;

  // At least `size` bytes, uninitialised: the smallest kept block of size to 2 x size bytes,
  // else a fresh one. Throws std::bad_alloc.
  Span take(size_t size);
  // Keeps the block (dropping the oldest to make room) or frees it when it is too large.
  void give(Span block);
  size_t kept_bytes() const;

  // The process's cache for decoded frames: 256 MiB in all, blocks up to 32 MiB, 2 s. Never
  // destroyed: a worker, or the reaping thread, may still use it while the process exits.
  static MemoryCache& frames();
  // The process's cache for the copies a job makes of its inputs before the call returns (a
  // file to decode or edit, the frames to encode), which live only as long as the job: 256 MiB
  // in all, blocks up to 128 MiB, 2 s, mapped in huge pages from 512 KiB. On the main thread,
  // a fresh 1.3 MB file copy faulted in 4 KiB pages cost more than the decode's own share there.
  static MemoryCache& inputs();

 private:
  struct Kept {
    Span span;
    std::chrono::steady_clock::time_point at;
  };
  void reap();
  template <class Drop>
  std::vector<Span> drop_front(Drop&& drop);

  const size_t max_kept_;
  const size_t max_block_;
  const std::chrono::milliseconds keep_for_;
  const size_t huge_from_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::vector<Kept> blocks_;  // oldest first
  size_t bytes_ = 0;
  bool reaping_ = false;
  bool stopping_ = false;
};

}  // namespace binding
