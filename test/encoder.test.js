'use strict';
// The Encoder: the bytes it writes, its refusals, frame conversion as seen in the output,
// and an independent read-back of every kind of frame with omggif.
const test = require('node:test');
const assert = require('node:assert/strict');
const { GifReader } = require('omggif');
const { gifsmith, throwsWith, rng } = require('./helpers');

const { Encoder, Frame, DisposalMethod } = gifsmith;


function randomIndices(n, colours, seed) {
  const next = rng(seed);
  return Buffer.from(Array.from({ length: n }, () => next() % colours));
}

// Entries with distinct red values, so a decoded colour names its index.
function uniquePalette(n, tag = 0) {
  const p = Buffer.alloc(n * 3);
  for (let i = 0; i < n; i++) {
    p[i * 3] = i;
    p[i * 3 + 1] = (i * 7 + tag) & 255;
    p[i * 3 + 2] = (255 - i + tag * 3) & 255;
  }
  return p;
}

// Where omggif found image k: its info plus the offsets of its graphic control extension
// and image descriptor (the encoder writes the extension right before the descriptor).
function located(buf, k) {
  const info = new GifReader(buf).frameInfo(k);
  const descriptor = info.data_offset - (info.has_local_palette ? info.palette_size * 3 : 0) - 10;
  return { info, descriptor, gce: descriptor - 8 };
}

function subBlocks(buf, p) {
  const sizes = [];
  for (let n = buf[p]; n !== 0; n = buf[p]) {
    sizes.push(n);
    p += n + 1;
  }
  return sizes;
}

// omggif's view of image k: frame info, colour table, minimum code size, sub-block sizes,
// the GCE and descriptor bytes, and its RGBA over a screen of alpha 7 (pixels omggif skips
// as transparent keep alpha 7).
function image(buf, k = 0) {
  const r = new GifReader(buf);
  const { info, descriptor, gce } = located(buf, k);
  const rgba = new Uint8Array(r.width * r.height * 4);
  for (let i = 3; i < rgba.length; i += 4) rgba[i] = 7;
  r.decodeAndBlitFrameRGBA(k, rgba);
  return {
    info,
    rgba,
    table: Buffer.from(buf.subarray(info.palette_offset, info.palette_offset + info.palette_size * 3)),
    minCodeSize: buf[info.data_offset],
    subBlocks: subBlocks(buf, info.data_offset + 1),
    gce: [...buf.subarray(gce, gce + 8)],
    descriptor: [...buf.subarray(descriptor, descriptor + 10)],
  };
}

// The palette index of every pixel of image k, read by omggif from a copy of the stream whose
// colour table is replaced by entry i = (i, i, i) and whose transparency flag is cleared.
function indicesOf(buf, k = 0) {
  const copy = Buffer.from(buf);
  const { info, gce } = located(copy, k);
  for (let i = 0; i < info.palette_size; i++) copy.fill(i, info.palette_offset + i * 3, info.palette_offset + i * 3 + 3);
  copy[gce + 3] &= ~1;
  const r = new GifReader(copy);
  const rgba = new Uint8Array(r.width * r.height * 4);
  r.decodeAndBlitFrameRGBA(k, rgba);
  const out = [];
  for (let y = 0; y < info.height; y++) {
    for (let x = 0; x < info.width; x++) out.push(rgba[((info.y + y) * r.width + info.x + x) * 4]);
  }
  return out;
}

function padded(bytes, entries) {
  const t = Buffer.alloc(entries * 3);
  Buffer.from(bytes).copy(t);
  return t;
}

function encode(w, h, frames, palette) {
  const e = new Encoder(w, h, palette);
  for (const f of frames) e.addFrame(f);
  return e.getBuffer();
}

