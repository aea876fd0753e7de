'use strict';
// gifsmith/animation colour functions: exact palettes and indices for images within the
// colour count, the alpha rule, the same results from the sync and async forms on any number
// of pool threads, inputs copied before the async forms return, and every bad input refused
// the same way by both forms.
const test = require('node:test');
const assert = require('node:assert/strict');
const { quantize, quantizeSync, applyPalette, applyPaletteSync } = require('../animation');
const { throwsWith, rejectsWith, rng } = require('./helpers');

// A noisy two-dimensional gradient: thousands of colours.
function photo(width, height, seed = 1) {
  const next = rng(seed);
  const px = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const o = (y * width + x) * 4;
      px[o] = Math.min(255, (x * 200) / width + (next() % 40));
      px[o + 1] = Math.min(255, (y * 200) / height + (next() % 40));
      px[o + 2] = 255 - ((x + y) * 100) / (width + height) - (next() % 30);
      px[o + 3] = 255;
    }
  }
  return px;
}

// `count` distinct colours spread over `pixels` pixels, with these alphas in turn.
function fewColors(count, pixels, alphas = [255]) {
  const next = rng(count);
  const colours = Array.from({ length: count }, () => [next() & 255, next() & 255, next() & 255]);
  const px = Buffer.alloc(pixels * 4);
  for (let i = 0; i < pixels; i++) px.set([...colours[i < count ? i : next() % count], alphas[i % alphas.length]], i * 4);
  return px;
}

const entry = (palette, i) => [...palette.subarray(i * 3, i * 3 + 3)];

test('images within the colour count get their exact colours, sorted, whatever the options', () => {
  for (const [count, colors] of [[1, 256], [2, 2], [16, 16], [256, 256]]) {
    const px = fewColors(count, 2000);
    for (const options of [{ colors }, { colors, effort: 1, dither: 1, width: 40 }]) {
      const q = quantizeSync(new Uint8ClampedArray(px), options);
      assert.equal(q.palette.length, count * 3);
      assert.equal(q.transparent, undefined);
      const keys = [];
      for (let i = 0; i < count; i++) keys.push(q.palette.readUIntBE(i * 3, 3));
      assert.deepEqual(keys, [...keys].sort((a, b) => a - b));
      for (let i = 0; i < 2000; i++) assert.deepEqual(entry(q.palette, q.indices[i]), [...px.subarray(i * 4, i * 4 + 3)]);
      assert.ok(applyPaletteSync(px, q.palette, options).equals(q.indices));
    }
  }
  assert.equal(quantizeSync(fewColors(17, 2000), { colors: 16 }).palette.length, 48);
});

test('alpha below 128 is the transparent entry, kept exactly; other pixels are opaque', () => {
  const alphas = [0, 127, 128, 255, 1, 200];
  for (const px of [fewColors(40, 3000, alphas), photo(60, 50)]) {
    for (let i = 0; i < px.length / 4; i++) px[i * 4 + 3] = alphas[i % 6];
    for (const dither of [0, 1]) {
      const q = quantizeSync(px, { dither, width: 60 });
      assert.equal(q.transparent, q.palette.length / 3 - 1);
      for (let i = 0; i < px.length / 4; i++) {
        assert.equal(q.indices[i] === q.transparent, px[i * 4 + 3] < 128, `pixel ${i}`);
      }
      for (const stable of [false, true]) {
        const idx = applyPaletteSync(px, q.palette, { transparent: q.transparent, dither, stable, width: 60 });
        for (let i = 0; i < px.length / 4; i++) assert.equal(idx[i] === q.transparent, px[i * 4 + 3] < 128);
      }
    }
  }
});

