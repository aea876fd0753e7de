'use strict';
// The asynchronous functions of gifsmith/animation share the process: they leave libuv's pool
// to fs and the rest, settle every Promise whatever the thread count, and survive Workers that
// end with jobs in flight. concurrency() sets their threads.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const anim = require('../animation');
const { byteRng, throwsWith } = require('./helpers');

// Frames of noise with a moving square: every frame changes and needs a local palette, so the
// encode is long for its size.
function noiseFrames(w, h, count, seed) {
  const next = byteRng(seed);
  return Array.from({ length: count }, (_, k) => {
    const data = new Uint8Array(w * h * 4);
    for (let i = 0; i < data.length; i++) data[i] = next();
    for (let i = 3; i < data.length; i += 4) data[i] = 255;
    for (let y = 0; y < 16; y++) data.fill(0, ((y + k) * w + k) * 4, ((y + k) * w + k + 16) * 4);
    return { data, delay: 40 };
  });
}

// The WebAssembly build (GIFSMITH_WASM) has no threads: a job's parts run on the thread that
// queues it, so there is no pool to leave to fs, and the default limit is 1.
const onWasm = process.env.GIFSMITH_WASM && process.env.GIFSMITH_WASM !== '0';
const defaultThreads = os.availableParallelism();

const small = noiseFrames(32, 24, 4, 7);
const smallOptions = { width: 32, height: 24 };
const smallGif = anim.encodeSync(small, smallOptions);

test('long encodes in flight leave the pool to fs: a readFile and a small decode finish first', async () => {
  const file = path.join(os.tmpdir(), `gifsmith-sched-${process.pid}.txt`);
  fs.writeFileSync(file, 'hello');
  try {
    // Several times the pool's four threads' worth of parts, each long.
    const frames = noiseFrames(320, 240, 48, 1);
    const order = [];
    const options = { width: 320, height: 240, effort: 10 };
    const encoded = anim.encode(frames, options).then((gif) => {
      order.push('encode');
      return gif;
    });
    // Another behind it: what the pool would hold after the read's first step.
    const second = anim.encode(frames, options);
    const read = new Promise((resolve, reject) => {
      fs.readFile(file, 'utf8', (err, text) => {
        if (err) return reject(err);
        order.push('readFile');
        resolve(text);
      });
    });
    const decoded = anim.decode(smallGif).then((a) => {
      order.push('decode');
      return a;
    });
    const [gif, text, a] = await Promise.all([encoded, read, decoded, second]);
    assert.equal(text, 'hello');
    assert.equal(a.frames.length, 4);
    assert.equal(anim.decodeSync(gif).frames.length, 48);
    assert.equal(order.at(-1), 'encode', `finished in the order ${order.join(', ')}`);
  } finally {
    fs.unlinkSync(file);
  }
});

test('concurrency(): the default, values set, and bad values refused', async (t) => {
  t.after(() => anim.concurrency(0));
  assert.equal(anim.concurrency(), defaultThreads);
  for (const [n, expected] of [[1, 1], [3, 3], [1024, 1024], [0, defaultThreads]]) {
    assert.equal(anim.concurrency(n), expected, `concurrency(${n})`);
    assert.equal(anim.concurrency(), expected);
  }
  for (const [bad, Type] of [[-1, RangeError], [1.5, RangeError], [NaN, RangeError], [Infinity, RangeError],
    [1025, RangeError], ['2', TypeError], [null, TypeError], [2n, TypeError]]) {
    throwsWith(() => anim.concurrency(bad), 'InvalidArg', /concurrency must be an integer from 0 to 1024/);
    assert.throws(() => anim.concurrency(bad), Type);
  }
  assert.equal(anim.concurrency(), defaultThreads, 'a refused value changes nothing');
});

