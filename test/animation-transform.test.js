'use strict';
// gifsmith/animation editing: transformSync and transform on hand-made animations whose edited
// frames are known (crops, frame selections and their delays, speed, delay, loop, sizes and
// fits), the filters against a plain double-precision reference, flat colours and transparency
// through every kernel, the same bytes from the sync and the async forms, every bad option
// refused before any work, and resident memory bounded by a few frames on a long animation.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { constants } = require('node:buffer');
const { transform, transformSync, resize, resizeSync, encodeSync, decodeSync, concurrency } = require('../animation');
const defaultThreads = concurrency();
const { throwsWith, rejectsWith, rng } = require('./helpers');
const { resizeReference } = require('./resize-reference');

const KERNELS = ['lanczos3', 'mitchell', 'box', 'nearest'];

// An image of width x height drawn by px(x, y) -> [r, g, b, a].
function image(width, height, px) {
  const data = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) data.set(px(x, y), (y * width + x) * 4);
  }
  return data;
}

// A GIF of frames drawn by px(k, x, y), with delays in ms.
function gif(width, height, delays, px, options = {}) {
  const frames = delays.map((delay, k) => ({ data: image(width, height, (x, y) => px(k, x, y)), delay }));
  return encodeSync(frames, { width, height, ...options });
}

function cut(data, width, { left, top, width: w, height: h }) {
  const out = Buffer.alloc(w * h * 4);
  for (let y = 0; y < h; y++) data.copy(out, y * w * 4, ((top + y) * width + left) * 4, ((top + y) * width + left + w) * 4);
  return out;
}

// Six 12 x 10 frames, each its own: a grey field, and a block of frame k's colour moving right.
const COLOURS = [[230, 30, 30, 255], [30, 200, 40, 255], [40, 60, 220, 255], [240, 200, 20, 255], [200, 40, 200, 255], [20, 200, 200, 255]];
const DELAYS = [100, 200, 300, 400, 500, 600];
const six = gif(12, 10, DELAYS, (k, x, y) => (x >= k && x < k + 4 && y >= 2 && y < 6 ? COLOURS[k] : [90, 90, 90, 255]), { loop: 5 });
const sixFrames = decodeSync(six).frames;

test('crops, frame selections and timing give the frames and delays they select', () => {
  const cases = [
    // [options, source frames shown, their delays]
    [{}, [0, 1, 2, 3, 4, 5], DELAYS],
    [{ frames: { start: 0, end: 3 } }, [0, 1, 2], [100, 200, 300]],
    // A dropped frame's time goes to the frame shown in its place: the timeline keeps its length.
    [{ frames: { start: 1, step: 2 } }, [1, 3, 5], [500, 900, 600]],
    [{ frames: { step: 4 } }, [0, 4], [1000, 1100]],
    [{ frames: { start: 2, end: 100, step: 3 } }, [2, 5], [1200, 600]],
    [{ speed: 2 }, [0, 1, 2, 3, 4, 5], [50, 100, 150, 200, 250, 300]],
    [{ speed: 0.5, frames: { end: 2 } }, [0, 1], [200, 400]],
    [{ delay: 70 }, [0, 1, 2, 3, 4, 5], [70, 70, 70, 70, 70, 70]],
    // Thirds of 100 ms: the stored hundredths carry the rounding on, so the total stays 200 ms.
    [{ speed: 3, frames: { end: 2 } }, [0, 1], [30, 70]],
  ];
  for (const [options, shown, delays] of cases) {
    const out = decodeSync(transformSync(six, options));
    assert.deepEqual(out.frames.map((f) => f.delay), delays, JSON.stringify(options));
    out.frames.forEach((f, i) => assert.ok(f.data.equals(sixFrames[shown[i]].data), `${JSON.stringify(options)}: frame ${i}`));
    assert.equal(out.loop, 5);
  }
  // A crop that is exactly the rectangle of one frame's block, and crops anywhere else.
  for (const crop of [{ left: 2, top: 2, width: 4, height: 4 }, { left: 0, top: 0, width: 1, height: 1 }, { left: 5, top: 3, width: 7, height: 7 }, { left: 0, top: 0, width: 12, height: 10 }]) {
    const out = decodeSync(transformSync(six, { crop }));
    assert.equal(out.width, crop.width);
    assert.equal(out.height, crop.height);
    const want = sixFrames.map((f) => cut(f.data, 12, crop));
    // Frames that look the same after the crop merge, their delays added.
    const merged = [];
    want.forEach((d, k) => {
      if (merged.length && merged[merged.length - 1].data.equals(d)) merged[merged.length - 1].delay += DELAYS[k];
      else merged.push({ data: d, delay: DELAYS[k] });
    });
    assert.deepEqual(out.frames.map((f) => f.delay), merged.map((m) => m.delay), JSON.stringify(crop));
    out.frames.forEach((f, i) => assert.ok(f.data.equals(merged[i].data), `${JSON.stringify(crop)}: frame ${i}`));
  }
  assert.equal(decodeSync(transformSync(six, { loop: 0 })).loop, 0);
  assert.equal(decodeSync(transformSync(six, { loop: 1 })).loop, 1);
});

