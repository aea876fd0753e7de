'use strict';
// The WebAssembly build's Promise forms run on Workers (lib/wasm/pool.js), not on the calling
// thread: the caller's event loop keeps turning while they run, they give the sync forms'
// bytes, calls settle in the order they came, and a Worker that dies rejects what it held
// with an Error with a code. Run against the WebAssembly build in a process of its own
// (GIFSMITH_WASM), as test/wasm.test.js runs the tables; skipped when it has not been built.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..');
const wasmFile = path.join(root, 'wasm', 'gifsmith_animation.wasm');
const onWasm = process.env.GIFSMITH_WASM && process.env.GIFSMITH_WASM !== '0';

if (!onWasm) {
  test('the Worker checks pass on the WebAssembly build', { skip: !fs.existsSync(wasmFile) && 'wasm/gifsmith_animation.wasm not built (npm run build:wasm)' }, () => {
    const env = { ...process.env, GIFSMITH_WASM: wasmFile };
    delete env.NODE_TEST_CONTEXT;
    const r = spawnSync(process.execPath, ['--test', '--test-reporter=tap', __filename], { cwd: root, encoding: 'utf8', env, timeout: 300_000 });
    const lines = r.stdout.split('\n');
    const failures = lines.flatMap((l, i) => (/^\s*not ok/.test(l) ? lines.slice(i, i + 16) : []));
    assert.equal(r.status, 0, `${failures.join('\n')}\n${r.stderr}`);
  });
} else {
  const anim = require('../animation.js');
  const { pool } = require('../lib/wasm/node.js').loadWasm(process.env.GIFSMITH_WASM === '1' ? undefined : process.env.GIFSMITH_WASM);

  // Photo-like frames (slow to quantise) with a seed of their own.
  function frames(width, height, count, seed = 1) {
    let s = seed;
    const next = () => ((s = (Math.imul(s, 1103515245) + 12345) >>> 0) >>> 16) & 255;
    return Array.from({ length: count }, (_, k) => {
      const data = Buffer.alloc(width * height * 4);
      for (let i = 0; i < data.length; i += 4) {
        const x = (i / 4) % width;
        data[i] = (x + k * 5 + (next() & 31)) & 255;
        data[i + 1] = ((i >> 10) + next()) & 255;
        data[i + 2] = (x * 3) & 255;
        data[i + 3] = 255;
      }
      return { data, delay: 40 };
    });
  }

  // Turns of the event loop (setImmediate after setImmediate) until `promise` settles.
  async function turnsWhile(promise) {
    let turns = 0;
    let done = false;
    promise.then(() => (done = true), () => (done = true));
    while (!done) {
      await new Promise(setImmediate);
      turns++;
    }
    return turns;
  }

  test('the Promise forms run off the calling thread: its event loop turns while they run, and they give the sync bytes', async (t) => {
    t.after(() => anim.concurrency(0));
    const f = frames(320, 240, 6);
    const options = { width: 320, height: 240, effort: 10 };
    const gif = anim.encodeSync(f, options);
    const q = anim.quantizeSync(f[0].data, { colors: 32, width: 320, dither: 1 });
    const shrunk = anim.transformSync(gif, { resize: { width: 160 } });
    const calls = [
      ['encode', () => anim.encode(f, options), (out) => assert.ok(out.equals(gif))],
      ['quantize', () => anim.quantize(f[0].data, { colors: 32, width: 320, dither: 1 }), (out) => assert.deepEqual(out, q)],
      ['transform', () => anim.transform(gif, { resize: { width: 160 } }), (out) => assert.ok(out.equals(shrunk))],
    ];
    for (const [name, call, check] of calls) {
      const p = call();
      // Work on this thread would run in one turn; on a Worker, the loop turns throughout.
      const turns = await turnsWhile(p);
      assert.ok(turns > 20, `${name}: ${turns} turns of the caller's event loop while it ran`);
      check(await p);
    }
    // An encoder fed through addAsync encodes on a Worker too, and add, takeBytes and finish
    // mixed with it give the same file.
    const e = new anim.AnimationEncoder(options);
    const parts = [];
    const first = e.addAsync(f[0]);
    assert.ok((await turnsWhile(first)) > 0);
    await first;
    parts.push(e.takeBytes());
    e.add(f[1]);
    await Promise.all(f.slice(2, 5).map((x) => e.addAsync(x)));
    parts.push(e.takeBytes());
    e.add(f[5]);
    parts.push(e.finish());
    assert.ok(Buffer.concat(parts).equals(gif));
    assert.ok(parts.every((p) => Buffer.isBuffer(p)));
  });

  test('a decode that grows the instance\'s memory gives every frame, as the sync form and the reader do', async () => {
    // 12 frames of 1000 x 800: the memory grows while the frames are made, which empties the
    // views made before (all frames but the last came back empty).
    const f = Array.from({ length: 12 }, (_, k) => {
      const data = Buffer.alloc(1000 * 800 * 4);
      for (let i = 0; i < data.length; i += 4) data.set([(i >> 4) + k * 9, k * 20, (i >> 14) & 255, 255], i);
      return { data };
    });
    const gif = anim.encodeSync(f, { width: 1000, height: 800, effort: 1 });
    const want = anim.decodeSync(gif).frames;
    assert.equal(want.length, 12);
    assert.ok(want.every((x) => x.data.length === 1000 * 800 * 4));
    const got = (await anim.decode(gif)).frames;
    assert.deepEqual(got.map((x) => x.data), want.map((x) => x.data));
    let k = 0;
    for await (const x of anim.readFrames(gif)) assert.ok(x.data.equals(want[k++].data), `frame ${k - 1}`);
    assert.equal(k, 12);
  });

  test('concurrency(n) sizes the pool; with one Worker, calls settle in the order they came', async (t) => {
    t.after(() => anim.concurrency(0));
    const f = frames(96, 64, 3);
    const options = { width: 96, height: 64 };
    const want = anim.encodeSync(f, options);
    for (const n of [1, 3]) {
      anim.concurrency(n);
      const order = [];
      await Promise.all(Array.from({ length: 8 }, (_, i) => anim.encode(f, options).then((out) => {
        assert.ok(out.equals(want));
        order.push(i);
      })));
      assert.ok(pool.workers.length <= n, `${pool.workers.length} Workers for concurrency(${n})`);
      if (n === 1) assert.deepEqual(order, [0, 1, 2, 3, 4, 5, 6, 7]);
      else assert.equal(pool.workers.length, n);
    }
  });

  test('a Worker that dies rejects what it held with code WorkerExited; later calls get a new one', async (t) => {
    t.after(() => anim.concurrency(0));
    anim.concurrency(1);
    const f = frames(320, 240, 4, 7);
    const options = { width: 320, height: 240, effort: 10 };
    const gif = anim.encodeSync(f, options);
    // A reader and an encoder whose state is on the one Worker, and an encode running there.
    const reader = anim.readFrames(gif)[Symbol.asyncIterator]();
    assert.equal((await reader.next()).value.index, 0);
    const encoder = new anim.AnimationEncoder(options);
    await encoder.addAsync(f[0]);
    const encoding = anim.encode(f, options);
    const [worker] = pool.workers;
    assert.equal(pool.workers.length, 1);
    await worker.terminate();
    const adding = encoder.addAsync(f[1]);
    for (const [name, p] of [['encode', encoding], ['readFrames', reader.next()], ['addAsync', adding]]) {
      await assert.rejects(p, (e) => {
        assert.ok(e instanceof Error, name);
        assert.equal(e.code, 'WorkerExited', `${name}: ${e.message}`);
        return true;
      });
    }
    // The encoder's state went with its Worker: it says so, and does not hang.
    assert.throws(() => encoder.finish(), { code: 'WorkerExited' });
    assert.ok((await anim.encode(f, options)).equals(gif));
    assert.equal((await anim.decode(gif)).frames.length, 4);
  });
}
