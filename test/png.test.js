'use strict';
// decodePng and encodePng: every kind of PNG file read to the pixels pngjs (what the command
// used before) gives, RGBA written so that it comes back exact, and broken files refused by
// name. Files are made here, row by row, with node:zlib, so that every colour type, bit depth,
// filter type and interlacing is met.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { PNG } = require('pngjs');
const { decodePng, decodePngSync, encodePng, encodePngSync } = require('../animation');
const { throwsWith, rejectsWith, rng } = require('./helpers');

// --- a PNG builder ---

const crcTable = new Int32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c;
});
function crc(bytes) {
  let c = -1;
  for (const b of bytes) c = crcTable[(c ^ b) & 255] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}
function chunk(type, body = Buffer.alloc(0)) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(body.length, 0);
  head.write(type, 4, 'latin1');
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), body])), 0);
  return Buffer.concat([head, body, tail]);
}
const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const CHANNELS = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };
const PASSES = [[0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4], [0, 2, 2, 4], [1, 0, 2, 2], [0, 1, 1, 2]];

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}
// Filters a row with `type`; the row above is `prior` (unfiltered), bpp the byte distance.
function filterRow(type, row, prior, bpp) {
  return row.map((v, i) => {
    const a = i >= bpp ? row[i - bpp] : 0, b = prior ? prior[i] : 0, c = prior && i >= bpp ? prior[i - bpp] : 0;
    const pred = [0, a, b, (a + b) >> 1, paeth(a, b, c)][type];
    return (v - pred) & 255;
  });
}

// A PNG of `samples(x, y)` -> the pixel's samples at `depth`, row filters taken in turn.
function makePng({ width, height, type, depth, interlace = false, samples, palette, trns, extra = [] }) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = depth;
  ihdr[9] = type;
  ihdr[12] = interlace ? 1 : 0;
  const bitsPerPixel = CHANNELS[type] * depth;
  const bpp = Math.max(1, bitsPerPixel >> 3);
  const raw = [];
  let filter = 0;
  for (const [x0, y0, dx, dy] of interlace ? PASSES : [[0, 0, 1, 1]]) {
    let prior = null;
    for (let y = y0; y < height; y += dy) {
      const values = [];
      for (let x = x0; x < width; x += dx) values.push(...samples(x, y));
      if (values.length === 0) break;
      const row = new Uint8Array(Math.ceil((values.length * depth) / 8));
      values.forEach((v, i) => {
        if (depth === 16) {
          row[2 * i] = v >> 8;
          row[2 * i + 1] = v & 255;
        } else if (depth === 8) row[i] = v;
        else row[(i * depth) >> 3] |= v << (8 - depth - ((i * depth) & 7));
      });
      raw.push(filter, ...filterRow(filter, row, prior, bpp));
      filter = (filter + 1) % 5;
      prior = row;
    }
  }
  return Buffer.concat([
    SIGNATURE,
    chunk('IHDR', ihdr),
    ...(palette ? [chunk('PLTE', Buffer.from(palette.flat()))] : []),
    ...(trns ? [chunk('tRNS', Buffer.from(trns))] : []),
    ...extra,
    chunk('IDAT', zlib.deflateSync(Buffer.from(raw))),
    chunk('IEND'),
  ]);
}

