// binding/block.h: records kept in memory the JavaScript engine owns. Each such record lives
// at the start of a Buffer of its own (its block), which the object holds through a WeakMap
// private to the addon, one per environment. A WeakMap entry lives exactly as long as its
// key, so the block is freed by the garbage collector in the same collection as its
// object: no finaliser, which Node-API would only run once the event loop turns, so nothing
// a synchronous loop drops stays allocated. Records kept so are trivially destructible; the
// bytes whose length varies (pixels, a palette, a file) follow them in the block.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>

namespace binding {

// The environment's WeakMap and its get and set functions, as taken at load time.
struct BlockStore {
  napi_ref map = nullptr;
  napi_ref get = nullptr;
  napi_ref set = nullptr;
};

// Made once per environment, at load time.
napi_status create_block_store(napi_env env, BlockStore& store);
// The calling environment's store, or null.
const BlockStore* block_store(napi_env env);

// Where a record starts in its block: after the class's tag, at 16-byte alignment.
inline constexpr size_t kBlockHeader = 16;

namespace detail {
// A new block of kBlockHeader + size bytes for `object` (uninitialised after the tag),
// replacing any it had; *record points just after the tag.
napi_status new_block(napi_env env, napi_value object, const napi_type_tag& tag, size_t size,
                      void** record);
// The record of `object`'s block: napi_invalid_arg when it has none or one of another class
// (what napi_unwrap reports for an object without a native record).
napi_status find_block(napi_env env, napi_value object, const napi_type_tag& tag, void** record);
}  // namespace detail

}  // namespace binding
