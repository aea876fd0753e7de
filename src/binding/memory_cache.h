// binding/memory_cache.h: memory for the frames handed to JavaScript and for the copies jobs make
// of their inputs, kept a while once released for the next request of about its size. Fresh
// pages cost a fault and a zeroing each, which on the pool threads came to as much time as the
// decoding itself (measured again with bench/animation-decode.js: decode on the pool is about a
// third slower without it).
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

  // The process's caches keep blocks 10 s, as long as jemalloc keeps its dirty pages by default:
  // a server's bursts a few seconds apart then reuse memory already faulted in. Fresh memory is
  // dear: on this project's Linux VM a fresh 10 MiB block of huge pages took ~19 ms to fault in
  // and zero, twice the decode that filled it; with 2 s, 8 decodes at once after ten seconds of
  // other work took all their blocks fresh. Never destroyed: a worker, or the reaping thread,
  // may still use them while the process exits.
  //
  // Decoded frames: 256 MiB in all, blocks up to 32 MiB.
  static MemoryCache& frames();
  // The copies a job makes of its inputs before the call returns (a file to decode or edit,
  // the frames to encode), which live only as long as the job: 256 MiB in all, blocks up to
  // 128 MiB, mapped in huge pages from 512 KiB. On the main thread, a fresh 1.3 MB file copy
  // faulted in 4 KiB pages cost more than the decode's own share there.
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