test('sync and async give the same results, on every thread, from copies of the inputs', async () => {
  const px = photo(200, 120);
  const options = [{ colors: 200 }, { colors: 64, effort: 9, dither: 0.8, width: 200 }];
  for (const o of options) {
    const want = quantizeSync(px, o);
    assert.equal(want.palette.length, o.colors * 3);
    const input = Buffer.from(px);
    const pending = Array.from({ length: 8 }, () => quantize(input, o));
    input.fill(0);  // the async forms copied it already
    for (const got of await Promise.all(pending)) {
      assert.ok(got.palette.equals(want.palette));
      assert.ok(got.indices.equals(want.indices));
    }
    for (const stable of [false, true]) {
      const a = { dither: o.dither ?? 0, stable, width: 200 };
      const sync = applyPaletteSync(px, want.palette, a);
      const all = await Promise.all(Array.from({ length: 8 }, () => applyPalette(px, want.palette, a)));
      for (const got of all) assert.ok(got.equals(sync));
    }
  }
});

test('applyPalette maps to the nearest entry, lowest index on ties; stable dithering keeps unchanged pixels', () => {
  const palette = Buffer.from([0, 0, 0, 255, 255, 255, 0, 0, 0, 200, 0, 0]);
  const px = Buffer.from([10, 10, 10, 255, 250, 240, 250, 255, 190, 20, 0, 255, 0, 0, 0, 0]);
  assert.deepEqual([...applyPaletteSync(px, palette)], [0, 1, 3, 0]);
  assert.deepEqual([...applyPaletteSync(px, palette, { transparent: 2 })], [0, 1, 3, 2]);
  // Two frames that differ in their top half: the bottom half keeps its indices.
  const a = photo(64, 64, 3);
  const b = Buffer.from(a);
  for (let i = 0; i < 64 * 32 * 4; i++) b[i] ^= 0x33;
  const q = quantizeSync(a, { colors: 16 });
  const o = { dither: 1, stable: true, width: 64 };
  const ia = applyPaletteSync(a, q.palette, o);
  const ib = applyPaletteSync(b, q.palette, o);
  assert.ok(ia.subarray(64 * 32).equals(ib.subarray(64 * 32)));
  assert.ok(!ia.subarray(0, 64 * 32).equals(ib.subarray(0, 64 * 32)));
  assert.ok(!ia.equals(applyPaletteSync(a, q.palette)));
});

