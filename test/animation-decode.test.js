'use strict';
// gifsmith/animation reading: compositing rules on hand-built files, loop counts, option
// checks, limits, partial results, and the async forms (copies, concurrency, workers).
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { execFileSync } = require('node:child_process');
const { decode, decodeSync, readFrames } = require('../animation');
const { gif, tableOf } = require('./gif-builder');
const { compositing, compositingFile, richAnimation, localTablesOnly } = require('./animations');
const { gifsmith, throwsWith, rejectsWith } = require('./helpers');

// The largest screen whose frames can be returned: a GIF's 65535 x 65535, or the engine's
// largest Buffer at 4 bytes a pixel.
const MAX_PIXELS = Math.min(65535 * 65535, Math.floor(require('node:buffer').constants.MAX_LENGTH / 4));

// A screen as text, one character a pixel: '.' fully transparent, a digit k the colour of
// entry k of tableOf() (every test table is one; entry 0 is opaque black), '?' anything else.
function screen(data) {
  let out = '';
  for (let i = 0; i < data.length; i += 4) {
    if (data[i + 3] === 0) {
      out += '.';
      continue;
    }
    const k = data[i];
    const ok = data[i + 3] === 255 && data[i + 1] === ((2 * k) & 255) && data[i + 2] === ((3 * k) & 255);
    out += ok && k < 10 ? String(k) : '?';
  }
  return out;
}

const frames = (file) => decodeSync(file).frames.map((f) => screen(f.data));

test('compositing: each image over the screen left by the ones before, then its disposal', () => {
  for (const c of compositing) {
    const [name, , , , want] = c;
    assert.deepEqual(frames(compositingFile(c)), want, name);
  }
});

test('compositing: a stored disposal 4 reads 3 on the frame, as applied, and 0 on the Decoder\'s', () => {
  const file = compositingFile(compositing.find(([name]) => name.startsWith('disposal 4 restores')));
  assert.deepEqual(decodeSync(file).frames.map((f) => f.dispose), [1, 3, 1]);
  const d = new gifsmith.Decoder(file);
  assert.deepEqual([d.readNextFrame(), d.readNextFrame(), d.readNextFrame()].map((f) => f.dispose), [1, 0, 1]);
});

test('compositing: local tables with no global one; each frame reports its own image', () => {
  const a = decodeSync(localTablesOnly());
  assert.deepEqual(a.frames.map((f) => screen(f.data)), ['12', '.5']);
  assert.deepEqual(a.frames.map(({ data, ...rest }) => rest), [
    { delay: 70, index: 0, left: 0, top: 0, width: 2, height: 1, dispose: 2 },
    { delay: 0, index: 1, left: 1, top: 0, width: 1, height: 1, dispose: 3 },
  ]);
  assert.ok(Buffer.isBuffer(a.frames[0].data));
  assert.notEqual(a.frames[0].data.buffer, a.frames[1].data.buffer);
});

test('loop counts plays: 0 for ever, 1 without a loop block, a stored count n as n + 1', () => {
  const cases = [[null, 1], [0, 0], [1, 2], [4, 5], [65535, 65536]];
  for (const [count, loop] of cases) {
    const b = gif().header(1, 1);
    if (count !== null) b.netscape(count);
    const file = b.image().trailer().buffer();
    assert.equal(decodeSync(file).loop, loop, `count ${count}`);
    assert.equal(readFrames(file).loop, loop, `count ${count}`);
  }
});

test('a file without images gives no frames, a 0 x 0 screen empty ones; bytes come as Buffer, Uint8Array or Uint8ClampedArray', async () => {
  const empty = gif().header(3, 2).trailer().buffer();
  assert.deepEqual(decodeSync(empty), { width: 3, height: 2, loop: 1, frames: [] });
  assert.deepEqual([...readFrames(empty)], []);
  // A 0 x 0 screen shows nothing of its images: every frame is empty, in every form.
  const none = gif().header(0, 0).image({ width: 2, height: 2 }).image().trailer().buffer();
  assert.deepEqual(decodeSync(none).frames.map((f) => f.data.length), [0, 0]);
  assert.deepEqual((await decode(none)).frames.map((f) => f.data.length), [0, 0]);
  const steps = [];
  for await (const f of readFrames(none)) steps.push(f.data.length);
  assert.deepEqual(steps, [0, 0]);
  const file = gif().header(1, 1).image({ indices: [1] }).trailer().buffer();
  const ab = new ArrayBuffer(file.length + 3);
  for (const bytes of [file, new Uint8Array(file), new Uint8ClampedArray(ab, 3).fill(0)]) {
    if (bytes instanceof Uint8ClampedArray) bytes.set(file);
    assert.deepEqual(frames(bytes), ['1']);
    assert.deepEqual((await decode(bytes)).frames.map((f) => screen(f.data)), ['1']);
  }
});