test('construction writes header, screen descriptor and global table', () => {
  const cases = [
    { name: 'no palette', palette: undefined, packed: 0x80, table: padded([], 2), getter: null },
    { name: 'null palette', palette: null, packed: 0x80, table: padded([], 2), getter: null },
    { name: 'empty palette', palette: Buffer.alloc(0), packed: 0x80, table: padded([], 2), getter: [] },
    { name: '6 bytes', palette: Buffer.from([1, 2, 3, 4, 5, 6]), packed: 0x80, table: [1, 2, 3, 4, 5, 6], getter: [1, 2, 3, 4, 5, 6] },
    { name: '7 bytes: table of 6, getter all 7', palette: Buffer.from([1, 2, 3, 4, 5, 6, 7]), packed: 0x80, table: [1, 2, 3, 4, 5, 6], getter: [1, 2, 3, 4, 5, 6, 7] },
    { name: '15 bytes: 8 entries', palette: uniquePalette(5), packed: 0xa2, table: padded(uniquePalette(5), 8), getter: [...uniquePalette(5)] },
    { name: '768 bytes', palette: uniquePalette(256), packed: 0xf7, table: uniquePalette(256), getter: [...uniquePalette(256)] },
    { name: 'a Uint8Array', palette: new Uint8Array([9, 8, 7]), packed: 0x80, table: [9, 8, 7, 0, 0, 0], getter: [9, 8, 7] },
  ];
  for (const c of cases) {
    const e = new Encoder(0x0102, 0x0304, c.palette);
    assert.equal(e.width, 0x0102, c.name);
    assert.equal(e.height, 0x0304, c.name);
    const buf = e.getBuffer();
    assert.ok(Buffer.isBuffer(buf), c.name);
    assert.deepEqual([...buf], [...Buffer.from('GIF89a'), 2, 1, 4, 3, c.packed, 0, 0, ...c.table, 0x3b], c.name);
    if (c.getter === null) assert.equal(e.palette, null, c.name);
    else assert.deepEqual([...e.palette], c.getter, c.name);
  }
});

test('the smallest file is 20 bytes', () => {
  assert.deepEqual([...new Encoder(1, 1).getBuffer()],
    [0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0x3b]);
});

test('the palette getter hands out copies', () => {
  const p = Buffer.from([1, 2, 3]);
  const e = new Encoder(1, 1, p);
  p[0] = 99;
  const got = e.palette;
  got[1] = 99;
  assert.deepEqual([...e.palette], [1, 2, 3]);
  assert.notEqual(e.palette, e.palette);
});

test('constructor refusals', () => {
  const cases = [
    [() => new Encoder(1, 1, Buffer.alloc(771)), 'GenericFailure', 'Failed to create a GIF Encoder: the image has too many colors'],
    [() => new Encoder(65536, 1), 'GenericFailure', 'Failed to convert u32 to u16'],
    [() => new Encoder(1, 70000), 'GenericFailure', 'Failed to convert u32 to u16'],
  ];
  for (const [fn, code, message] of cases) throwsWith(fn, code, message);
  assert.equal(new Encoder(65535, 0, Buffer.alloc(770)).width, 65535);
});

test('setRepeat writes the NETSCAPE2.0 block where the stream stands', () => {
  const head = [0x21, 0xff, 0x0b, ...Buffer.from('NETSCAPE2.0'), 3, 1];
  const cases = [
    { repeat: 0, bytes: [] },
    { repeat: -1, bytes: [...head, 0, 0, 0] },
    { repeat: -32768, bytes: [...head, 0, 0, 0] },
    { repeat: 5, bytes: [...head, 5, 0, 0] },
    { repeat: 32767, bytes: [...head, 0xff, 0x7f, 0] },
    { repeat: 2.9, bytes: [...head, 2, 0, 0] },
  ];
  for (const c of cases) {
    const e = new Encoder(1, 1);
    const before = e.getBuffer().length - 1;
    e.setRepeat(c.repeat);
    assert.deepEqual([...e.getBuffer().subarray(before, -1)], c.bytes, String(c.repeat));
  }
  for (const bad of [40000, -32769]) {
    const e = new Encoder(1, 1);
    const before = e.getBuffer();
    throwsWith(() => e.setRepeat(bad), 'GenericFailure', 'Failed to convert i32 to i16');
    assert.deepEqual(e.getBuffer(), before);
  }
  // Twice: two blocks. After a frame: between images.
  const e = new Encoder(1, 1, Buffer.from([1, 2, 3]));
  e.setRepeat(2);
  e.setRepeat(3);
  e.addFrame(Frame.fromIndexedPixels(1, 1, Buffer.from([0])));
  e.setRepeat(-1);
  e.addFrame(Frame.fromIndexedPixels(1, 1, Buffer.from([0])));
  const buf = e.getBuffer();
  const at = (count) => buf.indexOf(Buffer.from([...head, count, 0, 0]));
  assert.equal(at(2), 19);
  assert.equal(at(3), 38);
  assert.ok(at(0) > located(buf, 0).info.data_offset && at(0) < located(buf, 1).gce);
  assert.equal(new GifReader(buf).numFrames(), 2);
});

test('getBuffer returns the stream so far plus the trailer, and the encoder goes on', () => {
  const e = new Encoder(2, 1, uniquePalette(2));
  const a = e.getBuffer();
  const b = e.getBuffer();
  assert.deepEqual(a, b);
  assert.notEqual(a.buffer, b.buffer);
  a[0] = 0;
  assert.equal(e.getBuffer()[0], 0x47);
  e.addFrame(Frame.fromIndexedPixels(2, 1, Buffer.from([1, 0])));
  const c = e.getBuffer();
  assert.ok(c.length > b.length);
  assert.deepEqual(c.subarray(0, b.length - 1), b.subarray(0, -1));
  assert.equal(c[b.length - 1], 0x21);  // the graphic control extension, not a trailer
  assert.equal(c.at(-1), 0x3b);
  assert.deepEqual(indicesOf(c), [1, 0]);
});