test('resize sizes: one side keeps the aspect ratio; fill, inside and cover as sharp has them', () => {
  const wide = gif(40, 20, [100], () => [10, 20, 30, 255]);
  const cases = [
    [{ width: 10 }, 10, 5], [{ height: 4 }, 8, 4], [{ width: 3 }, 3, 2], [{ width: 1 }, 1, 1], [{ width: 80 }, 80, 40],
    [{ width: 10, height: 10, fit: 'fill' }, 10, 10],
    [{ width: 10, height: 10, fit: 'inside' }, 10, 5],
    [{ width: 10, height: 10 }, 10, 10], // cover, sharp's default
    [{ width: 10, height: 10, fit: 'cover' }, 10, 10],
    [{ width: 1, height: 1 }, 1, 1],
  ];
  for (const [r, w, h] of cases) {
    const out = decodeSync(transformSync(wide, { resize: r }));
    assert.deepEqual([out.width, out.height], [w, h], JSON.stringify(r));
    assert.ok(out.frames[0].data.equals(image(w, h, () => [10, 20, 30, 255])), JSON.stringify(r));
    const still = resizeSync(image(40, 20, () => [10, 20, 30, 255]), 40, 20, r);
    assert.deepEqual([still.width, still.height], [w, h]);
  }
  // Cover cuts the centre: the left and right quarters of the source fall outside.
  const halves = image(40, 20, (x) => (x < 10 || x >= 30 ? [255, 0, 0, 255] : [0, 0, 255, 255]));
  const covered = resizeSync(halves, 40, 20, { width: 10, height: 10, kernel: 'box' });
  assert.ok(covered.data.equals(image(10, 10, () => [0, 0, 255, 255])));
});

test('every kernel keeps a flat colour exactly, keeps transparency, and makes a 1 x 1 result', () => {
  const flat = image(37, 23, () => [17, 200, 99, 255]);
  const sizes = [[13, 7], [1, 1], [37, 23], [90, 41], [2, 60]];
  for (const kernel of KERNELS) {
    for (const [w, h] of sizes) {
      const r = resizeSync(flat, 37, 23, { width: w, height: h, fit: 'fill', kernel });
      assert.ok(r.data.equals(image(w, h, () => [17, 200, 99, 255])), `${kernel} to ${w} x ${h}`);
    }
    // Left half transparent: transparent pixels stay 0,0,0,0 and no colour leaks from them
    // (premultiplied: the transparent pixels' own RGB counts for nothing).
    const half = image(40, 20, (x) => (x < 20 ? [255, 255, 255, 0] : [200, 40, 10, 255]));
    const r = resizeSync(half, 40, 20, { width: 10, kernel });
    for (let x = 0; x < 10; x++) {
      const p = [...r.data.subarray(x * 4, x * 4 + 4)];
      if (x < 5) assert.deepEqual(p, [0, 0, 0, 0], `${kernel} x ${x}`);
      else assert.deepEqual(p, [200, 40, 10, 255], `${kernel} x ${x}`);
    }
    const clear = resizeSync(Buffer.alloc(30 * 30 * 4), 30, 30, { width: 7, kernel });
    assert.ok(clear.data.equals(Buffer.alloc(7 * 7 * 4)), kernel);
    // Through a whole animation too.
    const out = decodeSync(transformSync(gif(40, 20, [100], (k, x) => (x < 20 ? [0, 0, 0, 0] : [200, 40, 10, 255])), { resize: { width: 10, kernel } }));
    assert.ok(out.frames[0].data.equals(r.data), kernel);
  }
  // A 1 x 1 box result is the mean.
  const quad = image(2, 2, (x, y) => [[0, 0, 0, 255], [100, 0, 0, 255], [0, 200, 0, 255], [0, 0, 40, 255]][y * 2 + x]);
  assert.deepEqual([...resizeSync(quad, 2, 2, { width: 1, kernel: 'box' }).data], [25, 50, 10, 255]);
});

