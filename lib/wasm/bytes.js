'use strict';
// A stand-in for node:buffer where there is none (browsers, workers, edge runtimes): the few
// members of Buffer that the animation entry and emnapi use, with Node's meanings
// (Buffer.from over an ArrayBuffer is a view of it; over bytes, a copy), and the constants.
class Bytes extends Uint8Array {
  static from(value, offset, length) {
    if (value instanceof ArrayBuffer || (typeof SharedArrayBuffer === 'function' && value instanceof SharedArrayBuffer)) {
      return new Bytes(value, offset || 0, length === undefined ? value.byteLength - (offset || 0) : length);
    }
    const copy = new Bytes(value.length);
    copy.set(value);
    return copy;
  }
  static alloc(size) {
    return new Bytes(size);
  }
  static allocUnsafeSlow(size) {
    return new Bytes(size);
  }
  static isBuffer(value) {
    return value instanceof Bytes;
  }
}

// The engine's largest typed array (V8 on 64-bit systems), as Node reports it.
const constants = { MAX_LENGTH: 2 ** 32 };

module.exports = { Bytes, Buffer: Bytes, constants };
