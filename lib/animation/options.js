'use strict';
// Argument checks shared by every function of gifsmith/animation. Options are checked once,
// at the entry; each failure is an Error with code 'InvalidArg' whose message names the
// argument, what was expected and what came.

const { types } = require('node:util');
const { constants } = require('node:buffer');

// The most pixels a screen may have for its frames to be returned at all: a GIF's own bound,
// and the engine's largest Buffer at 4 bytes a pixel (2^30 pixels where that is 4 GiB). A
// maxPixels above it could never be honoured.
const MAX_PIXELS = Math.min(65535 * 65535, Math.floor(constants.MAX_LENGTH / 4));

// The engine's own accessors of typed arrays and DataViews, which neither a prototype swapped
// nor a getter overridden can change.
const TypedArray = Object.getPrototypeOf(Uint8Array);
const getter = (proto, key) => Object.getOwnPropertyDescriptor(proto, key).get;
const arrayName = getter(TypedArray.prototype, Symbol.toStringTag);
const arrayBuffer = getter(TypedArray.prototype, 'buffer');
const arrayOffset = getter(TypedArray.prototype, 'byteOffset');
const arrayBytes = getter(TypedArray.prototype, 'byteLength');
const viewBytes = getter(DataView.prototype, 'byteLength');

// How a value shows in a message: its type, and its value or size where that helps.
function describe(value) {
  if (value === null) return 'null';
  if (value === undefined) return 'undefined';
  if (typeof value === 'number' || typeof value === 'boolean') return `${typeof value} ${value}`;
  if (typeof value === 'string') return `a string of length ${value.length}`;
  if (typeof value === 'bigint') return `bigint ${value}`;
  if (types.isProxy(value)) return 'a Proxy';
  if (Array.isArray(value)) return `an Array of length ${value.length}`;
  if (types.isTypedArray(value)) {
    // Buffer for a Buffer; the engine's kind when the prototype is not the kind's own.
    const kind = arrayName.call(value);
    const name = value instanceof globalThis[kind] ? value.constructor.name : kind;
    return `a ${name} of ${arrayBytes.call(value)} bytes`;
  }
  if (types.isDataView(value)) return `a DataView of ${viewBytes.call(value)} bytes`;
  if (typeof value === 'function') return 'a function';
  if (value instanceof TypedArray || value instanceof DataView) {
    return `an object inheriting from ${value.constructor.name}.prototype, not one`;
  }
  const name = value.constructor && value.constructor.name;
  return name && name !== 'Object' ? `a ${name}` : 'an object';
}

// An Error of class `Type` (TypeError, RangeError, ...) with code 'InvalidArg'.
function invalid(Type, message) {
  return Object.assign(new Type(message), { code: 'InvalidArg' });
}

const abBytes = getter(ArrayBuffer.prototype, 'byteLength');
const sabBytes = typeof SharedArrayBuffer === 'function'
  ? getter(SharedArrayBuffer.prototype, 'byteLength') : undefined;

const BYTE_KINDS = 'a Buffer, Uint8Array, Uint8ClampedArray, ArrayBuffer or SharedArrayBuffer';

// Bytes as a Uint8Array over the same memory, without a copy: a Buffer, Uint8Array or
// Uint8ClampedArray (over an ArrayBuffer or a SharedArrayBuffer), or a whole ArrayBuffer or
// SharedArrayBuffer, each known by what the engine made, not by its prototype (which a Proxy
// or Object.setPrototypeOf can fake). Anything but a plain Buffer or Uint8Array is viewed
// afresh through the engine's accessors, so that its byteLength is the one the addon sees;
// a buffer is viewed at its length now, so a resizable one that grows later is not followed.
function bytes(value, name) {
  if (types.isUint8Array(value) || types.isUint8ClampedArray(value)) {
    const proto = Object.getPrototypeOf(value);
    if (proto === Buffer.prototype || proto === Uint8Array.prototype) return value;
    const length = arrayBytes.call(value);
    if (length === 0) return new Uint8Array(0);
    return new Uint8Array(arrayBuffer.call(value), arrayOffset.call(value), length);
  }
  const length = types.isArrayBuffer(value) ? abBytes.call(value)
    : types.isSharedArrayBuffer(value) && sabBytes ? sabBytes.call(value) : undefined;
  if (length !== undefined) return length === 0 ? new Uint8Array(0) : new Uint8Array(value, 0, length);
  throw invalid(TypeError, `${name} must be ${BYTE_KINDS}; got ${describe(value)}`);
}

