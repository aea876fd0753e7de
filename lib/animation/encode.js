'use strict';
// Writing: whole frames as they should appear on screen in, a small GIF out, all at once
// (encodeSync, encode) or one frame at a time (AnimationEncoder).
const native = require('../native').load('gifsmith_animation');
const check = require('./options');
const budget = require('./budget');
const { resizeSync } = require('./resize');
const { decode, decodeSync } = require('./decode');

const DEFAULT_DELAY = 100; // ms
const PALETTES = ['auto', 'global', 'local'];
// The largest inter-frame tolerance, a difference per channel (sharp's interFrameMaxError scale).
const MAX_INTERFRAME_ERROR = 32;

// The order of the numbers the native functions take (src/animation_entry/encode_functions.cc,
// kSettings, gives each one's range and field). A new option: one name here, one line there.
const SETTINGS = [
  'width', 'height', 'loop', 'colors', 'optimize', 'palette', 'effort', 'dither', 'interframeError', 'lossy',
];

// The encoder options, checked, as the Float64Array the native functions take (SETTINGS), plus
// the default delay.
function prepareOptions(options) {
  const o = check.options(options);
  const width = check.integer(o.width, 'options.width', 1, 65535);
  const height = check.integer(o.height, 'options.height', 1, 65535);
  const loop = check.integer(o.loop, 'options.loop', 0, 65536, 0);
  const delay = check.milliseconds(o.delay, 'options.delay', DEFAULT_DELAY);
  const optimize = check.boolean(o.optimize, 'options.optimize', true);
  const given = o.palette === undefined || typeof o.palette === 'string' ? undefined : paletteBytes(o.palette, o.colors);
  const palette = o.palette === undefined || given ? 'auto' : o.palette;
  if (!PALETTES.includes(palette)) {
    throw check.invalid(TypeError, `options.palette must be 'auto', 'global' or 'local', or RGB triplets; got ${check.describe(palette)}`);
  }
  const values = {
    width, height, loop, ...check.quantizer(o), optimize: optimize ? 1 : 0, palette: PALETTES.indexOf(palette),
    interframeError: check.integer(o.interframeError, 'options.interframeError', 0, MAX_INTERFRAME_ERROR, 0),
    lossy: check.integer(o.lossy, 'options.lossy', 0, 100, 0),
  };
  const settings = Float64Array.from(SETTINGS, (name) => values[name]);
  return { settings, width, height, delay, palette: given };
}

// A caller's colour table: RGB triplets as bytes or an Array of numbers 0..255, 1 to 256
// colours and no more than options.colors; as a Uint8Array.
function paletteBytes(value, colors) {
  let out;
  if (Array.isArray(value)) {
    out = new Uint8Array(value.length);
    value.forEach((v, i) => {
      if (!Number.isInteger(v) || v < 0 || v > 255) {
        throw check.invalid(TypeError, `options.palette[${i}] must be an integer from 0 to 255; got ${check.describe(v)}`);
      }
      out[i] = v;
    });
  } else {
    try {
      out = new Uint8Array(check.bytes(value, 'options.palette'));
    } catch {
      throw check.invalid(TypeError, `options.palette must be 'auto', 'global' or 'local', or RGB triplets; got ${check.describe(value)}`);
    }
  }
  const most = Math.min(256, Number.isInteger(colors) ? colors : 256);
  if (out.length === 0 || out.length % 3 !== 0 || out.length > most * 3) {
    throw check.invalid(RangeError, `options.palette holds ${out.length} values; RGB triplets of 1 to ${most} colours need a multiple of 3 from 3 to ${most * 3}`);
  }
  return out;
}

// One frame's properties, each read once. `name` is how messages call it. Getters run here,
// before any check, so that none can change (detach, say) bytes already checked.
function readFrame(frame, name) {
  if (frame === null || typeof frame !== 'object' || ArrayBuffer.isView(frame)) {
    throw check.invalid(TypeError, `${name} must be an object { data, delay? }; got ${check.describe(frame)}`);
  }
  return { data: frame.data, delay: frame.delay };
}

// A frame read, checked: its RGBA bytes and its delay in ms.
function checkFrame(frame, name, o) {
  const data = check.bytes(frame.data, `${name}.data`);
  check.byteLength(data, `${name}.data`, o.width * o.height * 4, `a ${o.width} x ${o.height} RGBA frame`);
  const delay = check.milliseconds(frame.delay, `${name}.delay`, o.delay);
  return { data, delay };
}

const prepareFrame = (frame, name, o) => checkFrame(readFrame(frame, name), name, o);

function prepare(frames, options) {
  const o = prepareOptions(options);
  if (!Array.isArray(frames) || frames.length === 0) {
    throw check.invalid(TypeError, `frames must be a non-empty Array of { data, delay? }; got ${check.describe(frames)}`);
  }
  // Sized by the frames checked, not by the length claimed: a sparse Array of 2^32 - 1
  // frames is refused at its first hole, before anything of its size is allocated.
  const count = frames.length;
  const read = [];
  for (let i = 0; i < count; i++) read.push(readFrame(frames[i], `frames[${i}]`));
  const data = [];
  const delays = [];
  for (let i = 0; i < count; i++) {
    const f = checkFrame(read[i], `frames[${i}]`, o);
    data.push(f.data);
    delays.push(f.delay);
  }
  return [o.settings, data, new Float64Array(delays), o.palette];
}