// The kinds of file, each with samples that reach the extremes of its depth.
function kinds() {
  const out = [];
  const random = rng(7);
  for (const interlace of [false, true]) {
    for (const [width, height] of [[1, 1], [13, 11]]) {
      for (const depth of [1, 2, 4, 8, 16]) {
        const max = 2 ** depth - 1;
        const v = (x, y, k) => (x * 7 + y * 3 + k * 5) % (max + 1);
        out.push({ width, height, type: 0, depth, interlace, samples: (x, y) => [v(x, y, 0)] });
        out.push({ width, height, type: 0, depth, interlace, samples: (x, y) => [v(x, y, 0)], trns: depth === 16 ? [max >> 8, max & 255] : [0, Math.min(max, 1)], name: 'grey with a tRNS colour' });
        if (depth >= 8) {
          out.push({ width, height, type: 2, depth, interlace, samples: (x, y) => [v(x, y, 0), v(x, y, 1), max - v(x, y, 2)] });
          const k = [v(1, 0, 0), v(1, 0, 1), max - v(1, 0, 2)];
          out.push({ width, height, type: 2, depth, interlace, samples: (x, y) => [v(x, y, 0), v(x, y, 1), max - v(x, y, 2)], trns: k.flatMap((s) => [s >> 8, s & 255]), name: 'RGB with a tRNS colour' });
          out.push({ width, height, type: 4, depth, interlace, samples: (x, y) => [v(x, y, 0), v(x, y, 2)] });
          out.push({ width, height, type: 6, depth, interlace, samples: (x, y) => [v(x, y, 0), v(x, y, 1), v(x, y, 2), v(x, y, 3)] });
        }
        if (depth <= 8) {
          const entries = Math.min(max + 1, 40);
          const palette = Array.from({ length: entries }, () => [random() & 255, random() & 255, random() & 255]);
          const samples = (x, y) => [(x * 5 + y) % entries];
          out.push({ width, height, type: 3, depth, interlace, samples, palette });
          out.push({ width, height, type: 3, depth, interlace, samples, palette, trns: palette.slice(0, Math.ceil(entries / 2)).map((_, i) => i * 37 & 255), name: 'palette with tRNS' });
        }
      }
    }
  }
  // Chunks the reader passes over: ancillary ones before and between IDAT.
  out.push({ width: 4, height: 3, type: 6, depth: 8, samples: (x, y) => [x * 60, y * 80, 9, 200], extra: [chunk('gAMA', Buffer.from([0, 0, 0xb1, 0x8f])), chunk('tEXt', Buffer.from('Comment\0hi'))], name: 'with ancillary chunks' });
  return out;
}

const label = (k) => `${k.name ?? `type ${k.type}`} depth ${k.depth} ${k.width}x${k.height}${k.interlace ? ' interlaced' : ''}`;

test('decodePng gives the pixels pngjs gives, for every colour type, bit depth and filter, interlaced or not', async () => {
  for (const kind of kinds()) {
    const file = makePng(kind);
    const want = PNG.sync.read(file);
    const got = decodePngSync(file);
    assert.deepEqual([got.width, got.height], [want.width, want.height], label(kind));
    assert.ok(got.data.equals(want.data), label(kind));
    assert.ok((await decodePng(file)).data.equals(want.data), `${label(kind)} (async)`);
  }
});

test('decodePng on photographs and a split image data stream, as pngjs', (t) => {
  const dir = path.join(__dirname, '..', '..', 'shared', 'images');
  const photos = fs.existsSync(dir) ? fs.readdirSync(dir).filter((f) => f.endsWith('.png')) : [];
  for (const name of photos) {
    const file = fs.readFileSync(path.join(dir, name));
    assert.ok(decodePngSync(file).data.equals(PNG.sync.read(file).data), name);
  }
  if (photos.length === 0) t.diagnostic('no ../shared/images: photographs skipped');
  // IDAT cut into chunks of 7 bytes, and a stream of stored blocks.
  const rgba = Buffer.from(Array.from({ length: 9 * 7 * 4 }, (_, i) => (i * 29) & 255));
  for (const level of [0, 9]) {
    const plain = PNG.sync.write(Object.assign(new PNG({ width: 9, height: 7 }), { data: rgba }), { deflateLevel: level });
    const png = PNG.sync.read(plain);
    assert.ok(decodePngSync(plain).data.equals(png.data), `level ${level}`);
  }
  const raw = [];
  for (let y = 0; y < 7; y++) raw.push(0, ...rgba.subarray(y * 36, y * 36 + 36));
  const z = zlib.deflateSync(Buffer.from(raw));
  const pieces = [];
  for (let at = 0; at < z.length; at += 7) pieces.push(chunk('IDAT', z.subarray(at, at + 7)));
  const ihdr = Buffer.from([0, 0, 0, 9, 0, 0, 0, 7, 8, 6, 0, 0, 0]);
  const split = Buffer.concat([SIGNATURE, chunk('IHDR', ihdr), ...pieces, chunk('IEND')]);
  assert.ok(decodePngSync(split).data.equals(rgba));
});

// Pixels of `count` distinct RGBA values (alpha too when `alpha`), in runs and at random.
function pixels(width, height, count, alpha, seed) {
  const random = rng(seed);
  const values = Array.from({ length: Math.min(count, 4096) }, () => [random() & 255, random() & 255, random() & 255, alpha ? random() & 255 : 255]);
  const px = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; i++) {
    const c = count > 4096 ? [random() & 255, random() & 255, random() & 255, alpha ? random() & 255 : 255]
      : values[i % 3 === 0 ? random() % values.length : Math.floor(i / 5) % values.length];
    px.set(c, i * 4);
  }
  return px;
}

