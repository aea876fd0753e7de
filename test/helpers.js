'use strict';
// Shared test helpers: the addon, an assertion on thrown { code, message } and a seeded
// random generator.
const assert = require('node:assert/strict');

const gifsmith = require('..');

// Asserts that fn throws an Error with exactly this code and message (code undefined = none).
function throwsWith(fn, code, message) {
  let thrown;
  try {
    fn();
  } catch (e) {
    thrown = e;
  }
  assert.ok(thrown instanceof Error, `expected an Error, got ${thrown}`);
  if (message instanceof RegExp) assert.match(thrown.message, message);
  else assert.equal(thrown.message, message);
  assert.equal(thrown.code, code);
  return thrown;
}

// Deterministic pseudo-random 32-bit numbers (xorshift32), so a failure reproduces.
function rng(seed) {
  let s = seed >>> 0 || 1;
  return () => {
    s ^= s << 13;
    s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5;
    s >>>= 0;
    return s;
  };
}

module.exports = { gifsmith, throwsWith, rng };
