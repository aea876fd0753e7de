'use strict';
// Out of memory on the WebAssembly build is the Error the native addon gives (code
// GenericFailure, the same message), never a WebAssembly.RuntimeError, and the module goes on
// working: a copy into the instance that does not fit, and C++ code that runs out (which
// stops the instance, replaced for the next call). Each case runs in a child process whose
// WebAssembly memories are held to 256 MiB (V8's --wasm-max-mem-pages), on this thread and
// on the Workers. Skipped when the WebAssembly build has not been made.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..');
const wasmFile = path.join(root, 'wasm', 'gifsmith_animation.wasm');
const skip = !fs.existsSync(wasmFile) && 'wasm/gifsmith_animation.wasm not built (npm run build:wasm)';
const kPages = 4096; // 256 MiB of 64 KiB pages

const builder = JSON.stringify(path.join(__dirname, 'gif-builder.js'));
// A 16383 x 16383 screen: a 1 GiB canvas, within maxPixels and this memoryLimit.
const screen = `const { gif } = require(${builder});
  s.file = gif().header(16383, 16383).image().trailer().buffer();
  s.o = { memoryLimit: 2 ** 32 };`;
// 300 MB of pixels: their copy into the instance does not fit.
const pixels = 's.px = Buffer.alloc(3e8, 7); s.pal = Buffer.from([0, 0, 0, 7, 7, 7]);';
// 4000 x 4000 of many colours: the frame fits, the encoder's work does not.
const photo = `s.px = Buffer.alloc(4000 * 4000 * 4, 7);
  for (let i = 0; i < s.px.length; i += 4099) s.px[i] = i & 255;`;
const usableRead = 'a.decodeSync(tiny).width === 1 && [...a.readFrames(tiny)].length === 0';
const usableQuantize = 'a.quantizeSync(Buffer.alloc(8)).indices.length === 2';
const cases = [
  ...[
    ['decodeSync', 'a.decodeSync(s.file, s.o)'],
    ['decode', 'a.decode(s.file, s.o)'],
    ['readFrames (for...of)', '[...a.readFrames(s.file, s.o)]'],
    ['readFrames (for await)', '(async () => { for await (const f of a.readFrames(s.file, s.o)); })()'],
  ].map(([name, call]) => ({ name, setup: screen, call, message: 'Failed to get next frame info: out of memory', check: usableRead })),
  ...[
    ['quantizeSync', 'a.quantizeSync(s.px)'],
    ['quantize', 'a.quantize(s.px)'],
    ['applyPaletteSync', 'a.applyPaletteSync(s.px, s.pal)'],
    ['applyPalette', 'a.applyPalette(s.px, s.pal)'],
  ].map(([name, call]) => ({ name, setup: pixels, call, message: 'Failed to quantize: out of memory', check: usableQuantize })),
  ...[
    ['encodeSync', 'a.encodeSync([{ data: s.px }], { width: 4000, height: 4000 })', true],
    ['encode', 'a.encode([{ data: s.px }], { width: 4000, height: 4000 })', false],
  ].map(([name, call, restarts]) => ({
    name: `${name} (the C++ code runs out)`,
    setup: photo,
    call,
    message: 'Failed to encode the animation: out of memory',
    check: `a.encodeSync([{ data: Buffer.alloc(16) }], { width: 2, height: 2 }).length > 0 && ${usableQuantize}` +
      (restarts ? ' && wasm.local.restarts === 1' : ''),
  })),
  {
    // The encoder is on a Worker from its first addAsync: the frame does not fit there.
    name: 'AnimationEncoder addAsync',
    setup: 's.e = new a.AnimationEncoder({ width: 9000, height: 9000 }); s.px = Buffer.alloc(9000 * 9000 * 4);',
    call: '(s.p = s.e.addAsync({ data: s.px }))',
    message: 'Failed to encode the animation: out of memory',
    check: 's.p instanceof Promise && s.e.takeBytes().length === 0',
  },
];

function script(c) {
  return `'use strict';
const a = require(${JSON.stringify(path.join(root, 'animation.js'))});
const wasm = require(${JSON.stringify(path.join(root, 'lib', 'wasm', 'node.js'))}).loadWasm();
const tiny = Buffer.from('474946383961010001000000003b', 'hex');
const s = {};
(async () => {
${c.setup}
let error = null;
try {
  await ${c.call};
} catch (e) {
  error = { isError: e instanceof Error, code: e.code, message: e.message };
}
let usable;
try {
  usable = ${c.check};
} catch (e) {
  usable = String(e);
}
console.log(JSON.stringify({ error, usable }));
})();
`;
}

for (const c of cases) {
  test(`out of memory on the WebAssembly build in ${c.name}: an Error with a code, the module usable`, { skip }, () => {
    const r = spawnSync(process.execPath, [`--wasm-max-mem-pages=${kPages}`, '-e', script(c)], {
      encoding: 'utf8',
      env: { ...process.env, GIFSMITH_WASM: '1' },
      timeout: 120_000,
    });
    assert.equal(r.status, 0, `exit ${r.status} ${r.signal}: ${r.stderr}`);
    const out = JSON.parse(r.stdout.trim().split('\n').pop());
    assert.deepEqual(out, { error: { isError: true, code: 'GenericFailure', message: c.message }, usable: true });
  });
}
