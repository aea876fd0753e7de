'use strict';
// Every function that takes bytes, given each kind of bytes a user has at hand (a Buffer from
// fs, a Uint8Array, a canvas's Uint8ClampedArray, fetch's ArrayBuffer, a SharedArrayBuffer
// shared with a worker, views over part of one), gives what it gives for a Buffer.
const test = require('node:test');
const assert = require('node:assert/strict');

const gifsmith = require('..');
const animation = require('../animation');
const { gif } = require('./gif-builder');
const { throwsWith } = require('./helpers');

// Each kind, made from a Buffer's bytes. The views sit 3 bytes into a larger buffer, so that a
// reader that forgets the offset reads the wrong bytes.
const kinds = [
  ['Buffer', (b) => Buffer.from(b)],
  ['Uint8Array', (b) => new Uint8Array(b)],
  ['Uint8ClampedArray over part of an ArrayBuffer', (b) => {
    const v = new Uint8ClampedArray(new ArrayBuffer(b.length + 5), 3, b.length);
    v.set(b);
    return v;
  }],
  ['ArrayBuffer', (b) => new Uint8Array(b).buffer],
  ['ArrayBuffer from a Buffer slice', (b) => b.buffer.slice(b.byteOffset, b.byteOffset + b.length)],
  ['SharedArrayBuffer', (b) => {
    const s = new SharedArrayBuffer(b.length);
    new Uint8Array(s).set(b);
    return s;
  }],
  ['Uint8Array over part of a SharedArrayBuffer', (b) => {
    const v = new Uint8Array(new SharedArrayBuffer(b.length + 5), 3, b.length);
    v.set(b);
    return v;
  }],
  ['Uint8ClampedArray over a SharedArrayBuffer', (b) => {
    const v = new Uint8ClampedArray(new SharedArrayBuffer(b.length));
    v.set(b);
    return v;
  }],
];

// 3 x 2 RGBA pixels of four colours, one of them transparent, and the file they make.
const rgba = Buffer.from([
  255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
  255, 0, 0, 255, 9, 9, 9, 0, 0, 255, 0, 255,
]);
const palette = Buffer.from([255, 0, 0, 0, 255, 0, 0, 0, 255]);
const file = animation.encodeSync([{ data: rgba, delay: 70 }, { data: Buffer.from(rgba).reverse(), delay: 1000 }], { width: 3, height: 2, loop: 2 });
const png = animation.encodePngSync(rgba, { width: 3, height: 2 });
const indexedFile = gif().header(2, 1).image({ width: 2, height: 1, indices: [0, 1] }).trailer().buffer();

// [name, call(kind) -> a comparable result]; each is run with the Buffer first.
const plain = (value) => JSON.parse(JSON.stringify(value, (k, v) => (v && v.type === 'Buffer' ? Buffer.from(v.data).toString('hex') : v)));
const calls = [
  ['decodeSync', (as) => plain(animation.decodeSync(as(file)))],
  ['decode', async (as) => plain(await animation.decode(as(file)))],
  ['readFrames', (as) => plain([...animation.readFrames(as(file))])],
  ['readFrames (async)', async (as) => {
    const out = [];
    for await (const f of animation.readFrames(as(file))) out.push(f);
    return plain(out);
  }],
  ['encodeSync', (as) => animation.encodeSync([{ data: as(rgba), delay: 70 }], { width: 3, height: 2 }).toString('hex')],
  ['encode', async (as) => (await animation.encode([{ data: as(rgba) }], { width: 3, height: 2 })).toString('hex')],
  ['AnimationEncoder add and addAsync', async (as) => {
    const e = new animation.AnimationEncoder({ width: 3, height: 2 });
    e.add({ data: as(rgba) });
    await e.addAsync({ data: as(Buffer.from(rgba).reverse()) });
    return e.finish().toString('hex');
  }],
  ['quantizeSync', (as) => plain(animation.quantizeSync(as(rgba), { width: 3, dither: 0.5 }))],
  ['quantize', async (as) => plain(await animation.quantize(as(rgba)))],
  ['applyPaletteSync (image and palette)', (as) => animation.applyPaletteSync(as(rgba), as(palette)).toString('hex')],
  ['applyPalette (image and palette)', async (as) => (await animation.applyPalette(as(rgba), as(palette), { transparent: 0 })).toString('hex')],
  ['decodePngSync', (as) => plain(animation.decodePngSync(as(png)))],
  ['decodePng', async (as) => plain(await animation.decodePng(as(png)))],
  ['encodePngSync', (as) => animation.encodePngSync(as(rgba), { width: 3, height: 2 }).toString('hex')],
  ['encodePng', async (as) => (await animation.encodePng(as(rgba), { width: 3, height: 2 })).toString('hex')],
];

test('gifsmith/animation: every byte-taking function gives the same for every kind of bytes', async () => {
  for (const [name, call] of calls) {
    const expected = await call((b) => b);
    for (const [kind, as] of kinds) {
      assert.deepEqual(await call(as), expected, `${name} given ${kind}`);
    }
  }
});

test('gifsmith/animation: an empty or detached ArrayBuffer is no bytes, not a crash', () => {
  const detached = new ArrayBuffer(8);
  structuredClone(detached, { transfer: [detached] });
  for (const empty of [new ArrayBuffer(0), detached, new SharedArrayBuffer(0)]) {
    throwsWith(() => animation.decodeSync(empty), 'GenericFailure', 'Failed to create a GIF decoder: unexpected end of file');
    throwsWith(() => animation.encodeSync([{ data: empty }], { width: 1, height: 1 }), 'InvalidArg',
      'frames[0].data holds 0 bytes; a 1 x 1 RGBA frame needs 4');
  }
});

test('main entry: views over a SharedArrayBuffer are byte views like any other; a bare buffer is not one', () => {
  const asShared = kinds.find(([k]) => k === 'Uint8Array over part of a SharedArrayBuffer')[1];
  const frame = gifsmith.Frame.fromRgba(3, 2, asShared(rgba));
  assert.deepEqual(frame.buffer, rgba);
  const encoder = new gifsmith.Encoder(2, 1, asShared(palette.subarray(0, 6)));
  encoder.addFrame(gifsmith.Frame.fromIndexedPixels(2, 1, asShared(Buffer.from([0, 1])), asShared(palette.subarray(0, 6))));
  assert.ok(encoder.getBuffer().length > 20);
  const decoder = new gifsmith.Decoder(asShared(indexedFile));
  assert.deepEqual(decoder.readNextFrame().buffer, new gifsmith.Decoder(indexedFile).readNextFrame().buffer);
  // The frame-level interface takes typed arrays only.
  throwsWith(() => gifsmith.Frame.fromRgba(3, 2, rgba.buffer.slice(0)), 'InvalidArg', 'Get TypedArray info failed');
});