// --- argument checks: the same Error from every form ---

const badArguments = [
  [['GIF89a'], 'TypeError', 'gif must be a Buffer, Uint8Array, Uint8ClampedArray, ArrayBuffer or SharedArrayBuffer; got a string of length 6'],
  [[new Uint16Array(4)], 'TypeError', 'gif must be a Buffer, Uint8Array, Uint8ClampedArray, ArrayBuffer or SharedArrayBuffer; got a Uint16Array of 8 bytes'],
  [[undefined], 'TypeError', 'gif must be a Buffer, Uint8Array, Uint8ClampedArray, ArrayBuffer or SharedArrayBuffer; got undefined'],
  // Known by what the engine made, not by a prototype that a Proxy or setPrototypeOf can fake.
  [[new Proxy(Buffer.alloc(8), {})], 'TypeError', 'gif must be a Buffer, Uint8Array, Uint8ClampedArray, ArrayBuffer or SharedArrayBuffer; got a Proxy'],
  [[Object.setPrototypeOf(new Uint16Array(4), Uint8Array.prototype)], 'TypeError', 'gif must be a Buffer, Uint8Array, Uint8ClampedArray, ArrayBuffer or SharedArrayBuffer; got a Uint16Array of 8 bytes'],
  [[Object.setPrototypeOf({}, Buffer.prototype)], 'TypeError', 'gif must be a Buffer, Uint8Array, Uint8ClampedArray, ArrayBuffer or SharedArrayBuffer; got an object inheriting from Buffer.prototype, not one'],
  [[Buffer.alloc(0), 5], 'TypeError', 'options must be an object; got number 5'],
  [[Buffer.alloc(0), { maxPixels: 0 }], 'RangeError', `options.maxPixels must be an integer from 1 to ${MAX_PIXELS}; got number 0`],
  [[Buffer.alloc(0), { maxPixels: 1.5 }], 'RangeError', `options.maxPixels must be an integer from 1 to ${MAX_PIXELS}; got number 1.5`],
  // No frame of a larger screen could be returned: refused at once, whatever the file.
  [[Buffer.alloc(0), { maxPixels: MAX_PIXELS + 1 }], 'RangeError', `options.maxPixels must be an integer from 1 to ${MAX_PIXELS}; got number ${MAX_PIXELS + 1}`],
  [[Buffer.alloc(0), { maxPixels: Number.MAX_SAFE_INTEGER }], 'RangeError', `options.maxPixels must be an integer from 1 to ${MAX_PIXELS}; got number ${Number.MAX_SAFE_INTEGER}`],
  [[Buffer.alloc(0), { memoryLimit: '1' }], 'TypeError', 'options.memoryLimit must be an integer from 1 to 9007199254740991; got a string of length 1'],
  [[Buffer.alloc(0), { partial: 1 }], 'TypeError', 'options.partial must be a boolean; got number 1'],
];

test('bad arguments: an Error naming the argument, what was expected and what came, in every form', async () => {
  for (const [args, type, message] of badArguments) {
    for (const fn of [decodeSync, readFrames]) {
      assert.equal(throwsWith(() => fn(...args), 'InvalidArg', message).name, type);
    }
    assert.equal((await rejectsWith(decode(...args), 'InvalidArg', message)).name, type);
  }
});

// --- limits, checked before anything large is allocated ---

