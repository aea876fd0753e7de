'use strict';
// Shared test helpers: the addon and an assertion on thrown { code, message }.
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

module.exports = { gifsmith, throwsWith };
