'use strict';
// PNG files: decodePngSync/decodePng give a file's pixels as 8-bit RGBA (every colour type
// and bit depth, interlaced or not), encodePngSync/encodePng write RGBA pixels as a PNG that
// gives them back exactly (a palette image when they hold at most 256 RGBA values).
const native = require('../native').load('gifsmith_animation');
const check = require('./options');

const DEFAULT_MAX_PIXELS = 268402689; // 16383 x 16383, as for GIF
const DEFAULT_EFFORT = 4;

// Every option is read before the bytes are checked, so that no getter can detach them after.
function prepareDecode(png, options) {
  const o = check.options(options);
  const maxPixels = check.integer(o.maxPixels, 'options.maxPixels', 1, Number.MAX_SAFE_INTEGER, DEFAULT_MAX_PIXELS);
  return [check.bytes(png, 'png'), maxPixels];
}

function prepareEncode(rgba, options) {
  const given = check.options(options);
  const o = { width: given.width, height: given.height, effort: given.effort };
  const width = check.integer(o.width, 'options.width', 1, 2 ** 31 - 1);
  const height = check.integer(o.height, 'options.height', 1, 2 ** 31 - 1);
  // effort 1-10 as elsewhere; the compressor has 9 steps, 9 and 10 are its most thorough.
  const effort = Math.min(9, check.integer(o.effort, 'options.effort', 1, 10, DEFAULT_EFFORT));
  const data = check.bytes(rgba, 'rgba');
  check.byteLength(data, 'rgba', width * height * 4, `a ${width} x ${height} RGBA image`);
  return [data, width, height, effort];
}

function decodePngSync(png, options) {
  return native.decodePngSync(...prepareDecode(png, options));
}

// The file is copied before this returns: the caller may reuse its buffer at once.
async function decodePng(png, options) {
  const args = prepareDecode(png, options);
  return native.decodePngAsync(...args);
}

function encodePngSync(rgba, options) {
  return native.encodePngSync(...prepareEncode(rgba, options));
}

// The pixels are copied before this returns.
async function encodePng(rgba, options) {
  const args = prepareEncode(rgba, options);
  return native.encodePngAsync(...args);
}

module.exports = { decodePng, decodePngSync, encodePng, encodePngSync };
