'use strict';
// What the animation entry takes from node:util (`types`), for runtimes without Node's
// modules: each kind is known by the engine's own accessors, which neither a prototype
// swapped nor a getter overridden can fool. A Proxy cannot be told from its target there.
const TypedArray = Object.getPrototypeOf(Uint8Array);
const getter = (proto, key) => Object.getOwnPropertyDescriptor(proto, key).get;
const tag = getter(TypedArray.prototype, Symbol.toStringTag);
const accepts = (get) => (value) => {
  try {
    get.call(value);
    return true;
  } catch {
    return false;
  }
};

const types = {
  isProxy: () => false,
  isTypedArray: (value) => tag.call(value) !== undefined,
  isUint8Array: (value) => tag.call(value) === 'Uint8Array',
  isUint8ClampedArray: (value) => tag.call(value) === 'Uint8ClampedArray',
  isDataView: accepts(getter(DataView.prototype, 'byteLength')),
  isArrayBuffer: accepts(getter(ArrayBuffer.prototype, 'byteLength')),
  isSharedArrayBuffer:
    typeof SharedArrayBuffer === 'function' ? accepts(getter(SharedArrayBuffer.prototype, 'byteLength')) : () => false,
};

module.exports = { types };