// The frames at `scale` of the screen, for a budget that allows resizing.
function scaled(frames, o, scale) {
  if (scale === 1) return { frames, o };
  const width = Math.max(1, Math.round(o.width * scale));
  const height = Math.max(1, Math.round(o.height * scale));
  const out = frames.map((f) => ({ data: resizeSync(f.data, o.width, o.height, { width, height, fit: 'fill' }).data, delay: f.delay }));
  return { frames: out, o: { ...o, width, height } };
}

// A budget's tries of one round, made together: those of one scale over the same frames, in
// parallel (encodeTriesSync). tries: [options, scale] pairs; returns their Buffers in order.
function encodeTries(frames, tries) {
  const out = new Array(tries.length);
  for (const scale of new Set(tries.map(([, sc]) => sc))) {
    const picked = tries.map((t, i) => i).filter((i) => tries[i][1] === scale);
    const s = scaled(frames, tries[picked[0]][0], scale);
    const args = picked.map((i) => prepare(s.frames, { ...tries[i][0], width: s.o.width, height: s.o.height }));
    const settings = new Float64Array(args.length * args[0][0].length);
    args.forEach((a, k) => settings.set(a[0], k * a[0].length));
    const files = native.encodeTriesSync(settings, args[0][1], args[0][2], args[0][3]);
    picked.forEach((i, k) => { out[i] = files[k]; });
  }
  return out;
}

function encodeSync(frames, options) {
  const args = prepare(frames, options);
  const b = budget.readBudget(check.options(options));
  if (!b) return native.encodeSync(...args);
  const [, data, delays] = args;
  const checked = data.map((d, i) => ({ data: d, delay: delays[i] }));
  return budget.runSync(checked, { ...options }, b, (tries) => encodeTries(checked, tries), (file) => decodeSync(file));
}

// The frames are copied before this returns: the caller may reuse its buffers at once.
async function encode(frames, options) {
  const args = prepare(frames, options);
  const b = budget.readBudget(check.options(options));
  if (!b) return native.encodeAsync(...args);
  // Several tries read the frames, after this returns: they read a copy.
  const [, data, delays] = args;
  const copy = data.map((d, i) => ({ data: Buffer.from(d), delay: delays[i] }));
  return budget.runAsync(copy, { ...options }, b, (o, scale) => {
    const s = scaled(copy, o, scale);
    return native.encodeAsync(...prepare(s.frames, s.o));
  }, (file) => decode(file));
}

// Frames that arrive one at a time. Memory stays bounded whatever their number (the first
// 16 MiB of frames wait for the global table, then a few frames; none with options.palette);
// takeBytes hands out what is complete so far, also while addAsync calls are in flight. Not
// seeing later frames, it makes its table from the first ones (encodeSync plans it over all of
// them): the pieces joined show the frames encodeSync's file shows. addAsync plans frames in
// call order, one at a time, and makes their images in parallel: several addAsync calls in
// flight use several threads.
class AnimationEncoder {
  #handle;
  #options;
  #queue = Promise.resolve();
  #pending = 0;
  #frames = 0;
  #finished = false;

  constructor(options) {
    const o = prepareOptions(options);
    this.#options = o;
    this.#handle = native.encoderOpen(o.settings, o.palette);
    this.width = o.width;
    this.height = o.height;
  }

  #ready(what) {
    if (this.#finished) throw check.invalid(Error, `AnimationEncoder.${what}: the encoder is finished`);
    if (this.#pending > 0) {
      throw check.invalid(Error, `AnimationEncoder.${what}: await every addAsync first`);
    }
  }

  add(frame) {
    this.#ready('add');
    const f = prepareFrame(frame, 'frame', this.#options);
    native.encoderAdd(this.#handle, f.data, new Float64Array([f.delay]));
    this.#frames++;
  }

  // The frame is checked and copied before this returns.
  addAsync(frame) {
    if (this.#finished) {
      return Promise.reject(check.invalid(Error, 'AnimationEncoder.addAsync: the encoder is finished'));
    }
    let f;
    try {
      f = prepareFrame(frame, 'frame', this.#options);
    } catch (e) {
      return Promise.reject(e);
    }
    const data = this.#pending > 0 ? new Uint8Array(f.data) : f.data;
    const delay = new Float64Array([f.delay]);
    this.#pending++;
    this.#frames++;
    const call = () => native.encoderAddAsync(this.#handle, data, delay);
    // A first step that fails at once (its copy out of memory, say) rejects like any other.
    const plan = this.#pending > 1 ? this.#queue.then(call) : new Promise((resolve) => resolve(call()));
    // The plan step gives the Promises of the images it made ready: this call settles once
    // they are made, while the next frame's plan may already run.
    const done = plan.then((images) => Promise.all(images)).then(() => undefined)
      .finally(() => { this.#pending--; });
    this.#queue = plan.catch(() => {});
    return done;
  }

  // Also while addAsync calls are in flight: what is complete so far.
  takeBytes() {
    if (this.#finished) throw check.invalid(Error, 'AnimationEncoder.takeBytes: the encoder is finished');
    return native.encoderTake(this.#handle);
  }

  finish() {
    this.#ready('finish');
    if (this.#frames === 0) {
      throw check.invalid(Error, 'AnimationEncoder.finish: no frame was added; an animation needs at least one');
    }
    this.#finished = true;
    return native.encoderFinish(this.#handle);
  }
}

module.exports = { encode, encodeSync, AnimationEncoder };
// For the other modules of lib/animation; not enumerable, so the entry leaves it out.
Object.defineProperty(module.exports, 'prepareOptions', { value: prepareOptions });
