'use strict';
// The NeuQuant class: colour-map shapes, lookup bounds, indexOf/mapPixel agreement,
// trailing bytes, argument checks and the receiver check.
const test = require('node:test');
const assert = require('node:assert/strict');
const { gifsmith, throwsWith } = require('./helpers');

const { NeuQuant, Frame } = gifsmith;

// Gradients with a little deterministic noise; alpha opaque or a ramp.
function gradient(w, h, alphaRamp = false) {
  const px = Buffer.alloc(w * h * 4);
  let s = 7;
  for (let y = 0, o = 0; y < h; y++) {
    for (let x = 0; x < w; x++, o += 4) {
      s = (s * 1103515245 + 12345) >>> 0;
      const n = (s >>> 28) - 8;
      px[o] = Math.max(0, Math.min(255, ((x * 255) / (w - 1)) + n));
      px[o + 1] = Math.max(0, Math.min(255, ((y * 255) / (h - 1)) - n));
      px[o + 2] = (x + y) & 255;
      px[o + 3] = alphaRamp ? (x * 7 + y * 3) & 255 : 255;
    }
  }
  return px;
}

function withoutEveryFourth(rgba) {
  return Buffer.from(rgba.filter((_, i) => i % 4 !== 3));
}

const image = gradient(48, 40, true);

test('colour maps: exact lengths, RGB is RGBA without alpha, new Buffers each call', () => {
  for (const colors of [1, 2, 9, 16, 255, 256, 257, 4096]) {
    const q = new NeuQuant(1, colors, image);
    const rgba = q.colorMapRgba();
    const rgb = q.colorMapRgb();
    assert.ok(Buffer.isBuffer(rgba) && Buffer.isBuffer(rgb));
    assert.equal(rgba.length, 4 * colors, `rgba, ${colors} colours`);
    assert.equal(rgb.length, 3 * colors, `rgb, ${colors} colours`);
    assert.deepEqual(rgb, withoutEveryFourth(rgba), `${colors} colours`);
    rgba.fill(1);
    rgb.fill(1);
    assert.notDeepEqual(q.colorMapRgba(), rgba, 'a returned Buffer is a copy');
    assert.deepEqual(q.colorMapRgb(), withoutEveryFourth(q.colorMapRgba()));
  }
});

test('lookup: entries below colors, null from colors on', () => {
  const colors = 37;
  const q = new NeuQuant(3, colors, image);
  const map = q.colorMapRgba();
  const cases = [
    // [index, expected: entry number or null]
    [0, 0],
    [1.9, 1], // read as u32: truncated
    [colors - 1, colors - 1],
    [colors, null],
    [colors + 1, null],
    [4096, null],
    [2 ** 32 - 1, null],
    [-1, null], // read as u32: wraps to 2^32 - 1
  ];
  for (const [index, entry] of cases) {
    const got = q.lookup(index);
    if (entry === null) assert.equal(got, null, `lookup(${index})`);
    else assert.deepEqual(got, map.subarray(entry * 4, entry * 4 + 4), `lookup(${index})`);
  }
  const first = q.lookup(0);
  first.fill(0xee);
  assert.deepEqual(q.lookup(0), map.subarray(0, 4), 'lookup returns a copy');
});

test('indexOf is below colors, and lookup(indexOf(p)) is what mapPixel writes', () => {
  const probes = gradient(23, 19); // other colours than the training image
  for (const [factor, colors] of [[1, 256], [10, 16], [30, 1], [2, 1000]]) {
    const q = new NeuQuant(factor, colors, image);
    for (let o = 0; o < probes.length; o += 4) {
      const pixel = new Uint8Array(probes.subarray(o, o + 4));
      const index = q.indexOf(pixel);
      assert.ok(Number.isInteger(index) && index >= 0 && index < colors, `index ${index}`);
      const entry = q.lookup(index);
      assert.notEqual(entry, null);
      assert.equal(q.mapPixel(pixel), undefined);
      assert.deepEqual(Buffer.from(pixel), entry);
    }
  }
});

test('mapPixel writes exactly the four bytes of the view it is given', () => {
  const q = new NeuQuant(1, 8, image);
  const backing = new Uint8Array(12).fill(0x77);
  const view = new Uint8Array(backing.buffer, 4, 4);
  view.set([250, 10, 10, 255]);
  q.mapPixel(view);
  assert.deepEqual(Buffer.from(backing.subarray(0, 4)), Buffer.alloc(4, 0x77));
  assert.deepEqual(Buffer.from(backing.subarray(8)), Buffer.alloc(4, 0x77));
  assert.deepEqual(Buffer.from(view), q.lookup(q.indexOf(new Uint8Array([250, 10, 10, 255]))));
});

test('trailing bytes of pixels are not read', () => {
  const want = new NeuQuant(1, 64, image).colorMapRgba();
  for (const extra of [[1], [1, 2], [250, 251, 252]]) {
    const longer = Buffer.concat([image, Buffer.from(extra)]);
    assert.deepEqual(new NeuQuant(1, 64, longer).colorMapRgba(), want, `${extra.length} extra`);
  }
});

// Decision: a buffer without one whole pixel trains nothing and still gives `colors`
// entries, the untrained grey ramp (entry i has every channel i * 256 / colors).
test('pixels without a whole pixel give the untrained ramp', () => {
  const ramp = Buffer.alloc(16 * 4);
  for (let i = 0; i < 16; i++) ramp.fill(i * 16, i * 4, i * 4 + 4);
  for (const bytes of [[], [9], [9, 9, 9]]) {
    const q = new NeuQuant(1, 16, new Uint8Array(bytes));
    assert.deepEqual(q.colorMapRgba(), ramp, `${bytes.length} bytes`);
    assert.equal(q.indexOf(new Uint8Array([255, 255, 255, 255])), 15);
  }
});

