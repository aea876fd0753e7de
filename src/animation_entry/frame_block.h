// animation_entry/frame_block.h: memory for every frame of one decode, in one block, handed to
// JavaScript as Buffers that share it. Freed blocks are kept a while for the next decode:
// fresh pages cost a fault and a zeroing each, which on the pool threads came to as much time
// as the decoding itself. What is kept is bounded (kMaxKept in all, blocks up to kMaxBlock).
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>

#include "binding/result.h"

namespace animation {

class FrameBlock {
 public:
  static constexpr size_t kMaxKept = size_t{256} << 20;
  static constexpr size_t kMaxBlock = size_t{32} << 20;
  static constexpr int kKeepForMs = 2000;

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
