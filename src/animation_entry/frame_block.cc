// animation_entry/frame_block.cc: the shared Buffers.
#include "animation_entry/frame_block.h"

#include "binding/memory_cache.h"
#include "binding/values.h"

namespace animation {

// The span's capacity is kept beside its address because the destructor must hand the same pair
// back to the cache.
FrameBlock::FrameBlock(size_t size) {
  const binding::MemoryCache::Span s = binding::MemoryCache::frames().take(size);
  bytes_ = s.bytes;
  capacity_ = s.capacity;
}

FrameBlock::~FrameBlock() { binding::MemoryCache::frames().give({bytes_, capacity_}); }

void FrameBlock::release_share(napi_env, void*, void* hint) {
  release(static_cast<FrameBlock*>(hint));
}

// The count starts at 1 for the owner: with three Buffers sharing, the fourth release deletes the
// block, whichever side makes it.
void FrameBlock::release(FrameBlock* block) {
  if (--block->shares_ == 0) delete block;
}

binding::Result<napi_value> FrameBlock::share(napi_env env, FrameBlock* block, size_t offset,
                                              size_t size) {
  napi_value out;
  uint8_t* at = block->bytes_ + offset;
  // Counted before the Buffer exists, so its finaliser always has a share to give up; undone below
  // when no Buffer took it.
  ++block->shares_;
  napi_status s = napi_create_external_buffer(env, size, at, release_share, block, &out);
  if (s == napi_ok) return out;
  --block->shares_;
  // Some runtimes forbid external memory; the copy made for them holds no share.
  if (s == napi_no_external_buffers_allowed) return binding::buffer_copy_value(env, at, size);
  return binding::OpError{s, "Failed to create napi buffer"};
}

}  // namespace animation