// (At the same size the frame is kept as it is, which the reference, blurring with Mitchell,
// does not do; so no case here keeps the size.)
test('each kernel matches a plain double-precision resize within one level', () => {
  const next = rng(21);
  // Smooth fields with noise and a transparent hole, so edges, lobes and alpha all count.
  const src = image(53, 41, (x, y) => {
    const hole = (x - 30) ** 2 + (y - 12) ** 2 < 60;
    return [128 + 100 * Math.sin(x / 5) + (next() % 20), 128 + 90 * Math.cos(y / 4), (x * y) % 256, hole ? 0 : 255];
  });
  for (const kernel of KERNELS) {
    for (const [w, h] of [[17, 11], [52, 41], [120, 7], [5, 90]]) {
      const got = resizeSync(src, 53, 41, { width: w, height: h, fit: 'fill', kernel }).data;
      const want = resizeReference(src, 53, 41, w, h, kernel);
      let worst = 0;
      for (let i = 0; i < got.length; i += 4) {
        // The alpha rule may fall either way on a pixel whose alpha rounds to about 127.5.
        if (got[i + 3] !== want[i + 3]) continue;
        for (let c = 0; c < 3; c++) worst = Math.max(worst, Math.abs(got[i + c] - want[i + c]));
      }
      assert.ok(worst <= 1, `${kernel} to ${w} x ${h}: off by ${worst}`);
      let alphaDiffers = 0;
      for (let i = 3; i < got.length; i += 4) alphaDiffers += got[i] !== want[i];
      assert.ok(alphaDiffers <= 2, `${kernel} to ${w} x ${h}: alpha differs at ${alphaDiffers} pixels`);
    }
  }
});

test('a resize keeps a pixel within 2 levels of what is on screen as shown, unless told otherwise', () => {
  // Two flat fields (few colours, so the palette is exact); the left one is one level redder in
  // the second frame and three in the third.
  const g = gif(40, 20, [100, 100, 100], (k, x) => (x < 20 ? [100 + [0, 1, 3][k], 50, 50, 255] : [20, 200, 90, 255]));
  // The largest difference from the first frame, of each frame shown, and the total time.
  const shown = (file) => {
    const f = decodeSync(file).frames;
    const off = f.map((x) => x.data.reduce((m, v, i) => Math.max(m, Math.abs(v - f[0].data[i])), 0));
    return [off, f.reduce((t, x) => t + x.delay, 0)];
  };
  const resize = { width: 20 };
  // By default the 1-level change stays as shown (its frame merges into the first); the 3-level
  // one is written.
  assert.deepEqual(shown(transformSync(g, { resize })), [[0, 3], 300]);
  assert.deepEqual(shown(transformSync(g, { resize, interframeError: 0 })), [[0, 1, 3], 300]);
  assert.deepEqual(shown(transformSync(g, { resize, interframeError: 3 })), [[0], 300]);
  // Without a resize every pixel is exact.
  assert.deepEqual(shown(transformSync(g, { crop: { left: 0, top: 0, width: 30, height: 20 } })), [[0, 1, 3], 300]);
});

test('transform gives the bytes of transformSync, resize the pixels of resizeSync', async () => {
  const rich = gif(64, 48, [40, 40, 40, 40, 40, 40, 40, 40], (k, x, y) => [(x * 4 + k * 9) & 255, (y * 5) & 255, (x * y + k) & 255, 255]);
  for (const options of [{ resize: { width: 20 } }, { crop: { left: 3, top: 4, width: 30, height: 20 }, resize: { width: 50, height: 50, fit: 'inside', kernel: 'mitchell' }, frames: { step: 3 }, speed: 1.5, colors: 64 }]) {
    const a = await transform(rich, options);
    assert.ok(a.equals(transformSync(rich, options)), JSON.stringify(options));
    // transformSync's parts on one thread of the addon's and the caller's: the same bytes.
    const threads = concurrency();
    try {
      concurrency(1);
      assert.ok(a.equals(transformSync(rich, options)), `one thread: ${JSON.stringify(options)}`);
    } finally {
      concurrency(threads === defaultThreads ? 0 : threads);
    }
  }
  const src = image(30, 20, (x, y) => [x * 8, y * 12, 100, 255]);
  const r = await resize(src, 30, 20, { width: 7, kernel: 'lanczos3' });
  assert.deepEqual(r, resizeSync(src, 30, 20, { width: 7 }));
});

