// test/native/memory_cache_test.cc: the frame memory cache (binding/memory_cache.h): a block
// given back is taken again for a request of half its size up to its size, and only then; what
// is kept stays within its bounds; the reaping thread frees what is kept too long; many threads
// take and give at once (run under ASan and TSan-free sanitizers in CI).
#include "binding/memory_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using binding::MemoryCache;
using namespace std::chrono_literals;

TEST(MemoryCache, TakesBackWhatFitsWithinTwice) {
  MemoryCache cache(1 << 20, 1 << 16, 10s);
  const MemoryCache::Span a = cache.take(4000);
  ASSERT_NE(a.bytes, nullptr);
  EXPECT_EQ(a.capacity, 4000u);
  cache.give(a);
  EXPECT_EQ(cache.kept_bytes(), 4000u);
  struct Case {
    size_t size;
    bool reused;
  } cases[] = {{4001, false}, {1999, false}, {2000, true}};
  for (const Case& c : cases) {
    const MemoryCache::Span b = cache.take(c.size);
    EXPECT_EQ(b.bytes == a.bytes, c.reused) << c.size;
    EXPECT_GE(b.capacity, c.size);
    cache.give(b);
  }
  // Of the blocks that fit, the smallest is taken.
  MemoryCache other(1 << 20, 1 << 16, 10s);
  const MemoryCache::Span big = other.take(6000), small = other.take(4000);
  other.give(big);
  other.give(small);
  const MemoryCache::Span first = other.take(3500), second = other.take(3500);
  EXPECT_EQ(first.bytes, small.bytes);
  EXPECT_EQ(second.bytes, big.bytes);
  other.give(first);
  other.give(second);
}

TEST(MemoryCache, KeepsWithinItsBounds) {
  MemoryCache cache(10000, 4000, 10s);
  cache.give(cache.take(5000));  // over the largest block kept: freed at once
  EXPECT_EQ(cache.kept_bytes(), 0u);
  std::vector<MemoryCache::Span> spans;
  for (int i = 0; i < 5; ++i) spans.push_back(cache.take(3000));
  for (const auto& s : spans) cache.give(s);
  // The oldest went to make room.
  EXPECT_EQ(cache.kept_bytes(), 9000u);
  const MemoryCache::Span again = cache.take(3000);
  EXPECT_EQ(again.bytes, spans[2].bytes);
  cache.give(again);
}

TEST(MemoryCache, ReapsWhatIsKeptTooLong) {
  MemoryCache cache(1 << 20, 1 << 20, 20ms);
  cache.give(cache.take(1000));
  cache.give(cache.take(3000));
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (cache.kept_bytes() != 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(cache.kept_bytes(), 0u);
  // The thread starts again for what is kept next.
  cache.give(cache.take(1000));
  EXPECT_EQ(cache.kept_bytes(), 1000u);
}

#ifdef __linux__
// Blocks from huge_from are mapped whole huge pages at a boundary: every byte asked for is
// writable, the next block never starts inside the last one's rounded-up tail, and a block
// given back (or freed as too large) unmaps exactly what was mapped.
TEST(MemoryCache, MapsLargeBlocksAtHugePageBoundaries) {
  constexpr size_t kHuge = size_t{2} << 20;
  MemoryCache cache(size_t{64} << 20, size_t{8} << 20, 10s, size_t{512} << 10);
  const size_t sizes[] = {size_t{512} << 10, kHuge, kHuge + 1, size_t{10368} << 10};
  std::vector<MemoryCache::Span> spans;
  for (size_t size : sizes) {
    MemoryCache::Span s = cache.take(size);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s.bytes) % kHuge, 0u) << size;
    std::memset(s.bytes, 0x5a, size);
    for (const MemoryCache::Span& t : spans) {
      const uintptr_t a = reinterpret_cast<uintptr_t>(s.bytes);
      const uintptr_t b = reinterpret_cast<uintptr_t>(t.bytes);
      EXPECT_TRUE(a >= b + t.capacity || b >= a + size) << size;
    }
    spans.push_back(s);
  }
  for (const MemoryCache::Span& s : spans) cache.give(s);  // the last over max_block: unmapped
  EXPECT_EQ(cache.kept_bytes(), (size_t{512} << 10) + kHuge + kHuge + 1);
  // Taken again (a 2 MiB + 1 block for a request of 2 MiB + 1), still writable to its end.
  MemoryCache::Span again = cache.take(kHuge + 1);
  EXPECT_EQ(again.bytes, spans[2].bytes);
  again.bytes[kHuge] = 1;
  cache.give(again);
  // Below huge_from: malloc's, at any address.
  const MemoryCache::Span small = cache.take(1000);
  small.bytes[999] = 1;
  cache.give(small);
}
#endif

TEST(MemoryCache, ManyThreadsAtOnce) {
  MemoryCache cache(1 << 20, 1 << 18, 5ms);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 2000; ++i) {
        const size_t size = size_t(1000 + (i * 37 + t * 101) % 5000);
        MemoryCache::Span s = cache.take(size);
        s.bytes[0] = static_cast<uint8_t>(i);
        s.bytes[size - 1] = static_cast<uint8_t>(t);
        cache.give(s);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_LE(cache.kept_bytes(), size_t{1} << 20);
}

}  // namespace