test('the same input gives the same map', () => {
  const a = new NeuQuant(10, 256, image).colorMapRgba();
  assert.deepEqual(new NeuQuant(10, 256, Uint8Array.from(image)).colorMapRgba(), a);
});

test('a one-colour image keeps its colour exactly', () => {
  const px = Buffer.alloc(9 * 4);
  for (let i = 0; i < px.length; i += 4) px.set([12, 200, 7, 128], i);
  for (const colors of [1, 16, 256]) {
    const q = new NeuQuant(30, colors, px);
    assert.deepEqual(q.lookup(q.indexOf(new Uint8Array([12, 200, 7, 128]))), Buffer.from([12, 200, 7, 128]));
  }
});

test('constructor: argument checks and conversions, first failure wins', () => {
  const px = Buffer.alloc(8);
  const cases = [
    // [arguments, code, message]
    [[0, 16, px], 'InvalidArg', 'sampleFactor must be at least 1, got 0'],
    [[-3, 16, px], 'InvalidArg', 'sampleFactor must be at least 1, got -3'],
    [[0.5, 16, px], 'InvalidArg', 'sampleFactor must be at least 1, got 0'],
    [[2 ** 31, 16, px], 'InvalidArg', 'sampleFactor must be at least 1, got -2147483648'],
    [[1, 0, px], 'InvalidArg', 'colors must be between 1 and 4096, got 0'],
    [[1, 4097, px], 'InvalidArg', 'colors must be between 1 and 4096, got 4097'],
    [[1, -1, px], 'InvalidArg', 'colors must be between 1 and 4096, got 4294967295'],
    [[0, 0, px], 'InvalidArg', 'sampleFactor must be at least 1, got 0'],
    [['1', 16, px], 'NumberExpected', 'Failed to convert napi value String into i32'],
    [[1, '16', px], 'NumberExpected', 'Failed to convert napi value String into u32'],
    [[1, 16, [0, 0, 0, 0]], 'InvalidArg', 'Get TypedArray info failed'],
    [[1, 16], 'InvalidArg', 'Get TypedArray info failed'],
    [[1, 16, new Uint16Array(4)], 'InvalidArg', 'Expected a Uint8Array (typed array kind 1), got 4'],
    [[], 'NumberExpected', 'Failed to convert napi value Undefined into i32'],
    // Conversions come first, the range checks after them.
    [[0, 16, 'pixels'], 'InvalidArg', 'Get TypedArray info failed'],
    [['x', 0, px], 'NumberExpected', 'Failed to convert napi value String into i32'],
  ];
  for (const [args, code, message] of cases) {
    throwsWith(() => new NeuQuant(...args), code, message);
  }
  assert.equal(new NeuQuant(1, 4096, px).colorMapRgba().length, 4 * 4096);
  assert.equal(new NeuQuant(2 ** 31 - 1, 1, px).colorMapRgb().length, 3);
});

test('indexOf and mapPixel take exactly 4 bytes and leave other pixels untouched', () => {
  const q = new NeuQuant(1, 16, image);
  const cases = [
    // [pixel, code, message]
    [new Uint8Array(0), 'InvalidArg', 'pixel must hold exactly 4 bytes (R, G, B, A), got 0'],
    [new Uint8Array(3), 'InvalidArg', 'pixel must hold exactly 4 bytes (R, G, B, A), got 3'],
    [new Uint8Array(5), 'InvalidArg', 'pixel must hold exactly 4 bytes (R, G, B, A), got 5'],
    [Buffer.alloc(8), 'InvalidArg', 'pixel must hold exactly 4 bytes (R, G, B, A), got 8'],
    [[1, 2, 3, 4], 'InvalidArg', 'Get TypedArray info failed'],
    [undefined, 'InvalidArg', 'Get TypedArray info failed'],
    [new Uint8ClampedArray(4), 'InvalidArg', 'Expected a Uint8Array (typed array kind 1), got 2'],
  ];
  for (const [pixel, code, message] of cases) {
    const before = pixel && Array.from(pixel);
    throwsWith(() => q.indexOf(pixel), code, message);
    throwsWith(() => q.mapPixel(pixel), code, message);
    if (before) assert.deepEqual(Array.from(pixel), before, 'a refused pixel is not written');
  }
  throwsWith(() => q.lookup('1'), 'NumberExpected', 'Failed to convert napi value String into u32');
  throwsWith(() => q.lookup(), 'NumberExpected', 'Failed to convert napi value Undefined into u32');
});

test('receiver check: every method refuses a this without NeuQuant state', () => {
  const q = new NeuQuant(1, 4, image);
  const frame = Frame.fromRgba(1, 1, Buffer.alloc(4));
  const message = 'Failed to unwrap exclusive reference of `NeuQuant` type from napi value';
  const calls = {
    colorMapRgb: [],
    colorMapRgba: [],
    indexOf: [new Uint8Array(4)],
    lookup: [0],
    mapPixel: [new Uint8Array(4)],
  };
  assert.deepEqual(Object.getOwnPropertyNames(NeuQuant.prototype).filter((n) => n !== 'constructor'),
    Object.keys(calls));
  for (const [name, args] of Object.entries(calls)) {
    const fn = NeuQuant.prototype[name];
    for (const self of [{}, frame, NeuQuant.prototype]) {
      throwsWith(() => fn.apply(self, args), 'InvalidArg', message);
    }
    fn.apply(q, args); // and works on an instance
  }
});