test('refused calls leave the stream unchanged', () => {
  const rgbaMsg = 'Failed to write a frame: Too much or too little pixel data for the given width and height to create a GIF Frame';
  const indexedMsg = 'Failed to write a frame: Too many or too little pixels for the given width and height to create a GIF Frame';
  const paletteMsg = 'Failed to write a frame: the GIF format requires a color palette but none was given';
  const coloursMsg = 'Failed to write a frame: the image has too many colors';
  const cases = [
    { name: 'frame of another size', w: 2, h: 3, frame: () => Frame.fromRgba(3, 2, Buffer.alloc(24)),
      code: 'GenericFailure', message: 'Frame dimensions 3x2 do not match encoder dimensions 2x3' },
    { name: 'size mismatch wins over a bad buffer', w: 2, h: 3, frame: () => { const f = Frame.fromRgba(3, 2, Buffer.alloc(24)); f.setBuffer(Buffer.alloc(3)); return f; },
      code: 'GenericFailure', message: 'Frame dimensions 3x2 do not match encoder dimensions 2x3' },
    { name: 'indexed without any palette', w: 2, h: 1, frame: () => Frame.fromIndexedPixels(2, 1, Buffer.from([0, 1])),
      code: 'GenericFailure', message: paletteMsg },
    { name: 'indexed, encoder palette of 2 bytes', w: 1, h: 1, palette: Buffer.from([1, 2]), frame: () => Frame.fromIndexedPixels(1, 1, Buffer.from([0])),
      code: 'GenericFailure', message: paletteMsg },
    { name: 'indexed with a 771-byte palette', w: 1, h: 1, palette: uniquePalette(4), frame: () => Frame.fromIndexedPixels(1, 1, Buffer.from([0]), Buffer.alloc(771)),
      code: 'GenericFailure', message: coloursMsg },
    { name: 'RGBA with a 771-byte frame palette', w: 1, h: 1, frame: () => { const f = Frame.fromRgba(1, 1, Buffer.alloc(4)); f.setPalette(Buffer.alloc(771)); return f; },
      code: 'GenericFailure', message: coloursMsg },
    { name: 'RGBA after a short setBuffer', w: 2, h: 1, frame: () => { const f = Frame.fromRgba(2, 1, Buffer.alloc(8)); f.setBuffer(Buffer.alloc(7)); return f; },
      code: 'GenericFailure', message: rgbaMsg },
    { name: 'RGB after a long setBuffer', w: 1, h: 1, frame: () => { const f = Frame.fromRgb(1, 1, Buffer.alloc(3)); f.setBuffer(Buffer.alloc(4)); return f; },
      code: 'GenericFailure', message: rgbaMsg },
    { name: 'hex after a size change', w: 1, h: 2, frame: () => { const f = Frame.fromHex(2, 2, Array(4).fill('#123')); f.width = 1; f.height = 2; return f; },
      code: 'GenericFailure', message: rgbaMsg },
    { name: 'indexed after setBuffer', w: 2, h: 1, palette: uniquePalette(2), frame: () => { const f = Frame.fromIndexedPixels(2, 1, Buffer.from([0, 1])); f.setBuffer(Buffer.from([0])); return f; },
      code: 'GenericFailure', message: indexedMsg },
    { name: 'not a frame', w: 1, h: 1, frame: () => ({}), code: 'InvalidArg', message: 'Failed to recover `Frame` type from napi value' },
    { name: 'an encoder', w: 1, h: 1, frame: () => new Encoder(1, 1), code: 'InvalidArg', message: 'Failed to recover `Frame` type from napi value' },
    { name: 'nothing', w: 1, h: 1, frame: () => undefined, code: 'InvalidArg', message: 'Failed to recover `Frame` type from napi value' },
  ];
  for (const c of cases) {
    const e = new Encoder(c.w, c.h, c.palette);
    e.setRepeat(1);
    const before = e.getBuffer();
    throwsWith(() => e.addFrame(c.frame()), c.code, c.message);
    assert.deepEqual(e.getBuffer(), before, c.name);
  }
});

test('the frame position is written, not checked', () => {
  const f = Frame.fromIndexedPixels(2, 1, Buffer.from([0, 1]));
  f.left = 300;
  f.top = 0x1234;
  const buf = encode(2, 1, [f], uniquePalette(2));
  assert.deepEqual(image(buf).descriptor, [0x2c, 0x2c, 0x01, 0x34, 0x12, 2, 0, 1, 0, 0]);
});

