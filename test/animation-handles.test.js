'use strict';
// test/animation-handles.test.js: the native state behind readFrames' iterators and
// AnimationEncoder objects. Dropped without return() or finish() in a loop that never yields,
// their memory goes with the collections (a child process with --expose-gc, resident memory
// under a ceiling); a handle of another copy of the addon in the same process is refused.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const entry = path.join(__dirname, '..', 'animation.js');
const addon = path.join(__dirname, '..', 'build', 'Release', 'gifsmith_animation.node');

// 1,500 objects of 320 x 240 dropped mid-way, a collection every 50. Each holds at least a
// frame (300 KiB) and its canvas; kept until the loop ends, they would come to over 400 MiB.
const loops = [
  ['a readFrames iterator advanced by hand, never returned', 'const it = readFrames(gif)[Symbol.iterator](); it.next(); it.next();'],
  ['an AnimationEncoder given a frame, never finished', 'new AnimationEncoder({ width: W, height: H }).add(frames[i % 3]);'],
];

// On the WebAssembly build (GIFSMITH_WASM), weak references are JavaScript's, whose targets
// stay alive until the running job ends: there the memory comes back once the loop yields.
const onWasm = process.env.GIFSMITH_WASM && process.env.GIFSMITH_WASM !== '0';
// A sanitizer's allocator keeps freed memory in quarantine, so resident memory says nothing there.
const skip =
  (onWasm && 'the WebAssembly build frees it once the loop yields') ||
  (Boolean(process.env.ASAN_OPTIONS) && 'resident memory under a sanitizer build');
for (const [name, body] of loops) {
  test(`memory in a loop that never yields: ${name}`, { skip }, () => {
    const script = `
      const { readFrames, AnimationEncoder, encodeSync } = require(${JSON.stringify(entry)});
      const W = 320, H = 240;
      const frames = [0, 1, 2].map((k) => {
        const data = Buffer.alloc(W * H * 4);
        for (let i = 0; i < data.length; i++) data[i] = (i * (k + 3)) & 255;
        return { data, delay: 50 };
      });
      const gif = encodeSync(frames, { width: W, height: H });
      let base = 0, peak = 0;
      for (let i = 0; i < 1500; i++) {
        ${body}
        if (i % 50 === 49) {
          global.gc();
          const rss = process.memoryUsage().rss;
          if (i === 49) base = rss;
          peak = Math.max(peak, rss);
        }
      }
      process.stdout.write(String((peak - base) / 1048576));`;
    const grown = Number(execFileSync(process.execPath, ['--expose-gc', '-e', script], { encoding: 'utf8' }));
    assert.ok(grown < 96, `resident memory grew by ${grown.toFixed(1)} MiB`);
  });
}

test('handles dropped with no handle made after them: their memory goes once the loop yields', { skip }, () => {
  // No later handle sweeps the table: the objects' finalisers, which run once the loop turns,
  // must release the states themselves.
  const script = `
    const { AnimationEncoder } = require(${JSON.stringify(entry)});
    const W = 320, H = 240;
    const data = Buffer.alloc(W * H * 4);
    for (let i = 0; i < data.length; i++) data[i] = (i * 7) & 255;
    const settle = async () => {
      for (let i = 0; i < 6; i++) {
        global.gc();
        await new Promise(setImmediate);
      }
      return process.memoryUsage().rss;
    };
    (async () => {
      const base = await settle();
      let kept = [];
      for (let i = 0; i < 300; i++) {
        const e = new AnimationEncoder({ width: W, height: H });
        e.add({ data });
        kept.push(e);
      }
      const full = process.memoryUsage().rss;
      kept = null;
      const after = await settle();
      process.stdout.write(JSON.stringify([(full - base) / 1048576, (after - base) / 1048576]));
    })();`;
  const [full, after] = JSON.parse(execFileSync(process.execPath, ['--expose-gc', '-e', script], { encoding: 'utf8' }));
  assert.ok(full > 60, `300 encoders held ${full.toFixed(1)} MiB`);
  assert.ok(after < full / 3, `dropped, they still hold ${after.toFixed(1)} of ${full.toFixed(1)} MiB`);
});

test("a handle of another copy of the addon is refused, not read as this copy's state", (t) => {
  if (!fs.existsSync(addon)) return t.skip('no local build');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'gifsmith-copy-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  // Two files: the process loads each on its own, with its own tags and tables.
  const copies = ['a', 'b'].map((n) => {
    const file = path.join(dir, `${n}.node`);
    fs.copyFileSync(addon, file);
    const m = { exports: {} };
    process.dlopen(m, file);
    return m.exports;
  });
  const { encodeSync } = require(entry);
  const gif = encodeSync([{ data: Buffer.alloc(16, 255) }], { width: 2, height: 2 });
  const reader = copies[0].readerOpen(gif, 4, 2 ** 20, false);
  assert.throws(() => copies[1].readerNext(reader), { code: 'InvalidArg' });
  // The copy that made it still takes it.
  assert.equal(copies[0].readerNext(reader).data.length, 16);
});