test('bad options are refused before any work, naming the option and both sizes', async () => {
  const cases = [
    [{ crop: { left: 10, top: 0, width: 5, height: 5 } }, 'InvalidArg', 'options.crop (left 10, top 0, width 5, height 5) is not inside the 12 x 10 screen'],
    [{ crop: { width: 12, height: 11 } }, 'InvalidArg', 'options.crop (left 0, top 0, width 12, height 11) is not inside the 12 x 10 screen'],
    [{ crop: { width: 0, height: 5 } }, 'InvalidArg', 'options.crop.width must be an integer from 1 to 65535; got number 0'],
    [{ resize: { width: 0 } }, 'InvalidArg', 'options.resize.width must be an integer from 1 to 65535; got number 0'],
    [{ resize: { height: 65536 } }, 'InvalidArg', 'options.resize.height must be an integer from 1 to 65535; got number 65536'],
    [{ resize: {} }, 'InvalidArg', 'options.resize needs a width, a height or both; got neither'],
    [{ resize: { height: 60000 } }, 'InvalidArg', 'options.resize makes the 12 x 10 animation 72000 x 60000; each side must be from 1 to 65535'],
    [{ resize: { width: 20000 }, maxPixels: 1e6 }, 'InvalidArg', 'options.resize makes the 12 x 10 animation 20000 x 16667 = 333340000 pixels, over options.maxPixels (1000000)'],
    [{ resize: { width: 10, kernel: 'bicubic' } }, 'InvalidArg', "options.resize.kernel must be 'lanczos3', 'mitchell', 'box' or 'nearest'; got 'bicubic'"],
    [{ resize: { width: 10, fit: 'contain' } }, 'InvalidArg', "options.resize.fit must be 'fill', 'inside' or 'cover'; got 'contain'"],
    [{ frames: { start: 6 } }, 'InvalidArg', 'options.frames (start 6, step 1) selects no frame of the 6 frames of the animation'],
    [{ frames: { start: 3, end: 3 } }, 'InvalidArg', 'options.frames selects no frame: end 3 is not after start 3'],
    [{ frames: { step: 0 } }, 'InvalidArg', 'options.frames.step must be an integer from 1 to 4294967295; got number 0'],
    [{ speed: 0 }, 'InvalidArg', 'options.speed must be a number from 5e-324 to 1000000; got number 0'],
    [{ speed: 2, delay: 10 }, 'InvalidArg', 'options.speed and options.delay both set; give one: a factor for every delay, or one delay for all'],
    [{ loop: -1 }, 'InvalidArg', 'options.loop must be an integer from 0 to 65536; got number -1'],
    [{ colors: 300 }, 'InvalidArg', 'options.colors must be an integer from 2 to 256; got number 300'],
  ];
  for (const [options, code, message] of cases) {
    throwsWith(() => transformSync(six, options), code, message);
    await rejectsWith(transform(six, options), code, message);
  }
  throwsWith(() => transformSync('six'), 'InvalidArg', 'gif must be a Buffer, Uint8Array, Uint8ClampedArray, ArrayBuffer or SharedArrayBuffer; got a string of length 3');
  throwsWith(() => resizeSync(Buffer.alloc(10), 2, 2, { width: 1 }), 'InvalidArg', 'rgba holds 10 bytes; a 2 x 2 RGBA image needs 16');
  throwsWith(() => resizeSync(Buffer.alloc(16), 2, 2), 'InvalidArg', 'options needs a width, a height or both; got neither');
  throwsWith(() => resizeSync(Buffer.alloc(8), 1, 2, { width: 40000 }), 'InvalidArg', 'options makes the 1 x 2 image 40000 x 80000; each side must be from 1 to 65535');
  // A result no Buffer could hold is refused before it is made (where Buffers stop at 4 GiB).
  if (constants.MAX_LENGTH < 65535 * 65535 * 4) {
    const message = `options makes the 1 x 1 image 65535 x 65535, 17179344900 bytes of RGBA; a Buffer holds at most ${constants.MAX_LENGTH}`;
    throwsWith(() => resizeSync(Buffer.alloc(4), 1, 1, { width: 65535, height: 65535 }), 'InvalidArg', message);
    await rejectsWith(resize(Buffer.alloc(4), 1, 1, { width: 65535, height: 65535 }), 'InvalidArg', message);
  }
});