test('maxPixels: every form refuses a larger screen; 4000 x 4000 decodes with the defaults', async () => {
  const file = gif().header(10, 10).image().trailer().buffer();
  const message = 'The logical screen of 10 x 10 = 100 pixels is over options.maxPixels (99)';
  throwsWith(() => decodeSync(file, { maxPixels: 99 }), 'GenericFailure', message);
  throwsWith(() => readFrames(file, { maxPixels: 99 }), 'GenericFailure', message);
  await rejectsWith(decode(file, { maxPixels: 99 }), 'GenericFailure', message);
  assert.equal(decodeSync(file, { maxPixels: 100 }).frames.length, 1);
  // maxPixels bounds the screen and the images, not the extension blocks around them: a loop
  // block and a comment longer than the screen's pixel count are read as the Decoder reads them.
  const noted = gif().header(2, 1).netscape(0).comment('x'.repeat(300)).image().trailer().buffer();
  assert.equal(decodeSync(noted, { maxPixels: 2 }).frames.length, 1);
  assert.equal([...readFrames(noted, { maxPixels: 2 })].length, 1);
  assert.equal((await decode(noted, { maxPixels: 2 })).frames.length, 1);
  // Refused at once: nothing of 65535 x 65535 x 4 bytes is made.
  throwsWith(() => decodeSync(gif().header(65535, 65535).image().trailer().buffer()), 'GenericFailure',
    'The logical screen of 65535 x 65535 = 4294836225 pixels is over options.maxPixels (268402689)');
  const big = decodeSync(gif().header(4000, 4000).image({ left: 3999, top: 3999, indices: [1] }).trailer().buffer());
  assert.equal(big.frames[0].data.length, 4000 * 4000 * 4);
  assert.deepEqual([...big.frames[0].data.subarray(-4)], [1, 2, 3, 255]);
});

test('memoryLimit: decodeSync and decode refuse more frames than fit, before decoding any; readFrames reads them', async () => {
  const b = gif().header(100, 100);
  for (let i = 0; i < 3; i++) b.image({ indices: [i] });
  const file = b.trailer().buffer();
  // What is counted: the file, the canvas, the largest image's index, and for each frame its
  // 40000 pixel bytes and 1 KiB for its object and Buffer.
  const held = file.length + 40000 + 1;
  const all = held + 3 * (40000 + 1024);
  const message = `The 3 frames of 100 x 100 need ${all} bytes at once with the file and the decoding state, ` +
    `over options.memoryLimit (${all - 1}); readFrames reads them one at a time`;
  throwsWith(() => decodeSync(file, { memoryLimit: all - 1 }), 'GenericFailure', message);
  await rejectsWith(decode(file, { memoryLimit: all - 1 }), 'GenericFailure', message);
  assert.equal(decodeSync(file, { memoryLimit: all }).frames.length, 3);
  assert.equal((await decode(file, { memoryLimit: all })).frames.length, 3);
  // One at a time, readFrames needs one frame's share.
  const one = held + 40000 + 1024;
  assert.equal([...readFrames(file, { memoryLimit: one })].length, 3);
  const alone = `Reading the frames of 100 x 100 one at a time needs ${one} bytes (the file, the canvas, ` +
    `the decoding state and a frame), over options.memoryLimit (${one - 1})`;
  throwsWith(() => readFrames(file, { memoryLimit: one - 1 }), 'GenericFailure', alone);
  // Where readFrames would not do either, decodeSync does not send the caller there.
  throwsWith(() => decodeSync(file, { memoryLimit: one - 1 }), 'GenericFailure',
    `The 3 frames of 100 x 100 need ${all} bytes at once with the file and the decoding state, over options.memoryLimit (${one - 1})`);
  // 5 frames of a 16383 x 16383 screen would be 5 GiB: refused without making even one.
  const huge = gif().header(16383, 16383);
  for (let i = 0; i < 5; i++) huge.image();
  throwsWith(() => decodeSync(huge.trailer().buffer()), 'GenericFailure',
    /^The 5 frames of 16383 x 16383 need 64\d{8} bytes at once with the file and the decoding state, over options\.memoryLimit \(1073741824\)$/);
});

