'use strict';
// Editing: an animation in, the edited animation out, in one pass (transformSync, transform),
// and RGBA images resized with the same filters (resizeSync, resize).
const native = require('../native').load('gifsmith_animation');
const check = require('./options');
const { prepareRead } = require('./decode');
const { prepareOptions } = require('./encode');

const FITS = ['fill', 'inside', 'cover'];
const KERNELS = ['lanczos3', 'mitchell', 'box', 'nearest'];
const U32 = 2 ** 32 - 1;

// One of `list` (a string), its index; `fallback` when undefined.
function choice(value, name, list, fallback) {
  if (value === undefined) return list.indexOf(fallback);
  const k = typeof value === 'string' ? list.indexOf(value) : -1;
  if (k < 0) {
    const names = list.map((s) => `'${s}'`);
    throw check.invalid(TypeError, `${name} must be ${names.slice(0, -1).join(', ')} or ${names[names.length - 1]}; got ${typeof value === 'string' ? `'${value}'` : check.describe(value)}`);
  }
  return k;
}

// { width?, height?, fit?, kernel? } as [width, height, fit, kernel], 0 for a side not given.
function resizeOptions(r, name) {
  const o = check.options(r, name);
  const width = o.width === undefined ? 0 : check.integer(o.width, `${name}.width`, 1, 65535);
  const height = o.height === undefined ? 0 : check.integer(o.height, `${name}.height`, 1, 65535);
  if (width === 0 && height === 0) {
    throw check.invalid(TypeError, `${name} needs a width, a height or both; got neither`);
  }
  return [width, height, choice(o.fit, `${name}.fit`, FITS, 'cover'), choice(o.kernel, `${name}.kernel`, KERNELS, 'lanczos3')];
}

// The edit as the native functions take it (see transform_functions.cc).
function editValues(o) {
  const edit = new Float64Array(16);
  const f = check.options(o.frames, 'options.frames');
  edit[0] = check.integer(f.start, 'options.frames.start', 0, U32, 0);
  edit[1] = f.end === undefined ? -1 : check.integer(f.end, 'options.frames.end', 0, U32);
  edit[2] = check.integer(f.step, 'options.frames.step', 1, U32, 1);
  if (edit[1] !== -1 && edit[1] <= edit[0]) {
    throw check.invalid(RangeError, `options.frames selects no frame: end ${edit[1]} is not after start ${edit[0]}`);
  }
  if (o.crop !== undefined) {
    const c = check.options(o.crop, 'options.crop');
    edit[3] = 1;
    edit[4] = check.integer(c.left, 'options.crop.left', 0, 65535, 0);
    edit[5] = check.integer(c.top, 'options.crop.top', 0, 65535, 0);
    edit[6] = check.integer(c.width, 'options.crop.width', 1, 65535);
    edit[7] = check.integer(c.height, 'options.crop.height', 1, 65535);
  }
  if (o.resize !== undefined) {
    edit[8] = 1;
    edit.set(resizeOptions(o.resize, 'options.resize'), 9);
  }
  if (o.speed !== undefined && o.delay !== undefined) {
    throw check.invalid(TypeError, 'options.speed and options.delay both set; give one: a factor for every delay, or one delay for all');
  }
  edit[13] = o.speed === undefined ? 1 : check.number(o.speed, 'options.speed', Number.MIN_VALUE, 1e6);
  edit[14] = o.delay === undefined ? -1 : check.milliseconds(o.delay, 'options.delay');
  edit[15] = o.loop === undefined ? -1 : check.integer(o.loop, 'options.loop', 0, 65536);
  return edit;
}

// Options read once each, in the order they apply, then the encoding options through the
// writer's own checks (the screen size is the edit's, so any valid one stands in).
function prepare(gif, options) {
  const o = check.options(options);
  const edit = editValues(o);
  // A resize makes new colours in every frame; one table for them all (made from the first
  // frames, up to 16 MiB of them: for a thumbnail, usually all) keeps the palette from
  // changing between frames, unless options.palette asks otherwise.
  const palette = o.palette === undefined && o.resize !== undefined ? 'global' : o.palette;
  const { settings } = prepareOptions({ ...o, palette, width: 1, height: 1, loop: undefined, delay: undefined });
  const read = prepareRead(gif, { maxPixels: o.maxPixels, memoryLimit: o.memoryLimit });
  return [...read, settings, edit];
}

function transformSync(gif, options) {
  return native.transformSync(...prepare(gif, options));
}

// The input is copied before this returns: the caller may reuse its buffer at once.
async function transform(gif, options) {
  const args = prepare(gif, options);
  return native.transformAsync(...args);
}

function prepareResize(rgba, width, height, options) {
  const w = check.integer(width, 'width', 1, 65535);
  const h = check.integer(height, 'height', 1, 65535);
  const data = check.byteLength(check.bytes(rgba, 'rgba'), 'rgba', w * h * 4, `a ${w} x ${h} RGBA image`);
  return [data, new Float64Array([w, h, ...resizeOptions(options, 'options')])];
}

function resizeSync(rgba, width, height, options) {
  return native.resizeSync(...prepareResize(rgba, width, height, options));
}

// The pixels are copied before this returns.
async function resize(rgba, width, height, options) {
  const args = prepareResize(rgba, width, height, options);
  return native.resizeAsync(...args);
}

module.exports = { transform, transformSync, resize, resizeSync };