test('encodePng writes files that give every pixel back, through pngjs and through decodePng', async () => {
  const cases = [
    // [width, height, colours, alpha]: each palette depth, its limits, and both truecolour kinds.
    [1, 1, 1, false], [7, 3, 2, true], [9, 5, 4, false], [17, 9, 5, true], [33, 8, 16, false],
    [31, 17, 17, true], [64, 40, 256, true], [64, 40, 257, false], [70, 30, 5000, false], [70, 30, 100000, true],
    [1, 3000, 3, false], [3000, 1, 300, true],
  ];
  for (const [width, height, count, alpha] of cases) {
    const rgba = pixels(width, height, count, alpha, width * height + count);
    for (const effort of [1, 4, 10]) {
      const name = `${width}x${height}, ${count} colours${alpha ? ' with alpha' : ''}, effort ${effort}`;
      const file = encodePngSync(rgba, { width, height, effort });
      assert.ok(PNG.sync.read(file).data.equals(rgba), `${name}: pngjs`);
      assert.ok(decodePngSync(file).data.equals(rgba), `${name}: decodePng`);
      if (effort === 4) assert.ok((await encodePng(rgba, { width, height })).equals(file), `${name}: async`);
    }
  }
  // Data that does not compress: stored blocks, still exact.
  const noise = Buffer.from(Array.from({ length: 80 * 60 * 4 }, rng(3)).map((v) => v & 255));
  const file = encodePngSync(noise, { width: 80, height: 60 });
  assert.ok(PNG.sync.read(file).data.equals(noise));
  assert.ok(file.length < noise.length * 1.01 + 200);
});