// Each case runs in a child of its own, whose peak resident memory must stay within 100 MiB of
// what it held before the call: the limits refuse from what the file says, before allocating.
// Counted before, each case cost hundreds of MiB or more (the canvas, the saved copy for
// disposal 3 and the indices came on top of the frames; per-frame objects were not counted).
const limitCases = {
  'an 8000 x 8000 screen disposed to previous, decodeSync': ['restore', 'decodeSync', { memoryLimit: 256e6 }, /over options\.memoryLimit \(256000000\)$/],
  'an 8000 x 8000 screen disposed to previous, decode': ['restore', 'decode', { memoryLimit: 256e6 }, /over options\.memoryLimit \(256000000\)$/],
  'an 8000 x 8000 screen disposed to previous, readFrames': ['restore', 'readFrames', { memoryLimit: 256e6 }, /over options\.memoryLimit \(256000000\)$/],
  '1,000,000 one-pixel frames, decodeSync': ['tiny', 'decodeSync', { memoryLimit: 8e6 }, /^The 1000000 frames of 1 x 1 need \d+ bytes .*over options\.memoryLimit \(8000000\)/],
  '1,000,000 one-pixel frames, decode': ['tiny', 'decode', { memoryLimit: 8e6 }, /^The 1000000 frames of 1 x 1 need \d+ bytes .*over options\.memoryLimit \(8000000\)/],
  // Past 2^30 pixels where the engine's Buffers stop at 4 GiB, else past the default memoryLimit.
  'a 40000 x 40000 screen, readFrames with the largest maxPixels': ['vast', 'readFrames', { maxPixels: MAX_PIXELS }, MAX_PIXELS < 40000 * 40000 ? /is over options\.maxPixels/ : /over options\.memoryLimit/],
  'a 40000 x 40000 screen, decode with the largest maxPixels': ['vast', 'decode', { maxPixels: MAX_PIXELS }, MAX_PIXELS < 40000 * 40000 ? /is over options\.maxPixels/ : /over options\.memoryLimit/],
};

const limitChild = (kind, fn, options) => `
const { gif } = require(${JSON.stringify(path.join(__dirname, 'gif-builder'))});
const a = require(${JSON.stringify(path.join(__dirname, '..', 'animation'))});
let file;
if (${JSON.stringify(kind)} === 'restore') {
  // One image over the whole screen, disposed to previous; its data never needs reading.
  file = gif().header(8000, 8000).gce({ disposal: 3 }).image({ width: 8000, height: 8000, data: [1, 0x04, 0] }).trailer().buffer();
} else if (${JSON.stringify(kind)} === 'vast') {
  file = gif().header(40000, 40000).image().trailer().buffer();
} else {
  const head = gif().header(1, 1).buffer();
  const one = gif().image().buffer();
  const parts = [head];
  for (let i = 0; i < 1e6; i++) parts.push(one);
  parts.push(Buffer.from([0x3b]));
  file = Buffer.concat(parts);
}
// The peak so far counts as the start: a start-up peak above today's resident memory (seen
// once on a loaded machine: 109 MiB) is not the call's.
const before = Math.max(process.memoryUsage.rss(), process.resourceUsage().maxRSS * 1024);
(async () => {
  let error;
  try {
    const r = a[${JSON.stringify(fn)}](file, ${JSON.stringify(options)});
    if (r && r.then) await r;
    else for (const f of r) {}
  } catch (e) {
    error = { code: e.code, message: e.message };
  }
  const rise = process.resourceUsage().maxRSS * 1024 - before;
  process.stdout.write(JSON.stringify({ error, rise, bytes: file.length }));
})();
`;

const underSanitizer = Boolean(process.env.ASAN_OPTIONS) && 'resident memory under a sanitizer build';
// Bun's and Deno's children start with a peak of their own (a compile of the script) above what
// the call adds, which the rise below would count.
const notNode = Boolean(process.versions.bun || process.versions.deno) && 'a child\'s peak resident memory is its start-up\'s outside Node';

test('limits refuse what the file says it needs before allocating it: resident memory in a child', { skip: underSanitizer || notNode }, async (t) => {
  for (const [name, [kind, fn, options, message]] of Object.entries(limitCases)) {
    await t.test(name, () => {
      const out = execFileSync(process.execPath, ['-e', limitChild(kind, fn, options)], { encoding: 'utf8' });
      const { error, rise, bytes } = JSON.parse(out);
      assert.ok(error, `${name}: refused`);
      assert.equal(error.code, 'GenericFailure', error.message);
      assert.match(error.message, message);
      assert.ok(rise < 100 * 2 ** 20, `${name}: a ${bytes}-byte file raised resident memory by ${(rise / 2 ** 20).toFixed(0)} MiB`);
    });
  }
});

// --- broken files: the Decoder's refusal, or what came before it with partial ---

