'use strict';
// Argument checks shared by every function of gifsmith/animation. Options are checked once,
// at the entry; each failure is an Error with code 'InvalidArg' whose message names the
// argument, what was expected and what came.

// How a value shows in a message: its type, and its value or size where that helps.
function describe(value) {
  if (value === null) return 'null';
  if (value === undefined) return 'undefined';
  if (typeof value === 'number' || typeof value === 'boolean') return `${typeof value} ${value}`;
  if (typeof value === 'string') return `a string of length ${value.length}`;
  if (typeof value === 'bigint') return `bigint ${value}`;
  if (Array.isArray(value)) return `an Array of length ${value.length}`;
  if (ArrayBuffer.isView(value)) return `a ${value.constructor.name} of ${value.byteLength} bytes`;
  if (typeof value === 'function') return 'a function';
  const name = value.constructor && value.constructor.name;
  return name && name !== 'Object' ? `a ${name}` : 'an object';
}

// An Error of class `Type` (TypeError, RangeError, ...) with code 'InvalidArg'.
function invalid(Type, message) {
  return Object.assign(new Type(message), { code: 'InvalidArg' });
}

// Bytes as a Uint8Array over the same memory, without a copy: a Buffer, Uint8Array or
// Uint8ClampedArray.
function bytes(value, name) {
  if (value instanceof Uint8Array) return value;
  if (value instanceof Uint8ClampedArray) {
    return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  }
  throw invalid(TypeError, `${name} must be a Buffer, Uint8Array or Uint8ClampedArray; got ${describe(value)}`);
}

// `value` must hold exactly `expected` bytes; `what` says why ("a 4 x 4 RGBA frame").
function byteLength(value, name, expected, what) {
  if (value.byteLength !== expected) {
    throw invalid(RangeError, `${name} holds ${value.byteLength} bytes; ${what} needs ${expected}`);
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

module.exports = { describe, invalid, bytes, byteLength, options, integer, number, milliseconds, boolean, quantizer };
