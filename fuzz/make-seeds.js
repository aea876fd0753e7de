'use strict';
// Writes the committed seed inputs under fuzz/corpus/<target>/ (reader, lzw_decoder,
// roundtrip) from the streams the tests build and files the Encoder writes, each in the
// input layout its fuzz target reads. Rerun after changing a layout:
//   node fuzz/make-seeds.js
const fs = require('node:fs');
const path = require('node:path');
const { gif, lzwEncode } = require('../test/gif-builder');
const g = require('..');

const corpus = path.join(__dirname, 'corpus');

function write(target, name, bytes) {
  const dir = path.join(corpus, target);
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, name), Buffer.from(bytes));
}

// Deterministic noise, so reruns write the same files.
function noise(n, seed) {
  const out = new Uint8Array(n);
  let s = seed >>> 0;
  for (let i = 0; i < n; i++) {
    s = (Math.imul(s, 1103515245) + 12345) >>> 0;
    out[i] = s >>> 16;
  }
  return out;
}

const ramp = (n, mod) => Uint8Array.from({ length: n }, (_, i) => i % mod);

// reader: one settings byte (bit 0 unknown blocks, 1 end code check, 2 consistency check,
// 3 small limit, 4 default limit, 7 RGBA for the mixed decoder), then the file.
function encoded() {
  const e = new g.Encoder(20, 20, Buffer.from([0, 0, 0, 255, 255, 255]));
  e.setRepeat(-1);
  e.addFrame(g.Frame.fromRgba(20, 20, Buffer.from(noise(20 * 20 * 4, 3))));
  const f = g.Frame.fromIndexedPixels(20, 20, Buffer.from(ramp(400, 2)));
  f.interlaced = true;
  f.transparent = 1;
  e.addFrame(f);
  return e.getBuffer();
}
const files = {
  'two-images': gif().header(4, 4).image().image({ indices: ramp(1, 2) }).trailer().buffer(),
  'interlaced-local': gif().header(3, 10).gce({ transparent: 2, delay: 7, disposal: 2 })
    .image({ width: 3, height: 10, interlaced: true, local: 2, indices: ramp(30, 8), minCodeSize: 3 })
    .trailer().buffer(),
  'extensions': gif().header(8, 8).netscape(0).comment('seed').application('XMPDataXMP', [1, 2, 3])
    .gce({ userInput: true }).image({ width: 8, height: 8, indices: ramp(64, 4) }).trailer().buffer(),
  'stray-block': gif().header(4, 4).image().raw(0x99, 0x01, 0xaa, 0x00).image().trailer().buffer(),
  'min-code-1': gif().header(4, 4).image({ width: 4, height: 4, minCodeSize: 1, indices: ramp(16, 2) })
    .trailer().buffer(),
  'min-code-11': gif().header(4, 4).image({ width: 4, height: 4, minCodeSize: 11, indices: ramp(16, 200) })
    .trailer().buffer(),
  'no-global-87a': gif().header(5, 2, { gct: -1, sig: 'GIF87a' })
    .image({ width: 5, height: 2, local: 0, indices: ramp(10, 2) }).trailer().buffer(),
  'no-end-code': gif().header(4, 4).image({ lzw: { endCode: false } }).image().trailer().buffer(),
  'full-table': gif().header(128, 64).image({ width: 128, height: 64, minCodeSize: 8,
    indices: noise(8192, 9), lzw: { clearWhenFull: false } }).trailer().buffer(),
  'encoded': encoded(),
};
for (const [name, file] of Object.entries(files)) {
  for (const settings of file.length > 2000 ? [0x00] : [0x00, 0x13, 0x8e]) {
    write('reader', `${name}-${settings.toString(16).padStart(2, '0')}`, [settings, ...file]);
  }
}

// lzw_decoder: minimum code size - 1, capacity (16 bits, little-endian), piece seed (0: one
// feed call), code size of an earlier image on the same decompressor (0: none), then the
// code stream.
const streams = [
  ['zeros-2', 2, new Uint8Array(64), {}, 7, 0],
  ['ramp-1', 1, ramp(200, 2), {}, 0, 8],
  ['noise-8', 8, noise(600, 5), {}, 19, 2],
  ['full-table-8', 8, noise(4000, 11), { clearWhenFull: false }, 0, 0],
  ['cleared-4', 4, noise(3000, 13).map((v) => v & 15), {}, 41, 11],
  ['wide-11', 11, noise(300, 17), {}, 3, 1],
  ['no-end-3', 3, ramp(100, 8), { endCode: false }, 0, 0],
];
for (const [name, min, indices, knobs, cut, earlier] of streams) {
  const cap = indices.length;
  write('lzw_decoder', name, [min - 1, cap & 255, cap >> 8, cut, earlier, ...lzwEncode(indices, min, knobs)]);
}

// roundtrip: screen width and height (mod 25), global palette length (16 bits, mod 800) and
// bytes, repeat (16 bits), frame count - 1, then per frame: kind (0 RGBA, 1 RGB, 2 indexed,
// 3 hex), flags (1 interlaced, 2 user input, 4-8 disposal, 16 transparent, 32 frame palette,
// 64 few colours, 128 wrong pixel count), and the values the flags ask for. What the input
// leaves out comes from a generator.
const u16 = (v) => [v & 255, v >> 8];
function frame({ kind, flags = 0, transparent = 0, palette = [], speed = 10, delay = 0, left = 0,
  top = 0, body = [] }) {
  const out = [kind, flags];
  if (flags & 16) out.push(transparent);
  if (flags & 32) out.push(...u16(palette.length), ...palette);
  out.push(speed - 1, ...u16(delay), left, top, ...body);
  return out;
}
// Few-colours bodies: colour count (16 bits), the colours, two bytes per pixel choosing one.
const few = (k, bpp, n, seed) => [...u16(k), ...noise(k * bpp, seed), ...noise(2 * n, seed + 1)];
const screen = (w, h, palette, repeat, frames) =>
  [w, h, ...u16(palette.length), ...palette, ...u16(repeat & 0xffff), frames.length - 1, ...frames.flat()];
const seeds = {
  'every-kind': screen(16, 16, [0, 0, 0, 255, 255, 255], -1, [
    frame({ kind: 0, flags: 0x50, transparent: 3, body: few(40, 4, 256, 1) }),
    frame({ kind: 1, flags: 0x41, speed: 1, delay: 3, body: few(30, 3, 256, 3) }),
    frame({ kind: 2, flags: 0x35, transparent: 3, palette: [...noise(9, 5)], delay: 5,
      body: ramp(256, 3) }),
    frame({ kind: 3, flags: 0x7a, palette: [...noise(12, 6)], speed: 30, body: few(12, 4, 256, 7) }),
  ]),
  'many-colours': screen(24, 24, [], 3, [frame({ kind: 0, flags: 0x10, body: [...noise(2304, 8)] })]),
  'no-palette': screen(5, 3, [], 0, [frame({ kind: 2, body: [...ramp(15, 7)] })]),
  'wrong-count': screen(4, 4, [1, 2, 3], 1, [frame({ kind: 0, flags: 0x80, body: [...noise(65, 9)] }),
    frame({ kind: 2, flags: 0x80, body: [...ramp(16, 2), 0] })]),
  'empty': screen(0, 0, [...noise(768, 10)], 2, [frame({ kind: 0 }), frame({ kind: 1 })]),
};
for (const [name, bytes] of Object.entries(seeds)) write('roundtrip', name, bytes);
