// animation_entry/frame_block.h: memory for every frame of one decode, in one block, handed to
// JavaScript as Buffers that share it: the last Buffer's finaliser releases the block. Blocks
// come from, and go back to, the frame memory cache (binding/memory_cache.h), which keeps them
// a while for the next decode.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>

#include "binding/result.h"

namespace animation {

class FrameBlock {
 public:
  // At least `size` bytes, uninitialised; throws std::bad_alloc.
  explicit FrameBlock(size_t size);
  ~FrameBlock();
  FrameBlock(const FrameBlock&) = delete;
  FrameBlock& operator=(const FrameBlock&) = delete;

  uint8_t* bytes() const { return bytes_; }

  // A Buffer over bytes()[offset, offset + size) that holds a share of the block; the block
  // goes when `block` has no shares left: the caller gives up its own with release() once the
  // Buffers are made. Main thread.
  static binding::Result<napi_value> share(napi_env env, FrameBlock* block, size_t offset,
                                           size_t size);
  // Gives up the caller's share (the block goes now if no Buffer holds one).
  static void release(FrameBlock* block);

 private:
  static void release_share(napi_env env, void* data, void* hint);

  uint8_t* bytes_ = nullptr;
  size_t capacity_ = 0;
  size_t shares_ = 1;  // the owner's; Buffers are finalised on the thread that made them
};

}  // namespace animation