test('graphic control extension carries delay, disposal, user input and transparency', () => {
  const cases = [
    { name: 'factory defaults', set: {}, gce: [0x21, 0xf9, 4, 0x04, 1, 0, 0, 0] },
    { name: 'all zero, still written', set: { delay: 0, dispose: DisposalMethod.Any }, gce: [0x21, 0xf9, 4, 0, 0, 0, 0, 0] },
    { name: 'background, user input, transparent 5, delay 0x1234',
      set: { delay: 0x1234, dispose: DisposalMethod.Background, needsUserInput: true, transparent: 5 },
      gce: [0x21, 0xf9, 4, 0x0b, 0x34, 0x12, 5, 0] },
    { name: 'previous, transparent 0', set: { dispose: DisposalMethod.Previous, transparent: 0, delay: 65535 },
      gce: [0x21, 0xf9, 4, 0x0d, 0xff, 0xff, 0, 0] },
  ];
  for (const c of cases) {
    const f = Frame.fromIndexedPixels(2, 1, Buffer.from([0, 1]));
    Object.assign(f, c.set);
    const img = image(encode(2, 1, [f], uniquePalette(8)));
    assert.deepEqual(img.gce, c.gce, c.name);
    assert.deepEqual(img.descriptor, [0x2c, 0, 0, 0, 0, 2, 0, 1, 0, 0], c.name);
  }
});

test('minimum code size follows the largest index', () => {
  const cases = [
    [[0], 2], [[0, 1], 2], [[3], 2], [[4], 3], [[7, 0], 3], [[8], 4], [[127], 7], [[128], 8], [[0, 255], 8],
  ];
  for (const [px, want] of cases) {
    const buf = encode(px.length, 1, [Frame.fromIndexedPixels(px.length, 1, Buffer.from(px))], uniquePalette(256));
    assert.equal(image(buf).minCodeSize, want, String(px));
    assert.deepEqual(indicesOf(buf), px);
  }
});

test('code streams of 255 and 256 bytes are cut into sub-blocks', () => {
  const all = randomIndices(600, 256, 11);
  const found = {};
  for (let n = 1; n <= all.length && Object.keys(found).length < 2; n++) {
    const px = all.subarray(0, n);
    const buf = encode(n, 1, [Frame.fromIndexedPixels(n, 1, px)], uniquePalette(256));
    const img = image(buf);
    const total = img.subBlocks.reduce((a, b) => a + b, 0);
    if (total !== 255 && total !== 256) continue;
    found[total] = img.subBlocks;
    assert.deepEqual(indicesOf(buf), [...px]);
  }
  assert.deepEqual(found, { 255: [255], 256: [255, 1] });
});

// An image whose exact palette, indices and transparent index are known.
function exactCase(frame, w, h, palette) {
  const buf = encode(w, h, [frame], palette);
  const img = image(buf);
  return { buf, img, indices: indicesOf(buf) };
}

test('exact palettes: sorted distinct colours, alpha normalised, one shared transparent entry', () => {
  const rgba = (px, t) => {
    const f = Frame.fromRgba(px.length / 4, 1, Buffer.from(px));
    if (t !== undefined) f.transparent = t;
    return f;
  };
  const cases = [
    { name: 'partial alpha becomes opaque', frame: rgba([10, 20, 30, 255, 1, 2, 3, 128]),
      table: [1, 2, 3, 10, 20, 30], indices: [1, 0], transparent: null },
    { name: 'hex frames are RGBA', frame: Frame.fromHex(2, 1, ['#0A141E', '#01020380']),
      table: [1, 2, 3, 10, 20, 30], indices: [1, 0], transparent: null },
    { name: 'alpha 0 marks its entry transparent', frame: rgba([10, 20, 30, 255, 1, 2, 3, 0]),
      table: [1, 2, 3, 10, 20, 30], indices: [1, 0], transparent: 0 },
    { name: "the frame's transparent index plays no part", frame: rgba([10, 20, 30, 255, 1, 2, 3, 0], 7),
      table: [1, 2, 3, 10, 20, 30], indices: [1, 0], transparent: 0 },
    { name: 'transparent pixels share the last one\'s colour', frame: rgba([5, 5, 5, 0, 1, 1, 1, 255, 9, 9, 9, 0]),
      table: [1, 1, 1, 9, 9, 9], indices: [1, 0, 1], transparent: 1 },
    { name: 'opaque and transparent of one RGB are two entries', frame: rgba([1, 2, 3, 255, 1, 2, 3, 0]),
      table: [1, 2, 3, 1, 2, 3], indices: [1, 0], transparent: 0 },
    { name: 'RGB never marks a transparent index', frame: (() => { const f = Frame.fromRgb(1, 1, Buffer.from([5, 6, 7])); f.transparent = 0; return f; })(),
      table: [5, 6, 7], indices: [0], transparent: null },
    { name: 'RGB sorted by R, G, B', frame: Frame.fromRgb(4, 1, Buffer.from([0, 0, 9, 0, 9, 0, 9, 0, 0, 0, 9, 1])),
      table: [0, 0, 9, 0, 9, 0, 0, 9, 1, 9, 0, 0], indices: [0, 1, 3, 2], transparent: null },
  ];
  for (const c of cases) {
    const w = c.indices.length;
    // A global palette changes nothing: full-colour frames carry their own table.
    const { img, indices } = exactCase(c.frame, w, 1, uniquePalette(4));
    assert.equal(img.info.has_local_palette, true, c.name);
    assert.deepEqual(img.table, padded(c.table, img.info.palette_size), c.name);
    assert.deepEqual(indices, c.indices, c.name);
    assert.equal(img.info.transparent_index, c.transparent, c.name);
  }
});

