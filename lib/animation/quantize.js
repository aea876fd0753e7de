'use strict';
// Colour quantisation: one RGBA image to at most 256 palette entries and one index a pixel
// (quantizeSync, quantize), and an image mapped onto a palette given (applyPaletteSync,
// applyPalette). Alpha below 128 is transparent (one palette entry of its own), anything
// else opaque with its colour unchanged: a GIF pixel is one or the other.
const native = require('../native').load('gifsmith_animation');
const check = require('./options');

// The image bytes and their row width (0 for no pixels): options.width is needed only for dithering, which
// works in two dimensions; without it the pixels are one row.
function prepareImage(rgba, rowWidth, dither) {
  const data = check.bytes(rgba, 'rgba');
  const bytes = check.size(data);
  if (bytes % 4 !== 0) {
    throw check.invalid(RangeError, `rgba holds ${bytes} bytes; RGBA pixels need a multiple of 4`);
  }
  const pixels = bytes / 4;
  if (rowWidth === undefined) {
    if (dither > 0) {
      throw check.invalid(TypeError, `options.width must be given with options.dither ${dither}: dithering needs rows`);
    }
    return [data, pixels];
  }
  const width = check.integer(rowWidth, 'options.width', 1, 2 ** 32 - 1);
  if (pixels % width !== 0) {
    throw check.invalid(RangeError, `rgba holds ${bytes} bytes; rows of ${width} RGBA pixels need a multiple of ${width * 4}`);
  }
  return [data, width];
}

// Every option is read before the bytes are checked, so that no getter can detach them after.
function prepareQuantize(rgba, options) {
  const o = check.options(options);
  const { colors, effort, dither } = check.quantizer(o);
  const [data, width] = prepareImage(rgba, o.width, dither);
  return [data, new Float64Array([width, colors, effort, dither])];
}

function preparePalette(rgba, palette, options) {
  const given = check.options(options);
  const o = { transparent: given.transparent, dither: given.dither, stable: given.stable, width: given.width };
  const table = check.bytes(palette, 'palette');
  const tableBytes = check.size(table);
  if (tableBytes % 3 !== 0 || tableBytes < 3 || tableBytes > 768) {
    throw check.invalid(RangeError, `palette holds ${tableBytes} bytes; RGB triplets of 1 to 256 colours need a multiple of 3 from 3 to 768`);
  }
  const entries = tableBytes / 3;
  const transparent = o.transparent === undefined
    ? -1 : check.integer(o.transparent, 'options.transparent', 0, entries - 1);
  if (transparent >= 0 && entries === 1) {
    throw check.invalid(RangeError, `options.transparent ${transparent} leaves no entry of a 1-colour palette for opaque pixels; give 2 colours or more`);
  }
  const dither = check.number(o.dither, 'options.dither', 0, 1, 0);
  const stable = check.boolean(o.stable, 'options.stable', false);
  const [data, width] = prepareImage(rgba, o.width, dither);
  return [data, table, new Float64Array([width, transparent, dither, stable ? 1 : 0])];
}

function quantizeSync(rgba, options) {
  return native.quantizeSync(...prepareQuantize(rgba, options));
}

// The pixels are copied before this returns: the caller may reuse its buffer at once.
async function quantize(rgba, options) {
  const args = prepareQuantize(rgba, options);
  return native.quantizeAsync(...args);
}

function applyPaletteSync(rgba, palette, options) {
  return native.applyPaletteSync(...preparePalette(rgba, palette, options));
}

async function applyPalette(rgba, palette, options) {
  const args = preparePalette(rgba, palette, options);
  return native.applyPaletteAsync(...args);
}

module.exports = { quantize, quantizeSync, applyPalette, applyPaletteSync };
