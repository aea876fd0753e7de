'use strict';
// Reading: every frame as it appears on screen, all at once (decodeSync, decode) or one at a
// time (readFrames, as an iterable and an async iterable).
const native = require('../native').load('gifsmith_animation');
const check = require('./options');

const DEFAULT_MAX_PIXELS = 268402689; // 16383 x 16383
const DEFAULT_MEMORY_LIMIT = 2 ** 30;

// The arguments every reading function takes, checked: bytes and (maxPixels, memoryLimit,
// partial) as the native functions take them.
function prepare(gif, options) {
  const file = check.bytes(gif, 'gif');
  const o = check.options(options);
  return [
    file,
    check.integer(o.maxPixels, 'options.maxPixels', 1, check.MAX_PIXELS, DEFAULT_MAX_PIXELS),
    check.integer(o.memoryLimit, 'options.memoryLimit', 1, Number.MAX_SAFE_INTEGER, DEFAULT_MEMORY_LIMIT),
    check.boolean(o.partial, 'options.partial', false),
  ];
}

function decodeSync(gif, options) {
  return native.decodeSync(...prepare(gif, options));
}

// The input is copied before this returns: the caller may reuse its buffer at once.
async function decode(gif, options) {
  const args = prepare(gif, options);
  return native.decodeAsync(...args);
}

// The frames of one file, read on demand. Each frame is a new object whose data is its own;
// the reader holds only the canvas (and one saved copy) between frames. Iterating ends the
// reader, and so does leaving a loop early. With options.partial a failure ends the
// iteration quietly and is kept as `error`.
class Frames {
  #handle;
  #partial;
  #reading = false;

  constructor(handle, partial) {
    this.#handle = handle;
    this.#partial = partial;
    this.width = handle.width;
    this.height = handle.height;
    this.loop = handle.loop;
    this.error = undefined;
  }

  // One loop at a time: a second one, started while the first runs, is refused without
  // touching the reader, so the first goes on to the end.
  #begin() {
    if (this.#reading) {
      throw check.invalid(Error, 'readFrames: these frames are already being read by another loop; read them in one loop at a time');
    }
    this.#reading = true;
  }

  // However a loop ends: the reader goes, and another loop may begin (and finds no frames).
  #end() {
    this.#reading = false;
    native.readerClose(this.#handle);
  }

  #failed(e) {
    if (!this.#partial) throw e;
    this.error = e;
  }

  *[Symbol.iterator]() {
    this.#begin();
    try {
      for (let frame; (frame = native.readerNext(this.#handle)) !== null;) yield frame;
    } catch (e) {
      this.#failed(e);
    } finally {
      this.#end();
    }
  }

  async *[Symbol.asyncIterator]() {
    this.#begin();
    try {
      for (let frame; (frame = await native.readerNextAsync(this.#handle)) !== null;) yield frame;
    } catch (e) {
      this.#failed(e);
    } finally {
      this.#end();
    }
  }
}

function readFrames(gif, options) {
  const args = prepare(gif, options);
  return new Frames(native.readerOpen(...args), args[3]);
}

module.exports = { decode, decodeSync, readFrames };
// For the other modules of lib/animation; not enumerable, so the entry leaves it out.
Object.defineProperty(module.exports, 'prepareRead', { value: prepare });
