// binding/accessors.h: the callbacks every class builds its field getters and setters from:
// the receiver check, the conversion and the store in the one order all of them use, and
// ready-made callbacks for plain data members.
#pragma once

#include <node_api.h>

#include <cstdint>

#include "binding/call.h"
#include "binding/values.h"

namespace binding {

// A getter: receiver check, then the value read(env, record) gives.
template <class Record, class Read>
napi_value get_with(napi_env env, napi_callback_info info, Read&& read) {
  CallWith<0> c(env, info);
  auto self = c.receiver<Record>();
  if (!self.ok()) return c.fail(self.error());
  return c.finish(read(env, *self.value()));
}

// Receiver check, convert(call), then store(record, value), only once the conversion
// succeeded, so a failure keeps the old value.
template <class Record, class Convert, class Store>
napi_value convert_and_store(Call& c, Convert&& convert, Store&& store) {
  auto self = c.receiver<Record>();
  if (!self.ok()) return c.fail(self.error());
  auto value = convert(c);
  if (!value.ok()) return c.fail(value.error());
  store(*self.value(), value.value());
  return c.finish(ok());
}

// An accessor's setter: one argument required, then convert_and_store.
template <class Record, class Convert, class Store>
napi_value set_with(napi_env env, napi_callback_info info, Convert&& convert, Store&& store) {
  CallWith<1> c(env, info);
  auto arity = c.setter_arity();
  if (!arity.ok()) return c.fail(arity.error());
  return convert_and_store<Record>(c, convert, store);
}

// A setter method (`setX(value)`): convert_and_store, where a missing argument converts as
// undefined.
template <class Record, class Convert, class Store>
napi_value store_with(napi_env env, napi_callback_info info, Convert&& convert, Store&& store) {
  CallWith<1> c(env, info);
  return convert_and_store<Record>(c, convert, store);
}

// Getter and setter callbacks of a data member (kField: a pointer to a member of Record or
// of one of its bases), numbers as unsigned 16-bit, flags as booleans.
template <class Record, auto kField>
napi_value u16_getter(napi_env env, napi_callback_info info) {
  return get_with<Record>(env, info, [](napi_env e, Record& r) { return u32_value(e, r.*kField); });
}
template <class Record, auto kField>
napi_value u16_setter(napi_env env, napi_callback_info info) {
  return set_with<Record>(
      env, info, [](Call& c) { return c.u16(0); }, [](Record& r, uint16_t v) { r.*kField = v; });
}
template <class Record, auto kField>
napi_value bool_getter(napi_env env, napi_callback_info info) {
  return get_with<Record>(env, info,
                          [](napi_env e, Record& r) { return bool_value(e, r.*kField); });
}
template <class Record, auto kField>
napi_value bool_setter(napi_env env, napi_callback_info info) {
  return set_with<Record>(
      env, info, [](Call& c) { return c.boolean(0); }, [](Record& r, bool v) { r.*kField = v; });
}

}  // namespace binding
