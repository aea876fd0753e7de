'use strict';
// Running out of memory is an Error, never an abort: each allocating entry point is called in
// a child process whose address space is limited (RLIMIT_AS, the limit of `ulimit -v`) to
// what its setup left mapped plus a little headroom, so that only the call under test, which
// needs far more, runs out. The child sets the limit on itself with prlimit once the setup
// is done, prints the Error it caught and whether its objects still work, and must exit
// normally.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..');
const kHeadroomKb = 200 * 1024;
const havePrlimit = spawnSync('prlimit', ['--version']).status === 0;

// Setups keep what they make in `s` (inputs too, so that no collection during the call frees
// room); `call` runs the entry point; `check` says, afterwards, whether the objects are still
// usable. Every call needs far more than the headroom.
const big = 'const big = Buffer.alloc(6e8);';
const hexes = "const hexes = new Array(3000).fill('f'.repeat(1e6));";
const cases = [
  { name: 'rgbaToHex', setup: 'const px = Buffer.alloc(4e8, 1);', call: 'g.rgbaToHex(px)' },
  { name: 'rgbToHex', setup: 'const px = Buffer.alloc(3e8, 1);', call: 'g.rgbToHex(px)' },
  { name: 'hexToRgba', setup: hexes, call: 'g.hexToRgba(hexes)' },
  { name: 'hexToRgb', setup: hexes, call: 'g.hexToRgb(hexes)' },
  { name: 'indexedToRgba', setup: 'const px = Buffer.alloc(6e8);', call: 'g.indexedToRgba(px, Buffer.alloc(768))' },
  { name: 'indexedToHex', setup: 'const px = Buffer.alloc(4e8);', call: 'g.indexedToHex(px, Buffer.alloc(768))' },
  { name: 'Frame.fromRgba', setup: big, call: 'Frame.fromRgba(20000, 7500, big)' },
  { name: 'Frame.fromRgb', setup: big, call: 'Frame.fromRgb(20000, 10000, big)' },
  { name: 'Frame.fromIndexedPixels', setup: big, call: 'Frame.fromIndexedPixels(40000, 15000, big)' },
  { name: 'Frame.fromHex', setup: hexes, call: 'Frame.fromHex(1, 3000, hexes)' },
  {
    name: 'Frame buffer getter',
    setup: 's.px = Buffer.alloc(6e8); s.f = Frame.fromIndexedPixels(40000, 15000, s.px);',
    call: 's.f.buffer',
    check: 's.f.width === 40000 && s.f.palette === null',
  },
  {
    name: 'Frame palette getter',
    setup: 's.pal = Buffer.alloc(6e8); s.f = Frame.fromIndexedPixels(1, 1, Buffer.alloc(1), s.pal);',
    call: 's.f.palette',
    check: 's.f.buffer.length === 1',
  },
  {
    name: 'Frame setBuffer',
    setup: `${big} s.f = Frame.fromRgba(1, 1, Buffer.from([1, 2, 3, 4]));`,
    call: 's.f.setBuffer(big)',
    check: "s.f.buffer.equals(Buffer.from([1, 2, 3, 4]))",
  },
  {
    name: 'Frame setPalette',
    setup: `${big} s.f = Frame.fromIndexedPixels(1, 1, Buffer.alloc(1), Buffer.from([9, 9, 9]));`,
    call: 's.f.setPalette(big)',
    check: "s.f.palette.equals(Buffer.from([9, 9, 9]))",
  },
  {
    // Over 256 colours: the quantiser's copy of the pixels and the indices do not fit.
    name: 'Encoder addFrame',
    setup: `const px = Buffer.alloc(6e8);
      for (let i = 0; i < 3000; i++) px[i] = i & 255, px[i + 3000] = i >> 8;
      s.f = Frame.fromRgb(20000, 10000, px);
      s.e = new Encoder(20000, 10000);
      s.before = s.e.getBuffer();`,
    call: 's.e.addFrame(s.f)',
    message: 'Failed to write a frame: out of memory',
    check: 's.e.getBuffer().equals(s.before)',
  },
  {
    // The data of images of random indices takes more room than their pixels.
    name: 'Encoder getBuffer',
    setup: `const px = require('node:crypto').randomFillSync(Buffer.alloc(8192 * 8192));
      const f = Frame.fromIndexedPixels(8192, 8192, px);
      s.e = new Encoder(8192, 8192, Buffer.alloc(768));
      for (let k = 0; k < 5; k++) s.e.addFrame(f);
      s.e2 = new Encoder(1, 1, Buffer.alloc(6));`,
    call: 's.e.getBuffer()',
    check: 's.e.width === 8192 && s.e2.getBuffer().length > 0',
  },
  {
    name: 'new Decoder',
    setup: big,
    call: 'new Decoder(big)',
    message: 'Failed to create a GIF decoder: out of memory',
    check: "new Decoder(tiny).width === 1",
  },
  {
    name: 'DecodeOptions readInfo',
    setup: `${big} s.o = new DecodeOptions();`,
    call: 's.o.readInfo(big)',
    message: 'Failed to create a GIF decoder: out of memory',
    check: "s.o.readInfo(tiny).width === 1",
  },
  {
    name: 'Decoder readNextFrame',
    setup: `const { gif } = require(${JSON.stringify(path.join(__dirname, 'gif-builder.js'))});
      const file = gif().header(40000, 30000).image({ width: 40000, height: 30000, data: [0] })
        .image().trailer().buffer();
      const o = new DecodeOptions();
      o.setMemoryLimit(1e10);
      s.d = new Decoder(file, o);`,
    call: 's.d.readNextFrame()',
    message: 'Failed to get next frame info: out of memory',
    check: 's.d.width === 40000',
  },
  // gifsmith/animation: a 1 GiB canvas, within the default maxPixels and a memoryLimit that
  // allows it with its frame, that cannot be made.
  ...[
    ['decodeSync', 'a.decodeSync(s.file, s.o)'],
    ['decode', 'a.decode(s.file, s.o)'],
    ['readFrames (for...of)', '[...a.readFrames(s.file, s.o)]'],
    ['readFrames (for await)', '(async () => { for await (const f of a.readFrames(s.file, s.o)); })()'],
  ].map(([name, call]) => ({
    name: `animation ${name}`,
    setup: `const { gif } = require(${JSON.stringify(path.join(__dirname, 'gif-builder.js'))});
      s.file = gif().header(16383, 16383).image().trailer().buffer();
      s.o = { memoryLimit: 2 ** 32 };`,
    call,
    message: 'Failed to get next frame info: out of memory',
    check: 'a.decodeSync(tiny).width === 1 && [...a.readFrames(tiny)].length === 0',
  })),
  // Frames under 1 MiB each, kept in numbers until they pass the headroom: no one Buffer is
  // large, but together they run out, and the engine must not be the one to find that.
  ...[
    ['decodeSync', 'a.decodeSync(s.file)'],
    ['readFrames (for...of)', '[...a.readFrames(s.file)]'],
  ].map(([name, call]) => ({
    name: `animation ${name}, frames under 1 MiB in numbers`,
    setup: `const { gif } = require(${JSON.stringify(path.join(__dirname, 'gif-builder.js'))});
      const b = gif().header(480, 480);
      for (let i = 0; i < 600; i++) b.image();
      s.file = b.trailer().buffer();`,
    call,
    check: 'a.decodeSync(tiny).width === 1 && [...a.readFrames(tiny)].length === 0',
  })),
  {
    // The frame's copy, made before addAsync returns, does not fit: a rejected Promise, and
    // the encoder takes the next call.
    name: 'animation AnimationEncoder addAsync',
    setup: 's.e = new a.AnimationEncoder({ width: 16000, height: 16000 }); s.px = Buffer.alloc(16000 * 16000 * 4);',
    call: '(s.p = s.e.addAsync({ data: s.px }))',
    message: 'Failed to encode the animation: out of memory',
    check: 's.p instanceof Promise && s.e.takeBytes().length === 0',
  },
  // gifsmith/animation colours: 3e8 pixels, whose indices alone are over the headroom.
  ...[
    ['quantizeSync', 'a.quantizeSync(s.px)'],
    ['quantize', 'a.quantize(s.px)'],
    ['applyPaletteSync', 'a.applyPaletteSync(s.px, s.pal)'],
    ['applyPalette', 'a.applyPalette(s.px, s.pal)'],
  ].map(([name, call]) => ({
    name: `animation ${name}`,
    setup: 's.px = Buffer.alloc(12e8, 7); s.pal = Buffer.from([0, 0, 0, 7, 7, 7]);',
    call,
    message: 'Failed to quantize: out of memory',
    check: 'a.quantizeSync(Buffer.alloc(8)).indices.length === 2',
  })),
];

