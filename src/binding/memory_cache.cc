// binding/memory_cache.cc: the kept blocks and their reaping thread.
#include "binding/memory_cache.h"

#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "binding/pages.h"

namespace binding {
namespace {

uint8_t* allocate(size_t size, size_t huge_from) {
  uint8_t* p = allocate_pages(size, huge_from);
  if (!p) throw std::bad_alloc();
  return p;
}

void deallocate(MemoryCache::Span s, size_t huge_from) {
  free_pages(s.bytes, s.capacity, huge_from);
}

void free_all(const std::vector<MemoryCache::Span>& spans, size_t huge_from) {
  for (const auto& s : spans) deallocate(s, huge_from);
}

}  // namespace

MemoryCache::MemoryCache(size_t max_kept, size_t max_block, std::chrono::milliseconds keep_for,
                         size_t huge_from)
    : max_kept_(max_kept), max_block_(max_block), keep_for_(keep_for), huge_from_(huge_from) {}

// The reaping thread is detached and can't be joined, so waiting for reaping_ to clear takes the
// place of a join; freeing then happens outside the lock.
MemoryCache::~MemoryCache() {
  std::vector<Span> all;
  {
    std::unique_lock<std::mutex> guard(lock_);
    stopping_ = true;
    wake_.notify_all();
    wake_.wait(guard, [&] { return !reaping_; });
    all = drop_front([](const Kept&) { return true; });
  }
  free_all(all, huge_from_);
}

MemoryCache& MemoryCache::frames() {
  static MemoryCache* cache =
      new MemoryCache(size_t{256} << 20, size_t{32} << 20, std::chrono::milliseconds(10000));
  return *cache;
}

MemoryCache& MemoryCache::inputs() {
  static MemoryCache* cache = new MemoryCache(size_t{256} << 20, size_t{128} << 20,
                                              std::chrono::milliseconds(10000), size_t{512} << 10);
  return *cache;
}

// Call with lock_ held. bytes_ shrinks before drop sees the next block, so a predicate that reads
// bytes_ stops as soon as enough has gone. The spans are returned so that the caller can free them
// after unlocking.
template <class Drop>
std::vector<MemoryCache::Span> MemoryCache::drop_front(Drop&& drop) {
  std::vector<Span> out;
  size_t n = 0;
  while (n < blocks_.size() && drop(blocks_[n])) {
    out.push_back(blocks_[n].span);
    bytes_ -= blocks_[n].span.capacity;
    ++n;
  }
  blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<long>(n));
  return out;
}

size_t MemoryCache::kept_bytes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return bytes_;
}

// Runs while any block is kept, dropping those kept longer than keep_for_.
void MemoryCache::reap() {
  std::unique_lock<std::mutex> guard(lock_);
  while (!blocks_.empty() && !stopping_) {
    // Waking at half the limit bounds the overstay: with 10 s, a block goes at the first wake-up,
    // about 5 s apart, that finds it older than 10 s. Early wake-ups do no harm, as ages are
    // checked again.
    wake_.wait_for(guard, keep_for_ / 2);
    const auto now = std::chrono::steady_clock::now();
    std::vector<Span> old = drop_front([&](const Kept& k) { return now - k.at > keep_for_; });
    guard.unlock();
    free_all(old, huge_from_);
    guard.lock();
  }
  reaping_ = false;
  // Notified under the lock, so the destructor can't finish and destroy wake_ while this call
  // still uses it.
  wake_.notify_all();
}

MemoryCache::Span MemoryCache::take(size_t size) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    size_t best = blocks_.size();
    for (size_t i = 0; i < blocks_.size(); ++i) {
      const size_t c = blocks_[i].span.capacity;
      // For 3 MiB, a kept block of 4 or 6 MiB fits, but 8 MiB doesn't (8 / 2 > 3). The span keeps
      // its full capacity, which free_pages later needs to choose between munmap and free.
      if (c >= size && c / 2 <= size &&
          (best == blocks_.size() || c < blocks_[best].span.capacity)) {
        best = i;
      }
    }
    if (best != blocks_.size()) {
      const Span out = blocks_[best].span;
      blocks_.erase(blocks_.begin() + static_cast<long>(best));
      bytes_ -= out.capacity;
      return out;
    }
  }
  return {allocate(size, huge_from_), size};
}

void MemoryCache::give(Span block) {
  // A block above max_kept_ must go here: even an empty cache would have no room for it.
  if (block.capacity > max_block_ || block.capacity > max_kept_)
    return deallocate(block, huge_from_);
  std::vector<Span> dropped;
  bool start = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // With a 256 MiB limit, 250 kept and 20 given, an oldest block of 10 goes (240 + 20 is still
    // over), then the next.
    dropped = drop_front([&](const Kept&) { return bytes_ + block.capacity > max_kept_; });
    // Stamped under the lock, so blocks_ stays ordered by age, which drop_front relies on.
    blocks_.push_back({block, std::chrono::steady_clock::now()});
    bytes_ += block.capacity;
#ifndef GIFSMITH_NO_THREADS
    // (A build without threads keeps the blocks until they are taken or pushed out.)
    start = !reaping_ && !stopping_;
    // Claimed before unlocking, so that two concurrent calls can't both start a thread.
    if (start) reaping_ = true;
#endif
  }
  free_all(dropped, huge_from_);
  if (start) {
    try {
      std::thread([this] { reap(); }).detach();
    } catch (const std::system_error&) {
      // No thread to be had: the blocks stay until they are taken or pushed out.
      std::lock_guard<std::mutex> guard(lock_);
      reaping_ = false;
    }
  }
}

}  // namespace binding
