// animation_entry/frame_block.cc: the kept blocks and the shared Buffers.
#include "animation_entry/frame_block.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "binding/values.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace animation {
namespace {

#ifdef __linux__
// Blocks of 2 MiB and more are mapped with transparent huge pages where the system allows
// them: a fresh block then faults in 2 MiB at a time.
constexpr size_t kHugePage = size_t{2} << 20;
#endif

uint8_t* allocate(size_t size) {
#ifdef __linux__
  if (size >= kHugePage) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    madvise(p, size, MADV_HUGEPAGE);
    return static_cast<uint8_t*>(p);
  }
#endif
  return new uint8_t[size ? size : 1];
}

void deallocate(uint8_t* p, [[maybe_unused]] size_t size) {
#ifdef __linux__
  if (size >= kHugePage) {
    munmap(p, size);
    return;
  }
#endif
  delete[] p;
}

using Clock = std::chrono::steady_clock;

struct Block {
  uint8_t* bytes;
  size_t capacity;
  Clock::time_point kept_at;
};

struct Kept {
  std::mutex lock;
  std::condition_variable wake;
  std::vector<Block> blocks;  // oldest first
  size_t bytes = 0;
  bool reaping = false;
};

// Never destroyed: a worker, or the reaping thread, may still use it while the process exits.
Kept& kept() {
  static Kept* k = new Kept;
  return *k;
}

// Removes blocks from the front while `drop` says so; the caller frees them unlocked.
template <class Drop>
std::vector<Block> drop_front(Kept& k, Drop&& drop) {
  std::vector<Block> out;
  while (!k.blocks.empty() && drop(k.blocks.front())) {
    out.push_back(k.blocks.front());
    k.bytes -= k.blocks.front().capacity;
    k.blocks.erase(k.blocks.begin());
  }
  return out;
}

void free_all(const std::vector<Block>& blocks) {
  for (const Block& b : blocks) deallocate(b.bytes, b.capacity);
}

// Runs while any block is kept, dropping those kept longer than kKeepForMs.
void reap() {
  Kept& k = kept();
  const auto keep_for = std::chrono::milliseconds(FrameBlock::kKeepForMs);
  std::unique_lock<std::mutex> guard(k.lock);
  while (!k.blocks.empty()) {
    k.wake.wait_for(guard, keep_for / 2);
    const auto now = Clock::now();
    std::vector<Block> old =
        drop_front(k, [&](const Block& b) { return now - b.kept_at > keep_for; });
    guard.unlock();
    free_all(old);
    guard.lock();
  }
  k.reaping = false;
}

// A kept block of `size` to 2 x `size` bytes (the smallest such), or none.
Block take_kept(size_t size) {
  Kept& k = kept();
  std::lock_guard<std::mutex> guard(k.lock);
  size_t best = k.blocks.size();
  for (size_t i = 0; i < k.blocks.size(); ++i) {
    const size_t c = k.blocks[i].capacity;
    if (c >= size && c / 2 <= size && (best == k.blocks.size() || c < k.blocks[best].capacity)) {
      best = i;
    }
  }
  if (best == k.blocks.size()) return {nullptr, 0, {}};
  Block out = k.blocks[best];
  k.blocks.erase(k.blocks.begin() + static_cast<long>(best));
  k.bytes -= out.capacity;
  return out;
}

// Keeps the block when it may be kept, making room by dropping the oldest; frees it otherwise.
void keep_or_free(uint8_t* p, size_t capacity) {
  if (capacity > FrameBlock::kMaxBlock) return deallocate(p, capacity);
  Kept& k = kept();
  std::vector<Block> dropped;
  bool start = false;
  {
    std::lock_guard<std::mutex> guard(k.lock);
    dropped =
        drop_front(k, [&](const Block&) { return k.bytes + capacity > FrameBlock::kMaxKept; });
    k.blocks.push_back({p, capacity, Clock::now()});
    k.bytes += capacity;
    start = !k.reaping;
    k.reaping = true;
  }
  free_all(dropped);
#ifdef GIFSMITH_NO_THREADS
  // A build without threads keeps the blocks until they are taken or pushed out.
  start = false;
#endif
  if (start) {
    try {
      std::thread(reap).detach();
    } catch (const std::system_error&) {
      // No thread to be had: the blocks stay until they are taken or pushed out.
      std::lock_guard<std::mutex> guard(k.lock);
      k.reaping = false;
    }
  }
}

}  // namespace

FrameBlock::FrameBlock(size_t size) {
  const Block b = take_kept(size);
  bytes_ = b.bytes ? b.bytes : allocate(size);
  capacity_ = b.bytes ? b.capacity : size;
}

FrameBlock::~FrameBlock() { keep_or_free(bytes_, capacity_); }

void FrameBlock::release_share(napi_env, void*, void* hint) {
  release(static_cast<FrameBlock*>(hint));
}

void FrameBlock::release(FrameBlock* block) {
  if (--block->shares_ == 0) delete block;
}

binding::Result<napi_value> FrameBlock::share(napi_env env, FrameBlock* block, size_t offset,
                                              size_t size) {
  napi_value out;
  uint8_t* at = block->bytes_ + offset;
  ++block->shares_;
  napi_status s = napi_create_external_buffer(env, size, at, release_share, block, &out);
  if (s == napi_ok) return out;
  --block->shares_;
  if (s == napi_no_external_buffers_allowed) return binding::buffer_copy_value(env, at, size);
  return binding::OpError{s, "Failed to create napi buffer"};
}

}  // namespace animation