test('256 distinct colours get an exact 256-entry table', () => {
  const px = Buffer.alloc(256 * 4);
  for (let i = 0; i < 256; i++) px.set([255 - i, i & 1, 3, 255], i * 4);
  const { img, indices } = exactCase(Frame.fromRgba(16, 16, px), 16, 16);
  assert.equal(img.info.palette_size, 256);
  for (let i = 0; i < 256; i++) assert.deepEqual([...img.table.subarray(i * 3, i * 3 + 3)], [i, (255 - i) & 1, 3]);
  assert.deepEqual(indices, Array.from({ length: 256 }, (_, i) => 255 - i));
});

test('indexed frames: own palette as local table, else the global one; own transparent index', () => {
  const f = Frame.fromIndexedPixels(2, 1, Buffer.from([3, 1]), undefined, 3);
  const { img, indices } = exactCase(f, 2, 1, uniquePalette(4));
  assert.equal(img.info.has_local_palette, false);
  assert.equal(img.info.transparent_index, 3);
  assert.deepEqual(indices, [3, 1]);
  const g = Frame.fromIndexedPixels(2, 1, Buffer.from([1, 0]), Buffer.from([9, 9, 9, 8, 8, 8, 7]), 0);
  const local = exactCase(g, 2, 1, uniquePalette(4));
  assert.equal(local.img.info.has_local_palette, true);
  assert.deepEqual(local.img.table, Buffer.from([9, 9, 9, 8, 8, 8]));
  assert.equal(local.img.info.transparent_index, 0);
  assert.deepEqual(local.indices, [1, 0]);
});

test('full-colour frames with a frame palette: that table, nearest entries', () => {
  const pal = Buffer.from([0, 0, 0, 100, 100, 100, 200, 200, 200, 100, 100, 100]);
  const make = (kind, px, t) => {
    const n = px.length / (kind === 'rgb' ? 3 : 4);
    const f = kind === 'rgb' ? Frame.fromRgb(n, 1, Buffer.from(px)) : Frame.fromRgba(n, 1, Buffer.from(px));
    f.setPalette(pal);
    if (t !== undefined) f.transparent = t;
    return f;
  };
  const cases = [
    { name: 'nearest, ties to the lowest index', frame: make('rgba', [10, 0, 0, 255, 160, 160, 160, 9, 50, 50, 50, 255, 100, 100, 100, 255]),
      indices: [0, 2, 0, 1], transparent: null },
    { name: 'alpha 0 without transparent index: nearest, nothing marked', frame: make('rgba', [190, 190, 190, 0, 1, 1, 1, 255]),
      indices: [2, 0], transparent: null },
    { name: 'alpha 0 takes the transparent index; opaque pixels avoid it', frame: make('rgba', [0, 0, 0, 0, 100, 100, 100, 255, 7, 7, 7, 0], 1),
      indices: [1, 3, 1], transparent: 1 },
    { name: 'transparent index set, no alpha-0 pixel: not marked', frame: make('rgba', [100, 100, 100, 255], 1),
      indices: [1], transparent: null },
    { name: 'RGB: nearest, never marked', frame: make('rgb', [0, 0, 0, 210, 200, 190], 0),
      indices: [0, 2], transparent: null },
  ];
  for (const c of cases) {
    const { img, indices } = exactCase(c.frame, c.indices.length, 1, uniquePalette(8));
    assert.deepEqual(img.table, pal, c.name);
    assert.deepEqual(indices, c.indices, c.name);
    assert.equal(img.info.transparent_index, c.transparent, c.name);
  }
});

