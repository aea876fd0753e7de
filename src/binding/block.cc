// binding/block.cc: the per-environment WeakMap of records and the blocks it holds.
#include "binding/block.h"

#include <cstring>

#include "binding/guard.h"

namespace binding {

// Makes one WeakMap per environment and keeps strong references to it and to the get and set
// functions of its prototype. new_block and find_block turn those references back into values and
// call the functions with the map as receiver, keyed by the JavaScript object. Each entry is a
// Buffer holding the class tag, then the record at kBlockHeader. create_block_store must have
// succeeded first, since both fail with a generic failure while the map reference is null.
napi_status create_block_store(napi_env env, BlockStore& store) {
  napi_value global, ctor, map, proto, get, set;
  napi_status s = napi_get_global(env, &global);
  if (s == napi_ok) s = napi_get_named_property(env, global, "WeakMap", &ctor);
  if (s == napi_ok) s = napi_new_instance(env, ctor, 0, nullptr, &map);
  if (s == napi_ok) s = napi_get_named_property(env, ctor, "prototype", &proto);
  if (s == napi_ok) s = napi_get_named_property(env, proto, "get", &get);
  if (s == napi_ok) s = napi_get_named_property(env, proto, "set", &set);
  if (s == napi_ok) s = napi_create_reference(env, map, 1, &store.map);
  if (s == napi_ok) s = napi_create_reference(env, get, 1, &store.get);
  if (s == napi_ok) s = napi_create_reference(env, set, 1, &store.set);
  return s;
}

namespace detail {

namespace {
// The store's map and one of its functions as values of the current scope.
napi_status store_values(napi_env env, napi_ref BlockStore::*fn_ref, napi_value* map,
                         napi_value* fn) {
  const BlockStore* store = block_store(env);
  if (!store || !store->map) return napi_generic_failure;
  napi_status s = napi_get_reference_value(env, store->map, map);
  if (s == napi_ok) s = napi_get_reference_value(env, store->*fn_ref, fn);
  return s;
}
}  // namespace

napi_status new_block(napi_env env, napi_value object, const napi_type_tag& tag, size_t size,
                      void** record) {
  napi_value map, set, block, ignored;
  napi_status s = store_values(env, &BlockStore::set, &map, &set);
  if (s != napi_ok) return s;
  void* data = nullptr;
  // Must come before the Buffer is requested. It throws std::bad_alloc when a trial allocation
  // fails, so this function can leave by exception as well as by status.
  check_engine_allocation(kBlockHeader + size);
  s = napi_create_buffer(env, kBlockHeader + size, &data, &block);
  if (s != napi_ok) return s;
  // The tag is two 64-bit words and fills the 16 header bytes exactly; a 100-byte record therefore
  // needs a 116-byte Buffer.
  std::memcpy(data, &tag, sizeof tag);
  napi_value args[2] = {object, block};
  // Until this succeeds only the local handle keeps the Buffer alive; afterwards the map entry
  // does.
  s = napi_call_function(env, map, set, 2, args, &ignored);
  if (s != napi_ok) return s;
  *record = static_cast<uint8_t*>(data) + kBlockHeader;
  return napi_ok;
}

napi_status find_block(napi_env env, napi_value object, const napi_type_tag& tag, void** record) {
  napi_value map, get, block;
  napi_status s = store_values(env, &BlockStore::get, &map, &get);
  if (s != napi_ok) return s;
  s = napi_call_function(env, map, get, 1, &object, &block);
  if (s != napi_ok) return s;
  bool is_buffer = false;
  s = napi_is_buffer(env, block, &is_buffer);
  if (s != napi_ok) return s;
  if (!is_buffer) return napi_invalid_arg;  // undefined: no record of this addon
  void* data = nullptr;
  size_t length = 0;
  s = napi_get_buffer_info(env, block, &data, &length);
  if (s != napi_ok) return s;
  // The length is tested first, so memcmp cannot read beyond a short Buffer.
  if (length < kBlockHeader || std::memcmp(data, &tag, sizeof tag) != 0) return napi_invalid_arg;
  *record = static_cast<uint8_t*>(data) + kBlockHeader;
  return napi_ok;
}

}  // namespace detail
}  // namespace binding