test('bad inputs are refused with a code, naming the argument and the sizes, by both forms', async () => {
  const px = Buffer.alloc(16 * 4);
  const pal = Buffer.alloc(6);
  const quantizeErrors = [
    [[Buffer.alloc(10)], RangeError, 'rgba holds 10 bytes; RGBA pixels need a multiple of 4'],
    [['x'], TypeError, 'rgba must be a Buffer, Uint8Array, Uint8ClampedArray, ArrayBuffer or SharedArrayBuffer; got a string of length 1'],
    [[new Uint16Array(4)], TypeError, 'rgba must be a Buffer, Uint8Array, Uint8ClampedArray, ArrayBuffer or SharedArrayBuffer; got a Uint16Array of 8 bytes'],
    [[new Proxy(px, {})], TypeError, 'rgba must be a Buffer, Uint8Array, Uint8ClampedArray, ArrayBuffer or SharedArrayBuffer; got a Proxy'],
    [[Object.setPrototypeOf({ length: 4 }, Uint8ClampedArray.prototype)], TypeError, 'rgba must be a Buffer, Uint8Array, Uint8ClampedArray, ArrayBuffer or SharedArrayBuffer; got an object inheriting from Uint8ClampedArray.prototype, not one'],
    [[Object.defineProperty(Buffer.alloc(10), 'byteLength', { value: 12 })], RangeError, 'rgba holds 10 bytes; RGBA pixels need a multiple of 4'],
    [[Object.defineProperty(new Uint8Array(64), 'byteLength', { value: 60 }), { width: 3 }], RangeError, 'rgba holds 64 bytes; rows of 3 RGBA pixels need a multiple of 12'],
    [[px, { colors: 1 }], RangeError, 'options.colors must be an integer from 2 to 256; got number 1'],
    [[px, { colors: 257 }], RangeError, 'options.colors must be an integer from 2 to 256; got number 257'],
    [[px, { effort: 0 }], RangeError, 'options.effort must be an integer from 1 to 10; got number 0'],
    [[px, { effort: 11 }], RangeError, 'options.effort must be an integer from 1 to 10; got number 11'],
    [[px, { effort: 2.5 }], RangeError, 'options.effort must be an integer from 1 to 10; got number 2.5'],
    [[px, { dither: -0.1, width: 4 }], RangeError, 'options.dither must be a number from 0 to 1; got number -0.1'],
    [[px, { dither: 2, width: 4 }], RangeError, 'options.dither must be a number from 0 to 1; got number 2'],
    [[px, { dither: NaN, width: 4 }], RangeError, 'options.dither must be a number from 0 to 1; got number NaN'],
    [[px, { dither: 1 }], TypeError, 'options.width must be given with options.dither 1: dithering needs rows'],
    [[px, { width: 5 }], RangeError, 'rgba holds 64 bytes; rows of 5 RGBA pixels need a multiple of 20'],
    [[px, { width: 0 }], RangeError, 'options.width must be an integer from 1 to 4294967295; got number 0'],
    [[px, 7], TypeError, 'options must be an object; got number 7'],
  ];
  for (const [args, Type, message] of quantizeErrors) {
    assert.ok(throwsWith(() => quantizeSync(...args), 'InvalidArg', message) instanceof Type, message);
    assert.ok((await rejectsWith(quantize(...args), 'InvalidArg', message)) instanceof Type, message);
  }
  const applyErrors = [
    [[px, Buffer.alloc(4)], RangeError, 'palette holds 4 bytes; RGB triplets of 1 to 256 colours need a multiple of 3 from 3 to 768'],
    [[px, Buffer.alloc(0)], RangeError, 'palette holds 0 bytes; RGB triplets of 1 to 256 colours need a multiple of 3 from 3 to 768'],
    [[px, Buffer.alloc(771)], RangeError, 'palette holds 771 bytes; RGB triplets of 1 to 256 colours need a multiple of 3 from 3 to 768'],
    [[px, Object.setPrototypeOf(new Uint16Array(3), Uint8Array.prototype)], TypeError, 'palette must be a Buffer, Uint8Array, Uint8ClampedArray, ArrayBuffer or SharedArrayBuffer; got a Uint16Array of 6 bytes'],
    // Options are read before the bytes are checked: a getter cannot detach them afterwards.
    [(() => {
      const table = new Uint8Array(6);
      return [px, table, { get stable() { if (table.byteLength) structuredClone(table.buffer, { transfer: [table.buffer] }); return true; } }];
    })(), RangeError, 'palette holds 0 bytes; RGB triplets of 1 to 256 colours need a multiple of 3 from 3 to 768'],
    [[px, [0, 0, 0]], TypeError, 'palette must be a Buffer, Uint8Array, Uint8ClampedArray, ArrayBuffer or SharedArrayBuffer; got an Array of length 3'],
    [[px, Object.defineProperty(Buffer.alloc(4), 'byteLength', { value: 6 })], RangeError, 'palette holds 4 bytes; RGB triplets of 1 to 256 colours need a multiple of 3 from 3 to 768'],
    // The transparent entry is for transparent pixels only: opaque ones need another.
    [[px, Buffer.from([9, 9, 9]), { transparent: 0 }], RangeError, 'options.transparent 0 leaves no entry of a 1-colour palette for opaque pixels; give 2 colours or more'],
    [[px, pal, { transparent: 2 }], RangeError, 'options.transparent must be an integer from 0 to 1; got number 2'],
    [[px, pal, { stable: 1 }], TypeError, 'options.stable must be a boolean; got number 1'],
    [[px, pal, { dither: 1.5, width: 4 }], RangeError, 'options.dither must be a number from 0 to 1; got number 1.5'],
    [[Buffer.alloc(7), pal], RangeError, 'rgba holds 7 bytes; RGBA pixels need a multiple of 4'],
  ];
  for (const [args, Type, message] of applyErrors) {
    assert.ok(throwsWith(() => applyPaletteSync(...args), 'InvalidArg', message) instanceof Type, message);
    assert.ok((await rejectsWith(applyPalette(...args), 'InvalidArg', message)) instanceof Type, message);
  }
});