test('adding a frame twice writes two identical images and leaves the frame as it was', () => {
  const px = Buffer.from([10, 20, 30, 7, 1, 2, 3, 0, 10, 20, 30, 255]);
  const f = Frame.fromRgba(3, 1, px);
  const e = new Encoder(3, 1);
  e.addFrame(f);
  const one = e.getBuffer();
  e.addFrame(f);
  const two = e.getBuffer();
  const first = two.subarray(19, one.length - 1);
  assert.deepEqual(two.subarray(one.length - 1, -1), first);
  assert.deepEqual(f.buffer, px);
  assert.equal(f.transparent, null);
  assert.equal(f.palette, null);
});

// Rows in the order an interlaced image stores them: every 8th from 0, every 8th from 4,
// every 4th from 2, every 2nd from 1.
function passOrder(h) {
  const rows = [];
  for (const [start, step] of [[0, 8], [4, 8], [2, 4], [1, 2]]) for (let y = start; y < h; y += step) rows.push(y);
  return rows;
}

test('interlaced frames: flag set, rows in four-pass order', () => {
  for (let h = 1; h <= 17; h++) {
    const w = 3;
    const px = Buffer.from(Array.from({ length: w * h }, (_, i) => i % 256));
    const f = Frame.fromIndexedPixels(w, h, px, uniquePalette(64));
    f.interlaced = true;
    const buf = encode(w, h, [f]);
    const img = image(buf);
    assert.equal(img.info.interlaced, true, `height ${h}`);
    assert.equal(img.descriptor[9], 0xc0 | 5, `height ${h}`);
    // The rows as stored, read with the flag cleared.
    const flat = Buffer.from(buf);
    flat[located(flat, 0).descriptor + 9] &= ~0x40;
    const stored = passOrder(h).flatMap((y) => [...px.subarray(y * w, y * w + w)]);
    assert.deepEqual(indicesOf(flat), stored, `height ${h}`);
    // omggif's own de-interlacing skips an empty pass wrongly, so it is trusted from 5 rows.
    if (h >= 5) assert.deepEqual(indicesOf(buf), [...px], `height ${h}`);
  }
  const rgb = Frame.fromRgb(2, 9, Buffer.from(Array.from({ length: 54 }, (_, i) => i * 4)));
  rgb.interlaced = true;
  const img = image(encode(2, 9, [rgb]));
  assert.equal(img.info.interlaced, true);
  for (let i = 0; i < 18; i++) assert.deepEqual([...img.rgba.subarray(i * 4, i * 4 + 4)], [i * 12, i * 12 + 4, i * 12 + 8, 255]);
});

// A file as a decoder would hand its frames back: RGBA pixels (alpha 0 where transparent)
// with the local table as frame palette and the transparent index set, or indexed pixels.
test('frames as decoded come back with the same colours and transparency', () => {
  const w = 40;
  const h = 30;
  const palette = uniquePalette(16, 3);
  const src = Frame.fromIndexedPixels(w, h, randomIndices(w * h, 16, 5), palette, 4);
  const original = encode(w, h, [src]);
  const ref = image(original);

  const asRgba = Buffer.from(ref.rgba);
  for (let i = 3; i < asRgba.length; i += 4) if (asRgba[i] === 7) asRgba.fill(0, i - 3, i + 1);
  const withPalette = Frame.fromRgba(w, h, asRgba);
  withPalette.setPalette(ref.table);
  withPalette.transparent = ref.info.transparent_index;
  const withoutPalette = Frame.fromRgba(w, h, asRgba);
  const indexed = Frame.fromIndexedPixels(w, h, Buffer.from(indicesOf(original)), ref.table, ref.info.transparent_index);

  for (const [name, frame] of [['RGBA with its palette', withPalette], ['RGBA alone', withoutPalette], ['indexed', indexed]]) {
    const again = image(encode(w, h, [frame]));
    assert.deepEqual(again.rgba, ref.rgba, name);
    assert.notEqual(again.info.transparent_index, null, name);
  }
});