// A 1,000-frame 256 x 256 animation (256 MiB of frames on screen) written one frame at a time,
// then edited to a thumbnail in one call: the peak resident memory during the call must stay
// near a few frames and the writer's 16 MiB lead (about 23 MiB here), not the animation (a
// whole decode of it peaks 257 MiB higher).
const child = `
const a = require(${JSON.stringify(path.join(__dirname, '..', 'animation'))});
const W = 256, H = 256, N = 1000;
const enc = new a.AnimationEncoder({ width: W, height: H });
const frame = Buffer.alloc(W * H * 4);
for (let i = 0; i < W * H; i++) frame.set([(i % W) & 0xf0, (i / W) & 0xf0, 90, 255], i * 4);
const pieces = [];
for (let k = 0; k < N; k++) {
  for (let y = 0; y < 16; y++) for (let x = 0; x < 16; x++) frame.set([k & 255, 255 - (k & 255), 0, 255], (((k * 3 + y) % H) * W + (k * 7 + x) % W) * 4);
  enc.add({ data: frame, delay: 20 });
  pieces.push(enc.takeBytes());
}
pieces.push(enc.finish());
const file = Buffer.concat(pieces);
// The peak resident memory of this process so far, in MiB.
const peak = () => Number(/VmHWM:\\s*(\\d+)/.exec(require('fs').readFileSync('/proc/self/status', 'utf8'))[1]) / 1024;
const before = peak();
const out = a.transformSync(file, { resize: { width: 128 } });
const after = peak();
const frames = a.readFrames(out);
let count = 0, time = 0;
for (const f of frames) {
  count++;
  time += f.delay;
}
process.stdout.write(JSON.stringify({ rise: Math.round(after - before), count, time, bytes: file.length }));
`;

// The WebAssembly build's memory only grows, and this child would take minutes there.
const onWasm = process.env.GIFSMITH_WASM && process.env.GIFSMITH_WASM !== '0';
const skip = (Boolean(process.env.ASAN_OPTIONS) && 'resident memory under a sanitizer build') ||
  (onWasm && 'resident memory of the WebAssembly build') ||
  (!require('node:fs').existsSync('/proc/self/status') && 'no /proc/self/status to read the peak from');

test('transformSync of a 1,000-frame animation keeps resident memory to a few frames', { skip }, () => {
  const r = spawnSync(process.execPath, ['-e', child], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const got = JSON.parse(r.stdout);
  // Every frame came through: those the resize's tolerance left as shown merged into the
  // frame before, their time with them.
  assert.equal(got.time, 20000);
  assert.ok(got.count > 800, `${got.count} frames`);
  assert.ok(got.rise < 80, `transformSync raised resident memory by ${got.rise} MiB`);
});

test('a GIF whose screen has a side of 0 is refused, not written (it once crashed the writer)', async () => {
  // A 77 x 0 screen with four 4 x 3 images, as the edit fuzzer found it.
  const gif = Buffer.from('R0lGODlhTQAAAPEAADG6Qk/LGPCfl8Zy7iH5BBIAAP8ALAAAAAAEAAMAAAIFRDQ3gFYAIfkEFQsAAQAsAAAAAAQAAwAAAgWMBgeBVgAh+QQQABb/ACwAAAAABAADAAACBdQQF4JcACH5BB8hAE0AAwAsAAAAAAQAAwAAAgUcIieDVgA7', 'base64');
  const message = "the GIF's screen is 77 x 0 pixels: there is nothing to edit";
  assert.throws(() => transformSync(gif, {}), { code: 'GenericFailure', message });
  await assert.rejects(transform(gif, { resize: { width: 10 } }), { code: 'GenericFailure', message });
});