function script(c) {
  return `'use strict';
const g = require(${JSON.stringify(root)});
const { Encoder, Frame, Decoder, DecodeOptions } = g;
const a = require(${JSON.stringify(path.join(root, 'animation.js'))});
const fs = require('node:fs');
const tiny = Buffer.from('474946383961010001000000003b', 'hex');
const s = {};
const vmSize = () => Number(fs.readFileSync('/proc/self/status', 'utf8').match(/VmSize:\\s+(\\d+)/)[1]);
(async () => {
${c.setup}
// The libuv pool starts its threads at its first use: here, not under the limit, where a
// thread it cannot create ends the process.
await require('node:fs/promises').stat('/');
// What the setup dropped (an encoder's outgrown stream blocks, say) is collected first, and
// the engine frees such memory on a thread of its own: the limit is taken once the mapped
// size has settled, so that it counts only what is live and no collection during the call
// can free room for it.
let mapped = Infinity;
for (let tries = 0; tries < 40; tries++) {
  global.gc();
  await new Promise((r) => setTimeout(r, 25));
  const now = vmSize();
  if (now >= mapped) break;
  mapped = now;
}
require('node:child_process').execFileSync('prlimit', [
  \`--pid=\${process.pid}\`,
  \`--as=\${(mapped + ${kHeadroomKb}) * 1024}\`,
]);
let error = null;
try {
  await ${c.call};
} catch (e) {
  error = { isError: e instanceof Error, code: e.code, message: e.message };
}
let usable;
try {
  usable = ${c.check || 'true'};
} catch (e) {
  usable = String(e);
}
console.log(JSON.stringify({ error, usable }));
})();
`;
}

function run(c) {
  return spawnSync(process.execPath, ['--expose-gc', '-e', script(c)], {
    encoding: 'utf8',
    maxBuffer: 1 << 20,
  });
}

// Under a sanitizer the runtime reserves terabytes of address space, which no limit leaves
// room for; without prlimit (Linux's util-linux) there is no way to set one.
const skip = Boolean(process.env.ASAN_OPTIONS) || process.platform !== 'linux' || !havePrlimit;

for (const c of cases) {
  test(`out of memory in ${c.name}: an Error with a code, objects usable`, { skip }, () => {
    const r = run(c);
    assert.equal(r.signal, null, `killed by ${r.signal}: ${r.stderr}`);
    assert.equal(r.status, 0, `exit ${r.status}: ${r.stderr}`);
    const out = JSON.parse(r.stdout.trim().split('\n').pop());
    assert.deepEqual(out, {
      error: { isError: true, code: 'GenericFailure', message: c.message || 'out of memory' },
      usable: true,
    });
  });
}