test('omggif reads every kind of frame back exactly', () => {
  const w = 160;
  const h = 120;
  const n = w * h;
  const next = rng(42);
  const global = uniquePalette(32, 1);
  const frames = [];
  const expect = [];  // per frame: indices, or RGBA colours (alpha 7 where transparent)

  frames.push(Frame.fromIndexedPixels(w, h, randomIndices(n, 32, 1)));
  expect.push({ indices: [...frames[0].buffer], local: false });

  const local = uniquePalette(200, 9);
  const lf = Frame.fromIndexedPixels(w, h, randomIndices(n, 200, 2), local, 17);
  lf.delay = 12;
  lf.dispose = DisposalMethod.Background;
  frames.push(lf);
  expect.push({ indices: [...lf.buffer], local: true, transparent: 17, delay: 12, disposal: 2 });

  const flat = (bpp, alphaZeroEvery) => {
    const colours = Array.from({ length: 40 }, () => [next() & 255, next() & 255, next() & 255]);
    const px = Buffer.alloc(n * bpp);
    const want = new Uint8Array(n * 4);
    for (let i = 0; i < n; i++) {
      const c = colours[Math.floor(i / 37) % colours.length];
      px.set(c, i * bpp);
      const clear = alphaZeroEvery && i % alphaZeroEvery === 0;
      if (bpp === 4) px[i * 4 + 3] = clear ? 0 : 1 + (i % 255);
      want.set(clear ? [0, 0, 0, 7] : [...c, 255], i * 4);
    }
    return { px, want };
  };
  const rgb = flat(3, 0);
  frames.push(Frame.fromRgb(w, h, rgb.px));
  expect.push({ rgba: rgb.want });
  const rgba = flat(4, 13);
  frames.push(Frame.fromRgba(w, h, rgba.px));
  expect.push({ rgba: rgba.want, transparentSet: true });
  const hexPx = flat(4, 0);
  const hexes = [];
  for (let i = 0; i < n; i++) hexes.push('#' + [...hexPx.px.subarray(i * 4, i * 4 + 3)].map((v) => v.toString(16).padStart(2, '0')).join(''));
  frames.push(Frame.fromHex(w, h, hexes));
  expect.push({ rgba: hexPx.want });

  const il = Frame.fromIndexedPixels(w, h, randomIndices(n, 256, 3), uniquePalette(256, 4));
  il.interlaced = true;
  frames.push(il);
  expect.push({ indices: [...il.buffer], local: true, interlaced: true });

  const e = new Encoder(w, h, global);
  e.setRepeat(-1);
  for (const f of frames) e.addFrame(f);
  const buf = e.getBuffer();
  const reader = new GifReader(buf);
  assert.equal(reader.numFrames(), frames.length);
  assert.equal(reader.loopCount(), 0);
  for (let k = 0; k < frames.length; k++) {
    const x = expect[k];
    const img = image(buf, k);
    if (x.indices) {
      assert.deepEqual(indicesOf(buf, k), x.indices, `frame ${k}`);
      assert.equal(img.info.has_local_palette, x.local, `frame ${k}`);
      if (x.local) assert.deepEqual(img.table.subarray(0, frames[k].palette.length), frames[k].palette, `frame ${k}`);
      else assert.deepEqual(img.table, global);
    } else {
      assert.deepEqual(img.rgba, x.rgba, `frame ${k}`);
      assert.equal(img.info.transparent_index !== null, !!x.transparentSet, `frame ${k}`);
    }
    assert.equal(img.info.interlaced, !!x.interlaced, `frame ${k}`);
    if (x.delay !== undefined) assert.equal(img.info.delay, x.delay);
    if (x.disposal !== undefined) assert.equal(img.info.disposal, x.disposal);
    if (x.transparent !== undefined) assert.equal(img.info.transparent_index, x.transparent);
  }
});

test('long streams pass the code table reset', () => {
  for (const [colours, seed] of [[256, 7], [4, 8], [2, 9]]) {
    const w = 300;
    const h = 200;
    const px = randomIndices(w * h, colours, seed);
    const buf = encode(w, h, [Frame.fromIndexedPixels(w, h, px, uniquePalette(colours))]);
    // Codes are at most 12 bits, so more than 6144 bytes hold more than 4096 codes.
    assert.ok(image(buf).subBlocks.reduce((a, b) => a + b, 0) > 6144, `${colours} colours`);
    assert.deepEqual(indicesOf(buf), [...px], `${colours} colours`);
  }
});

// Random colours: far more than 256 distinct, so the frame goes through NeuQuant.
function manyColours(n, seed, clearEvery = 0) {
  const next = rng(seed);
  const px = Buffer.alloc(n * 4);
  for (let i = 0; i < n; i++) {
    px.set([next() & 255, next() & 255, next() & 255, clearEvery && i % clearEvery === 0 ? 0 : 1 + (next() % 255)], i * 4);
  }
  return px;
}