test('one thread, or the limit changed while jobs run: every job of every kind settles as its sync twin does', async (t) => {
  t.after(() => anim.concurrency(0));
  const frames = noiseFrames(64, 48, 12, 3);
  const options = { width: 64, height: 48 };
  const gif = anim.encodeSync(frames, options);
  const rgba = frames[0].data;
  const q = anim.quantizeSync(rgba, { colors: 16 });
  const transformOptions = { frames: { step: 2 }, resize: { width: 32, height: 24 }, colors: 32 };
  const transformed = anim.transformSync(gif, transformOptions);
  const resized = anim.resizeSync(rgba, 64, 48, { width: 32, height: 24 });
  const jobs = () => [
    anim.encode(frames, options).then((out) => assert.deepEqual(out, gif)),
    anim.decode(gif).then((a) => assert.deepEqual(a.frames.map((f) => f.data), anim.decodeSync(gif).frames.map((f) => f.data))),
    anim.quantize(rgba, { colors: 16 }).then((out) => assert.deepEqual(out, q)),
    anim.applyPalette(rgba, q.palette).then((out) => assert.deepEqual(out, anim.applyPaletteSync(rgba, q.palette))),
    anim.transform(gif, transformOptions).then((out) => assert.deepEqual(out, transformed)),
    anim.resize(rgba, 64, 48, { width: 32, height: 24 }).then((out) => assert.deepEqual(out, resized)),
    (async () => {
      const e = new anim.AnimationEncoder(options);
      for (const f of frames) await e.addAsync(f);
      assert.deepEqual(e.finish(), gif);
    })(),
    (async () => {
      let n = 0;
      for await (const f of anim.readFrames(gif)) assert.deepEqual(f.data, anim.decodeSync(gif).frames[n++].data);
      assert.equal(n, 12);
    })(),
  ];
  anim.concurrency(1);
  await Promise.all([...jobs(), ...jobs()]);
  const running = [...jobs(), ...jobs(), ...jobs()];
  anim.concurrency(2);
  const more = jobs();
  anim.concurrency(1);
  await Promise.all([...running, ...more]);
});

test('Workers that end with jobs in flight: the main thread\'s jobs and later ones are unharmed', async () => {
  const source = `
    const { parentPort, workerData } = require('node:worker_threads');
    const anim = require(workerData.root + '/animation');
    const next = ((s) => () => (s = (s * 1103515245 + 12345) >>> 0) >>> 24)(workerData.seed);
    const frames = Array.from({ length: 20 }, () => ({ data: Uint8Array.from({ length: 96 * 64 * 4 }, next) }));
    const gif = anim.encodeSync(frames.slice(0, 3), { width: 96, height: 64 });
    for (let i = 0; i < 6; i++) {
      anim.encode(frames, { width: 96, height: 64 });
      anim.decode(gif);
      anim.quantize(frames[i].data, { colors: 64 });
      const e = new anim.AnimationEncoder({ width: 96, height: 64 });
      e.addAsync(frames[i]);
      (async () => { for await (const f of anim.readFrames(gif)) {} })();
    }
    parentPort.postMessage('queued');
    if (workerData.exit) setImmediate(() => process.exit(0));`;
  const frames = noiseFrames(96, 64, 10, 9);
  const options = { width: 96, height: 64 };
  const expected = anim.encodeSync(frames, options);
  for (let round = 0; round < 3; round++) {
    const workers = Array.from({ length: 4 }, (_, k) => {
      const w = new Worker(source, { eval: true, workerData: { root: path.join(__dirname, '..'), seed: k + 1, exit: k % 2 === 1 } });
      const gone = new Promise((resolve) => w.once('exit', resolve));
      const queued = new Promise((resolve, reject) => {
        w.once('message', resolve);
        w.once('error', reject);
      });
      return { w, gone, queued };
    });
    const mine = Array.from({ length: 8 }, () => anim.encode(frames, options));
    for (const { w, queued } of workers) {
      await queued;
      w.terminate();
    }
    await Promise.all(workers.map(({ gone }) => gone));
    for (const out of await Promise.all(mine)) assert.deepEqual(out, expected);
  }
  assert.deepEqual(await anim.encode(frames, options), expected);
});
