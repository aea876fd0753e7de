'use strict';
// Editing: an animation in, the edited animation out, in one pass (transformSync, transform).
const native = require('../native').load('gifsmith_animation');
const check = require('./options');
const { prepareRead } = require('./decode');
const { prepareOptions } = require('./encode');

const U32 = 2 ** 32 - 1;
// The inter-frame tolerance a resize writes with unless options.interframeError says otherwise.
const RESIZE_INTERFRAME_ERROR = 2;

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
    edit.set(check.resizeOptions(o.resize, 'options.resize'), 9);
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
  // And it moves colours by a level or two wherever the source moves under the filter (a pan,
  // a fade): a tolerance of RESIZE_INTERFRAME_ERROR, judged against what is on screen so that
  // it never adds up, keeps such pixels as shown rather than writing them again.
  const interframeError = o.interframeError === undefined && o.resize !== undefined ? RESIZE_INTERFRAME_ERROR : o.interframeError;
  const { settings } = prepareOptions({ ...o, palette, interframeError, width: 1, height: 1, loop: undefined, delay: undefined });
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

module.exports = { transform, transformSync };