test('over 256 colours: the NeuQuant colour map at the frame speed, nearest entries', () => {
  const w = 64;
  const h = 48;
  const px = manyColours(w * h, 21);
  const opaque = Buffer.from(px);
  for (let i = 3; i < opaque.length; i += 4) opaque[i] = 255;
  for (const speed of [undefined, 1, 30]) {
    const buf = encode(w, h, [Frame.fromRgba(w, h, px, speed)]);
    const img = image(buf);
    const q = new gifsmith.NeuQuant(speed ?? 10, 256, opaque);
    assert.equal(img.info.palette_size, 256, `speed ${speed}`);
    assert.deepEqual(img.table, q.colorMapRgb(), `speed ${speed}`);
    assert.equal(img.info.transparent_index, null);
    const indices = indicesOf(buf);
    for (let i = 0; i < w * h; i++) assert.equal(indices[i], q.indexOf(opaque.subarray(i * 4, i * 4 + 4)), `pixel ${i}`);
  }
});

test('exact at 256 colours, NeuQuant at 257', () => {
  const px = Buffer.alloc(257 * 4);
  for (let i = 0; i < 257; i++) px.set([i & 255, i >> 8, 9, 255], i * 4);
  const at256 = image(encode(256, 1, [Frame.fromRgba(256, 1, px.subarray(0, 1024))]));
  assert.deepEqual(at256.table, Buffer.from(Array.from({ length: 256 }, (_, i) => [i, 0, 9]).flat()));
  const at257 = image(encode(257, 1, [Frame.fromRgba(257, 1, px)]));
  assert.equal(at257.info.palette_size, 256);
  assert.deepEqual(at257.table, new gifsmith.NeuQuant(10, 256, px).colorMapRgb());
});

// Fully transparent pixels keep an entry of their own after the network's 255, so no
// opaque pixel can turn transparent.
test('over 256 colours with transparent pixels: one entry of their own, marked', () => {
  const w = 64;
  const h = 64;
  const px = manyColours(w * h, 22, 97);
  const buf = encode(w, h, [Frame.fromHex(w, h, Array.from({ length: w * h }, (_, i) =>
    '#' + [...px.subarray(i * 4, i * 4 + 4)].map((v) => v.toString(16).padStart(2, '0')).join('')))]);
  const img = image(buf);
  assert.equal(img.info.palette_size, 256);
  assert.equal(img.info.transparent_index, 255);
  const last = Math.floor((w * h - 1) / 97) * 97;
  assert.deepEqual([...img.table.subarray(765)], [...px.subarray(last * 4, last * 4 + 3)]);
  const indices = indicesOf(buf);
  for (let i = 0; i < w * h; i++) {
    assert.equal(indices[i] === 255, i % 97 === 0, `pixel ${i}`);
    assert.equal(img.rgba[i * 4 + 3], i % 97 === 0 ? 7 : 255, `pixel ${i}`);
  }
});

// A file with local and global tables, transparency, interlacing and settings, read by the
// Decoder in both colour outputs and written again frame by frame: every frame looks the
// same and keeps its transparency. (Decoded frames come in display order, not interlaced.)
test('frames from the Decoder are written with their colours and transparency', () => {
  const w = 48;
  const h = 20;
  const global = uniquePalette(32, 2);
  const frames = [];
  const a = Frame.fromIndexedPixels(w, h, randomIndices(w * h, 64, 31), uniquePalette(64, 5), 9);
  a.delay = 7;
  a.dispose = DisposalMethod.Background;
  frames.push(a);
  frames.push(Frame.fromIndexedPixels(w, h, randomIndices(w * h, 32, 32), undefined, 3));
  const b = Frame.fromRgba(w, h, manyColours(w * h, 33, 5).map((v, i) => (i % 4 === 3 || v < 128 ? v : v & 0xf0)));
  b.interlaced = true;
  frames.push(b);
  frames.push(Frame.fromRgb(w, h, Buffer.from(randomIndices(w * h * 3, 4, 34).map((v) => v * 60))));
  const original = encode(w, h, frames, global);

  const { Decoder, DecodeOptions, ColorOutput } = gifsmith;
  for (const output of [ColorOutput.IndexedPixels, ColorOutput.Rgba]) {
    const opts = new DecodeOptions();
    opts.setColorOutput(output);
    const dec = new Decoder(original, opts);
    const e = new Encoder(dec.width, dec.height, dec.globalPalette);
    for (let f = dec.readNextFrame(); f; f = dec.readNextFrame()) e.addFrame(f);
    const again = e.getBuffer();
    assert.equal(new GifReader(again).numFrames(), frames.length);
    for (let k = 0; k < frames.length; k++) {
      const was = image(original, k);
      const now = image(again, k);
      const label = `output ${output}, frame ${k}`;
      assert.deepEqual(now.rgba, was.rgba, label);
      assert.equal(now.info.transparent_index === null, was.info.transparent_index === null, label);
      assert.equal(now.info.delay, was.info.delay, label);
      assert.equal(now.info.disposal, was.info.disposal, label);
    }
  }
});