test('partial: every cut of a rich animation gives the frames completed before it, in each form', async () => {
  const file = richAnimation();
  const whole = decodeSync(file).frames.map((f) => screen(f.data));
  assert.equal(whole.length, 4);
  for (let keep = 0; keep < file.length; keep++) {
    const cut = file.subarray(0, keep);
    let strict;
    try {
      decodeSync(cut);
    } catch (e) {
      strict = e;
    }
    assert.ok(strict instanceof Error && strict.code === 'GenericFailure', `cut at ${keep}`);
    if (strict.message.startsWith('Failed to create a GIF decoder: ')) {
      throwsWith(() => decodeSync(cut, { partial: true }), 'GenericFailure', strict.message);
      continue;
    }
    const part = decodeSync(cut, { partial: true });
    const got = part.frames.map((f) => screen(f.data));
    assert.deepEqual(got, whole.slice(0, got.length), `cut at ${keep}`);
    assert.equal(part.error.message, strict.message, `cut at ${keep}`);
    assert.equal(part.error.code, 'GenericFailure');
    const iter = readFrames(cut, { partial: true });
    assert.deepEqual([...iter].map((f) => screen(f.data)), got, `cut at ${keep}`);
    assert.equal(iter.error.message, strict.message);
    assert.throws(() => [...readFrames(cut)], (e) => e.message === strict.message);
    if (keep % 16 === 0) {
      assert.deepEqual((await decode(cut, { partial: true })).frames.map((f) => screen(f.data)), got);
      await rejectsWith(decode(cut), 'GenericFailure', strict.message);
    }
  }
  assert.equal(decodeSync(file, { partial: true }).error, undefined);
});

// --- readFrames: one frame at a time ---

test('readFrames: frames are the caller\'s own, and leaving the loop early ends the reader', async () => {
  const file = richAnimation();
  const whole = decodeSync(file).frames;
  const kept = [...readFrames(file)];
  assert.deepEqual(kept.map((f) => f.data), whole.map((f) => f.data));
  const iter = readFrames(file);
  for (const f of iter) {
    assert.equal(f.index, 0);
    break;
  }
  assert.deepEqual([...iter], [], 'a reader left early has ended');
  const asyncIter = readFrames(file);
  const seen = [];
  for await (const f of asyncIter) {
    seen.push(f.index);
    if (f.index === 1) break;
  }
  assert.deepEqual(seen, [0, 1]);
  // Steps asked for at once run one after the other.
  const it = readFrames(file)[Symbol.asyncIterator]();
  const steps = await Promise.all([it.next(), it.next(), it.next(), it.next(), it.next()]);
  assert.deepEqual(steps.map((s) => (s.done ? null : s.value.index)), [0, 1, 2, 3, null]);
});

test('readFrames: a second loop while one runs is refused, and the first reads every frame', async () => {
  const file = richAnimation();
  const count = decodeSync(file).frames.length;
  const message = 'readFrames: these frames are already being read by another loop; read them in one loop at a time';
  for (const partial of [false, true]) {
    const frames = readFrames(file, { partial });
    const first = frames[Symbol.asyncIterator]();
    const pending = first.next(); // a step on the pool
    throwsWith(() => [...frames], 'InvalidArg', message);
    await rejectsWith(frames[Symbol.asyncIterator]().next(), 'InvalidArg', message);
    let n = (await pending).done ? 0 : 1;
    while (!(await first.next()).done) n++;
    assert.deepEqual([n, frames.error], [count, undefined], `partial: ${partial}`);
  }
  const frames = readFrames(file);
  const first = frames[Symbol.iterator]();
  first.next();
  throwsWith(() => frames[Symbol.iterator]().next(), 'InvalidArg', message);
  assert.equal([...{ [Symbol.iterator]: () => first }].length, count - 1);
});

// --- the async forms ---

// An indexed animation made by the frame-level encoder: w x h, n frames of moving bands.
function animation(w, h, n) {
  const palette = Buffer.from(tableOf(256));
  const enc = new gifsmith.Encoder(w, h, palette);
  const px = Buffer.alloc(w * h);
  for (let k = 0; k < n; k++) {
    for (let i = 0; i < px.length; i++) px[i] = ((i % w) + k * 7 + ((i / w) | 0)) & 255;
    enc.addFrame(gifsmith.Frame.fromIndexedPixels(w, h, px));
  }
  return enc.getBuffer();
}

test('decode: copies its input at once, and many at once on the pool give what decodeSync gives', async () => {
  const files = Array.from({ length: 12 }, (_, i) => animation(40 + i, 30, 3 + (i % 4)));
  const want = files.map((f) => decodeSync(f));
  const reused = Buffer.from(files[0]);
  const first = decode(reused);
  reused.fill(0);
  assert.deepEqual(await first, want[0]);
  const all = await Promise.all([...files, ...files].map((f) => decode(f)));
  all.forEach((a, i) => assert.deepEqual(a, want[i % files.length], `file ${i}`));
});

