'use strict';
// RGBA images resized with the editor's filters and alpha rule (resizeSync, resize).
const native = require('../native').load('gifsmith_animation');
const { constants } = require('node:buffer');
const check = require('./options');

function prepareResize(rgba, width, height, options) {
  const w = check.integer(width, 'width', 1, 65535);
  const h = check.integer(height, 'height', 1, 65535);
  const data = check.byteLength(check.bytes(rgba, 'rgba'), 'rgba', w * h * 4, `a ${w} x ${h} RGBA image`);
  return [data, new Float64Array([w, h, ...check.resizeOptions(options, 'options'), constants.MAX_LENGTH])];
}

function resizeSync(rgba, width, height, options) {
  return native.resizeSync(...prepareResize(rgba, width, height, options));
}

// The pixels are copied before this returns.
async function resize(rgba, width, height, options) {
  const args = prepareResize(rgba, width, height, options);
  return native.resizeAsync(...args);
}

module.exports = { resize, resizeSync };