// The byte length of a view that bytes() returned, as the engine (and so the addon) sees it: a
// byteLength property of the object's own may say anything.
const size = (view) => arrayBytes.call(view);

// `value` (from bytes()) must hold exactly `expected` bytes; `what` says why ("a 4 x 4 RGBA
// frame").
function byteLength(value, name, expected, what) {
  if (size(value) !== expected) {
    throw invalid(RangeError, `${name} holds ${size(value)} bytes; ${what} needs ${expected}`);
  }
  return value;
}

// The options object: undefined gives {}.
function options(value, name = 'options') {
  if (value === undefined) return {};
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw invalid(TypeError, `${name} must be an object; got ${describe(value)}`);
  }
  return value;
}

// An integer from min to max; `fallback` when undefined.
function integer(value, name, min, max, fallback) {
  if (value === undefined && fallback !== undefined) return fallback;
  if (!Number.isInteger(value) || value < min || value > max) {
    throw invalid(typeof value === 'number' ? RangeError : TypeError,
      `${name} must be an integer from ${min} to ${max}; got ${describe(value)}`);
  }
  return value;
}

// A finite number from min to max; `fallback` when undefined.
function number(value, name, min, max, fallback) {
  if (value === undefined && fallback !== undefined) return fallback;
  if (typeof value !== 'number' || !(value >= min && value <= max)) {
    throw invalid(typeof value === 'number' ? RangeError : TypeError,
      `${name} must be a number from ${min} to ${max}; got ${describe(value)}`);
  }
  return value;
}

// A delay: a finite number of milliseconds, 0 or more; `fallback` when undefined.
function milliseconds(value, name, fallback) {
  if (value === undefined && fallback !== undefined) return fallback;
  if (typeof value !== 'number' || !(value >= 0 && value <= Number.MAX_VALUE)) {
    throw invalid(typeof value === 'number' ? RangeError : TypeError,
      `${name} must be a finite number of milliseconds, 0 or more; got ${describe(value)}`);
  }
  return value;
}

// A boolean; `fallback` when undefined.
function boolean(value, name, fallback) {
  if (value === undefined && fallback !== undefined) return fallback;
  if (typeof value !== 'boolean') throw invalid(TypeError, `${name} must be a boolean; got ${describe(value)}`);
  return value;
}

// The quantiser's settings, as quantize and the animation writer take them: colors 2..256
// (default 256), effort 1..10 (default 4), dither 0..1 (default 0).
const DEFAULT_EFFORT = 4;
function quantizer(o) {
  return {
    colors: integer(o.colors, 'options.colors', 2, 256, 256),
    effort: integer(o.effort, 'options.effort', 1, 10, DEFAULT_EFFORT),
    dither: number(o.dither, 'options.dither', 0, 1, 0),
  };
}

const FITS = ['fill', 'inside', 'cover'];
const KERNELS = ['lanczos3', 'mitchell', 'box', 'nearest'];

// One of `list` (a string), its index; `fallback` when undefined.
function choice(value, name, list, fallback) {
  if (value === undefined) return list.indexOf(fallback);
  const k = typeof value === 'string' ? list.indexOf(value) : -1;
  if (k < 0) {
    const names = list.map((s) => `'${s}'`);
    throw invalid(TypeError, `${name} must be ${names.slice(0, -1).join(', ')} or ${names[names.length - 1]}; got ${typeof value === 'string' ? `'${value}'` : describe(value)}`);
  }
  return k;
}

// A resize's { width?, height?, fit?, kernel? } (transform's options.resize, resizeSync's
// options) as [width, height, fit, kernel], 0 for a side not given.
function resizeOptions(r, name) {
  const o = options(r, name);
  const width = o.width === undefined ? 0 : integer(o.width, `${name}.width`, 1, 65535);
  const height = o.height === undefined ? 0 : integer(o.height, `${name}.height`, 1, 65535);
  if (width === 0 && height === 0) {
    throw invalid(TypeError, `${name} needs a width, a height or both; got neither`);
  }
  return [width, height, choice(o.fit, `${name}.fit`, FITS, 'cover'), choice(o.kernel, `${name}.kernel`, KERNELS, 'lanczos3')];
}

module.exports = { MAX_PIXELS, describe, invalid, bytes, size, byteLength, options, integer, number, milliseconds, boolean, quantizer, resizeOptions };