test('decode: files of 512 KiB and more (copied into blocks that later calls reuse) give what decodeSync gives', async () => {
  // Noise barely compresses: each file is over 512 KiB, the second smaller than the first, so
  // that its copy may land in the first's block with the first's bytes after its own.
  const noisy = (w, h, n, seed) => {
    const enc = new gifsmith.Encoder(w, h, Buffer.from(tableOf(256)));
    let s = seed;
    const px = Buffer.alloc(w * h);
    for (let k = 0; k < n; k++) {
      for (let i = 0; i < px.length; i++) px[i] = (s = (Math.imul(s, 1664525) + 1013904223) >>> 0) >>> 24;
      enc.addFrame(gifsmith.Frame.fromIndexedPixels(w, h, px));
    }
    return enc.getBuffer();
  };
  const files = [noisy(640, 480, 3, 1), noisy(600, 400, 3, 2)];
  assert.ok(files.every((f) => f.length > 512 * 1024), files.map((f) => f.length).join(' '));
  const want = files.map((f) => decodeSync(f));
  for (let round = 0; round < 3; round++) {
    for (let i = 0; i < files.length; i++) {
      const reused = Buffer.from(files[i]);
      const p = decode(reused);
      reused.fill(0);
      assert.deepEqual(await p, want[i], `round ${round}, file ${i}`);
    }
  }
  const all = await Promise.all([...files, ...files].map((f) => decode(f)));
  all.forEach((a, i) => assert.deepEqual(a, want[i % 2], `at once, file ${i}`));
});

test('decode: a frame kept alone keeps its bytes while the memory of dropped frames is reused', () => {
  // In a child with --expose-gc: the kept frames' blocks must outlive every collection and
  // every later decode that reuses freed blocks.
  const script = `
    const { decode, decodeSync, readFrames } = require(${JSON.stringify(path.join(__dirname, '..', 'animation.js'))});
    const { Encoder, Frame } = require(${JSON.stringify(path.join(__dirname, '..'))});
    const make = (seed) => {
      const enc = new Encoder(64, 48, Buffer.alloc(768, seed));
      for (let k = 0; k < 6; k++) enc.addFrame(Frame.fromIndexedPixels(64, 48, Buffer.alloc(64 * 48, (seed + k) & 255)));
      return enc.getBuffer();
    };
    (async () => {
      const a = make(1);
      const kept = (await decode(a)).frames[3];
      const it = readFrames(a)[Symbol.asyncIterator]();
      await it.next();
      const step = (await it.next()).value;
      for (let i = 0; i < 30; i++) {
        await decode(make(i + 2));
        for await (const f of readFrames(make(i + 40))) f.data.length;
        global.gc();
        await new Promise(setImmediate);
      }
      const want = decodeSync(a).frames;
      process.stdout.write(String(kept.data.equals(want[3].data) && step.data.equals(want[1].data)));
    })();`;
  assert.equal(execFileSync(process.execPath, ['--expose-gc', '-e', script], { encoding: 'utf8' }), 'true');
});

test('a worker that ends with decode and readFrames steps in flight does not crash the process', async () => {
  const source = `
    const { parentPort, workerData } = require('node:worker_threads');
    const { decode, readFrames } = require(workerData.entry);
    for (let i = 0; i < 4; i++) decode(workerData.file);
    readFrames(workerData.file)[Symbol.asyncIterator]().next();
    parentPort.postMessage('queued');
    if (workerData.exit) process.exit(0);
    setInterval(() => {}, 1000);`;
  const file = animation(1000, 800, 12);
  for (const exit of [true, false]) {
    const w = new Worker(source, { eval: true, workerData: { entry: path.join(__dirname, '..', 'animation.js'), file, exit } });
    // Listening for the exit first: a worker that exits at once may do so before the message
    // is handled.
    const exited = new Promise((resolve) => w.once('exit', resolve));
    await new Promise((resolve, reject) => {
      w.once('message', resolve);
      w.once('error', reject);
    });
    if (!exit) await w.terminate();
    else await exited;
  }
  // The pool is still sound.
  assert.equal((await decode(file)).frames.length, 12);
});
