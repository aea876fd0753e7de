'use strict';
// Frame objects and their factories.
const test = require('node:test');
const assert = require('node:assert/strict');
const { gifsmith, throwsWith } = require('./helpers');

const { Frame, DisposalMethod } = gifsmith;

const factories = {
  rgba: (w, h, speed) => Frame.fromRgba(w, h, Buffer.alloc(w * h * 4, 9), speed),
  rgb: (w, h, speed) => Frame.fromRgb(w, h, Buffer.alloc(w * h * 3, 9), speed),
  indexed: (w, h) => Frame.fromIndexedPixels(w, h, Buffer.alloc(w * h)),
  hex: (w, h, speed) => Frame.fromHex(w, h, Array(w * h).fill('#123'), speed),
};

test('factory defaults', () => {
  for (const [kind, make] of Object.entries(factories)) {
    const f = make(3, 2);
    assert.ok(f instanceof Frame, kind);
    assert.deepEqual(
      [f.width, f.height, f.delay, f.dispose, f.transparent, f.palette, f.top, f.left, f.needsUserInput, f.interlaced],
      [3, 2, 1, DisposalMethod.Keep, null, null, 0, 0, false, false], kind);
  }
});

test('factories copy their input unchanged', () => {
  const px = Buffer.from([1, 2, 3, 0, 5, 6, 7, 128, 9, 10, 11, 255, 13, 14, 15, 16]);
  const f = Frame.fromRgba(2, 2, px);
  px[0] = 200;
  assert.deepEqual([...f.buffer], [1, 2, 3, 0, 5, 6, 7, 128, 9, 10, 11, 255, 13, 14, 15, 16]);
  const g = Frame.fromIndexedPixels(1, 1, Buffer.from([5]), Buffer.from([1, 2, 3]), 9);
  assert.equal(g.transparent, 9);
  assert.deepEqual([...g.palette], [1, 2, 3]);
  assert.deepEqual([...g.buffer], [5]);
  const h = Frame.fromIndexedPixels(2, 1, Buffer.from([0, 1]));
  assert.equal(h.palette, null);
  assert.equal(h.transparent, null);
  assert.deepEqual([...Frame.fromHex(1, 2, ['#fff', '000000']).buffer], [255, 255, 255, 255, 0, 0, 0, 255]);
  assert.deepEqual([...Frame.fromRgb(1, 1, Buffer.from([7, 8, 9])).buffer], [7, 8, 9]);
});

test('factory checks: conversions, then speed, then hex, then size', () => {
  const size = 'Buffer size mismatch';
  const speed = 'Speed needs to be in the range 1-30';
  const cases = [
    [() => Frame.fromRgba(2, 2, Buffer.alloc(15)), 'InvalidArg', size],
    [() => Frame.fromRgba(2, 2, Buffer.alloc(17)), 'InvalidArg', size],
    [() => Frame.fromRgb(1, 1, Buffer.alloc(3), 0), 'InvalidArg', speed],
    [() => Frame.fromRgb(1, 1, Buffer.alloc(3), 31), 'InvalidArg', speed],
    [() => Frame.fromRgb(1, 1, Buffer.alloc(2), 31), 'InvalidArg', speed],
    [() => Frame.fromRgb(1, 1, Buffer.alloc(2), 256), 'GenericFailure', 'Failed to convert u32 to u8'],
    [() => Frame.fromHex(2, 2, ['#fff']), 'InvalidArg', size],
    [() => Frame.fromHex(1, 1, ['#ggg'], 0), 'InvalidArg', speed],
    [() => Frame.fromHex(2, 2, ['#ggg']), 'GenericFailure', 'Failed to parse hex to RGBA: invalid digit found in string'],
    [() => Frame.fromHex(1, 1, ['#12345']), 'InvalidArg', 'Invalid hex: 12345'],
    [() => Frame.fromRgba(65536, 1, Buffer.alloc(4)), 'GenericFailure', 'Failed to convert u32 to u16'],
    [() => Frame.fromRgba(1, -1, Buffer.alloc(4)), 'GenericFailure', 'Failed to convert u32 to u16'],
    [() => Frame.fromRgba(1, 1, [0, 0, 0, 0]), 'InvalidArg', 'Get TypedArray info failed'],
    [() => Frame.fromIndexedPixels(2, 1, Buffer.alloc(3)), 'InvalidArg', size],
    [() => Frame.fromIndexedPixels(1, 1, Buffer.alloc(1), 5), 'InvalidArg', 'Get TypedArray info failed'],
    [() => Frame.fromIndexedPixels(1, 1, Buffer.alloc(1), null, 300), 'GenericFailure', 'Failed to convert u32 to u8'],
    // Products are taken in 64 bits: 65535 x 65535 x 4 does not wrap to a small number.
    [() => Frame.fromRgba(65535, 65535, Buffer.alloc(4)), 'InvalidArg', size],
  ];
  for (const [fn, code, message] of cases) throwsWith(fn, code, message);
  for (const s of [1, 30, undefined, null]) Frame.fromRgb(1, 1, Buffer.alloc(3), s);
});

test('a 0 x 0 frame is accepted by every factory', () => {
  for (const make of Object.values(factories)) assert.equal(make(0, 0).buffer.length, 0);
});

test('setters store, and keep the old value on failure', () => {
  const f = factories.rgba(1, 1);
  f.delay = 65535;
  assert.equal(f.delay, 65535);
  for (const field of ['top', 'left', 'width', 'height']) {
    f[field] = 300;
    assert.equal(f[field], 300);
  }
  f.dispose = DisposalMethod.Background;
  for (const bad of [4, -1]) throwsWith(() => { f.dispose = bad; }, 'InvalidArg', `value \`${bad}\` does not match any variant of enum \`DisposalMethod\``);
  assert.equal(f.dispose, 2);
  f.transparent = 255;
  throwsWith(() => { f.transparent = 256; }, 'GenericFailure', 'Failed to convert u32 to u8');
  assert.equal(f.transparent, 255);
  f.transparent = null;
  assert.equal(f.transparent, null);
  f.transparent = 0;
  f.transparent = undefined;
  assert.equal(f.transparent, null);
  f.needsUserInput = true;
  f.interlaced = true;
  assert.deepEqual([f.needsUserInput, f.interlaced], [true, true]);
  // Setters return undefined and the size setters leave the pixels alone.
  assert.equal(Object.getOwnPropertyDescriptor(Frame.prototype, 'width').set.call(f, 7), undefined);
  assert.equal(f.buffer.length, 4);
});

test('buffer and palette: copies in, copies out', () => {
  const f = factories.rgba(1, 1);
  assert.equal(f.setBuffer(Buffer.from([1, 2, 3])), undefined);
  assert.deepEqual([...f.buffer], [1, 2, 3]);
  const b = f.buffer;
  b[0] = 42;
  assert.equal(f.buffer[0], 1);
  const pal = Buffer.from([1, 2, 3, 4]);
  f.setPalette(pal);
  pal[0] = 9;
  assert.deepEqual([...f.palette], [1, 2, 3, 4]);
  f.palette[0] = 7;
  assert.equal(f.palette[0], 1);
  f.setPalette();
  assert.equal(f.palette, null);
  f.setPalette(Buffer.alloc(0));
  assert.equal(f.palette.length, 0);
  f.setPalette(null);
  assert.equal(f.palette, null);
  throwsWith(() => f.setBuffer(), 'InvalidArg', 'Get TypedArray info failed');
  assert.deepEqual([...f.buffer], [1, 2, 3]);
});