test('decodePng refuses broken files with an Error naming what is wrong', async () => {
  const good = makePng({ width: 3, height: 2, type: 3, depth: 8, samples: (x) => [x], palette: [[1, 2, 3], [4, 5, 6], [7, 8, 9]] });
  const ihdrAt = 8;
  const idatAt = good.indexOf('IDAT') - 4;
  const patched = (at, bytes) => {
    const b = Buffer.from(good);
    b.set(bytes, at);
    return b;
  };
  const rechunked = (type, body) => Buffer.concat([good.subarray(0, idatAt), chunk(type, body), good.subarray(idatAt)]);
  const withIhdr = (bytes) => Buffer.concat([SIGNATURE, chunk('IHDR', Buffer.from(bytes)), good.subarray(8 + 25)]);
  const zIdat = (raw) => Buffer.concat([good.subarray(0, idatAt), chunk('IDAT', raw), chunk('IEND')]);
  const cases = [
    [Buffer.from('GIF89a'), 'not a PNG file (no PNG signature)'],
    [good.subarray(0, 20), 'the file ends inside a chunk'],
    [good.subarray(0, idatAt), 'the file has no IDAT chunk'],
    [patched(ihdrAt + 9, [0xff]), 'a chunk fails its CRC check'],
    [Buffer.concat([SIGNATURE, chunk('PLTE', Buffer.from([1, 2, 3]))]), 'the file does not begin with an IHDR chunk'],
    [withIhdr([0, 0, 0, 0, 0, 0, 0, 1, 8, 6, 0, 0, 0]), 'the image is 0 pixels wide or high'],
    [withIhdr([0, 0, 0, 1, 0, 0, 0, 1, 4, 2, 0, 0, 0]), 'unsupported bit depth for its colour type'],
    [withIhdr([0, 0, 0, 1, 0, 0, 0, 1, 8, 5, 0, 0, 0]), 'unsupported colour type'],
    [withIhdr([0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 2]), 'unsupported compression, filter or interlace method'],
    [withIhdr([0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0]), 'the IHDR chunk is malformed'],
    [makePng({ width: 2, height: 1, type: 3, depth: 8, samples: (x) => [x] }), 'a palette image without a PLTE chunk'],
    [makePng({ width: 2, height: 1, type: 3, depth: 8, samples: (x) => [x * 2], palette: [[0, 0, 0], [1, 1, 1]] }), "a pixel's palette index is past the palette's end"],
    [rechunked('tRNS', Buffer.alloc(4)), 'the tRNS chunk is malformed'],
    [rechunked('ZZZZ', Buffer.alloc(1)), 'the file has an unknown critical chunk'],
    [zIdat(zlib.deflateSync(Buffer.from([0, 0, 1, 2]))), 'the image data ends before the last row'],
    [zIdat(zlib.deflateSync(Buffer.from([5, 0, 1, 2, 0, 0, 1, 2]))), 'a row has an unknown filter type'],
    [zIdat(Buffer.from([0x78, 0x9c, 0xfd, 0xff, 0xff])), 'the image data holds invalid Huffman codes'],
    [zIdat(Buffer.from([0x78, 0x9c, 0xff, 0xff, 0xff])), 'the image data holds an invalid deflate block'],
    [zIdat(Buffer.from([0x78, 0x00, 1, 2])), 'the image data has no valid zlib header'],
    [zIdat(Buffer.from([0x78, 0x9c, 0x07, 0x00, 0x00, 0xff, 0xff])), 'the image data holds an invalid deflate block'],
    // A match that reaches back past the start: fixed codes, length 3 at distance 1, at once.
    [zIdat(Buffer.from([0x78, 0x9c, 0x03, 0x02, 0x00])), 'the image data refers back before its start'],
  ];
  for (const [file, message] of cases) {
    throwsWith(() => decodePngSync(file), 'GenericFailure', `Failed to read the PNG: ${message}`);
    await rejectsWith(decodePng(file), 'GenericFailure', `Failed to read the PNG: ${message}`);
  }
  // A file cut off after its last IDAT still gives its pixels.
  assert.ok(decodePngSync(good.subarray(0, good.length - 12)).data.equals(decodePngSync(good).data));
  // maxPixels is checked before the image is allocated.
  const huge = withIhdr([0, 1, 0, 0, 0, 1, 0, 0, 8, 6, 0, 0, 0]);
  throwsWith(() => decodePngSync(huge, { maxPixels: 2 ** 32 - 1 }), 'GenericFailure', 'Failed to read the PNG: the image has more pixels than the limit allows');
  throwsWith(() => decodePngSync(good, { maxPixels: 5 }), 'GenericFailure', 'Failed to read the PNG: the image has more pixels than the limit allows');
  // With the limit raised, a 16 GiB image whose data could not fill it is refused before its
  // rows are allocated (they were, and zero-filled: the process was killed for its memory).
  throwsWith(() => decodePngSync(huge, { maxPixels: Number.MAX_SAFE_INTEGER }), 'GenericFailure', 'Failed to read the PNG: the image data ends before the last row');
  await rejectsWith(decodePng(huge, { maxPixels: Number.MAX_SAFE_INTEGER }), 'GenericFailure', 'Failed to read the PNG: the image data ends before the last row');
});

test('PNG functions: bad arguments name the argument, what was expected and what came', async () => {
  const rgba = Buffer.alloc(16);
  const cases = [
    [() => decodePngSync('x.png'), TypeError, 'png must be a Buffer, Uint8Array, Uint8ClampedArray, ArrayBuffer or SharedArrayBuffer; got a string of length 5'],
    [() => decodePngSync(Buffer.alloc(0), { maxPixels: 0 }), RangeError, 'options.maxPixels must be an integer from 1 to 9007199254740991; got number 0'],
    [() => encodePngSync(rgba), TypeError, 'options.width must be an integer from 1 to 2147483647; got undefined'],
    [() => encodePngSync(rgba, { width: 2, height: 3 }), RangeError, 'rgba holds 16 bytes; a 2 x 3 RGBA image needs 24'],
    [() => encodePngSync(rgba, { width: 2, height: 2, effort: 11 }), RangeError, 'options.effort must be an integer from 1 to 10; got number 11'],
    [() => encodePngSync([1, 2], { width: 2, height: 2 }), TypeError, 'rgba must be a Buffer, Uint8Array, Uint8ClampedArray, ArrayBuffer or SharedArrayBuffer; got an Array of length 2'],
  ];
  for (const [call, Type, message] of cases) {
    assert.equal(throwsWith(call, 'InvalidArg', message).constructor, Type);
  }
  await rejectsWith(encodePng(rgba, { width: 3, height: 2 }), 'InvalidArg', 'rgba holds 16 bytes; a 3 x 2 RGBA image needs 24');
});
