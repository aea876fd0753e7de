'use strict';
// Byte budgets in gifsmith/animation: the inter-frame tolerance keeps every shown pixel within
// it of its own frame (no drift over many frames) and keeps the timeline; maxBytes is met on a
// table of budgets, with the settings reported, or fails saying how small it got; of the files
// that fit it returns the closer to the source; the sync and async forms give the same bytes;
// bad values are refused.
const test = require('node:test');
const assert = require('node:assert/strict');
const { encode, encodeSync, AnimationEncoder, decodeSync } = require('../animation');
const { throwsWith, rng } = require('./helpers');
const { ladder } = require('../lib/animation/budget');

// A grey ramp that slides one step a frame, with noise of up to +-3 on every pixel: at most
// 256 colours a frame, so without a tolerance every frame comes back exact.
function noisyRamp(width, height, count, seed = 7) {
  const next = rng(seed);
  const frames = [];
  for (let k = 0; k < count; k++) {
    const data = Buffer.alloc(width * height * 4);
    for (let i = 0; i < width * height; i++) {
      const x = i % width;
      const v = Math.max(0, Math.min(255, ((x * 3 + k) % 240) + (next() % 7) - 3));
      data[i * 4] = data[i * 4 + 1] = data[i * 4 + 2] = v;
      data[i * 4 + 3] = 255;
    }
    frames.push({ data, delay: 40 });
  }
  return { width, height, frames };
}

// Each source frame paired with the decoded frame on screen while it would be shown.
function shownFor(a, decoded) {
  const pairs = [];
  let d = 0;
  let end = decoded.frames[0].delay;
  let t = 0;
  for (const f of a.frames) {
    while (t >= end && d + 1 < decoded.frames.length) end += decoded.frames[++d].delay;
    pairs.push([f.data, decoded.frames[d].data]);
    t += f.delay;
  }
  return pairs;
}

const worst = (x, y) => {
  let m = 0;
  for (let i = 0; i < x.length; i++) m = Math.max(m, Math.abs(x[i] - y[i]));
  return m;
};

test('interframeError: every frame within the tolerance of its source, the timeline kept', async () => {
  const a = noisyRamp(48, 32, 40);
  const total = a.frames.reduce((s, f) => s + f.delay, 0);
  let previous = Infinity;
  for (const tolerance of [0, 2, 8, 32]) {
    const options = { width: a.width, height: a.height, interframeError: tolerance };
    const gif = encodeSync(a.frames, options);
    const back = decodeSync(gif);
    assert.equal(back.frames.reduce((s, f) => s + f.delay, 0), total, `tolerance ${tolerance}: timeline`);
    const errors = shownFor(a, back).map(([src, shown]) => worst(src, shown));
    assert.ok(Math.max(...errors) <= tolerance, `tolerance ${tolerance}: worst error ${Math.max(...errors)}`);
    assert.ok(gif.length < previous, `tolerance ${tolerance}: ${gif.length} bytes, not fewer than ${previous}`);
    previous = gif.length;
    assert.deepEqual(await encode(a.frames, options), gif, `tolerance ${tolerance}: encode`);
    // AnimationEncoder plans its table from the first frames, not all of them: other bytes,
    // the same promise.
    const enc = new AnimationEncoder(options);
    for (const f of a.frames) enc.add(f);
    const streamed = decodeSync(Buffer.concat([enc.takeBytes(), enc.finish()]));
    const streamedErrors = shownFor(a, streamed).map(([src, shown]) => worst(src, shown));
    assert.ok(Math.max(...streamedErrors) <= tolerance, `tolerance ${tolerance}: AnimationEncoder, worst error ${Math.max(...streamedErrors)}`);
  }
});

test('interframeError: a pixel that changes transparency always counts as changed', () => {
  const clear = Buffer.from([10, 10, 10, 0]);
  const opaque = Buffer.from([12, 12, 12, 255]);
  const frames = [opaque, clear, opaque].map((data) => ({ data, delay: 100 }));
  const back = decodeSync(encodeSync(frames, { width: 1, height: 1, interframeError: 32 }));
  assert.deepEqual(back.frames.map((f) => f.data[3]), [255, 0, 255]);
});

test('maxBytes: met on a table of budgets, reported, the same in both forms', async () => {
  const a = noisyRamp(96, 64, 24, 3);
  const base = { width: a.width, height: a.height };
  const plain = encodeSync(a.frames, base);
  for (const share of [1.5, 0.7, 0.4]) {
    const maxBytes = Math.round(plain.length * share);
    let chosen;
    const gif = encodeSync(a.frames, { ...base, maxBytes, onSettings: (s) => { chosen = s; } });
    assert.ok(gif.length <= maxBytes, `${share}: ${gif.length} > ${maxBytes}`);
    assert.equal(chosen.bytes, gif.length);
    if (share > 1) assert.deepEqual(gif, plain, 'a budget the plain file meets changes nothing');
    const back = decodeSync(gif);
    assert.equal(back.frames.reduce((s, f) => s + f.delay, 0), 24 * 40, `${share}: timeline`);
    assert.deepEqual(await encode(a.frames, { ...base, maxBytes }), gif, `${share}: encode`);
  }
  // A budget no file of these frames could exceed: the caller's settings alone, one try.
  let once;
  assert.deepEqual(encodeSync(a.frames, { ...base, maxBytes: 96 * 64 * 24 * 2 + 24 * 1000, onSettings: (s) => { once = s; } }), plain);
  assert.equal(once.tries, 1);
  const tiny = Math.round(plain.length * 0.001);
  let e;
  assert.throws(() => encodeSync(a.frames, { ...base, maxBytes: tiny }), (err) => (e = err).code === 'BudgetExceeded');
  assert.match(e.message, new RegExp(`^options.maxBytes is ${tiny} bytes; the smallest file made is \\d+ bytes`));
  assert.ok(e.bytes > tiny);
  // With allowResize, below every file of full size, the screen shrinks until it fits; every
  // frame and delay stays. (Sizes need not fall at every rung: the smallest made by a search
  // need not be the smallest there is.)
  const smallest = Math.min(e.bytes, ...ladder({}).map((r) => encodeSync(a.frames, { ...base, ...r }).length));
  let chosen;
  const small = encodeSync(a.frames, { ...base, maxBytes: smallest - 1, allowResize: true, onSettings: (s) => { chosen = s; } });
  const back = decodeSync(small);
  assert.ok(small.length < smallest && chosen.scale < 1);
  assert.deepEqual([back.width, back.height], [Math.round(a.width * chosen.scale), Math.round(a.height * chosen.scale)]);
  assert.equal(back.frames.reduce((s, f) => s + f.delay, 0), 24 * 40);
});

test('maxBytes: of the files that fit, the one closer to its source', async () => {
  // Flat bars in 40 shades of one gradient sliding a bar a frame: cut to fewer colours they
  // stay close; a tolerance and lossy level strong enough to fit smear them.
  const W = 16;
  const H = 12;
  const frames = [];
  for (let f = 0; f < 8; f++) {
    const data = Buffer.alloc(W * H * 4);
    for (let i = 0; i < W * H; i++) {
      const k = (((i % W) >> 1) + f + Math.floor(i / W) * 3) % 40;
      data.set([60 + k * 4, 90 + k * 3, 200 - k * 2, 255], i * 4);
    }
    frames.push({ data, delay: 100 });
  }
  const base = { width: W, height: H };
  const squaredError = (gif) => {
    const shown = decodeSync(gif).frames;
    let e = 0;
    frames.forEach((f, k) => f.data.forEach((v, i) => { if (i % 4 !== 3) e += (v - shown[k].data[i]) ** 2; }));
    return e;
  };
  const plain = encodeSync(frames, base);
  for (const share of [0.6, 0.5]) {
    const maxBytes = Math.round(plain.length * share);
    let chosen;
    const gif = encodeSync(frames, { ...base, maxBytes, onSettings: (s) => { chosen = s; } });
    assert.ok(gif.length <= maxBytes);
    assert.ok(chosen.lossy === 0 && chosen.interframeError === 0 && chosen.colors < 256, JSON.stringify(chosen));
    // The weakest tolerance and lossy level that fit, at every colour, look worse.
    const blend = ladder({}).find((r) => r.colors === 256 && encodeSync(frames, { ...base, ...r }).length <= maxBytes);
    assert.ok(squaredError(gif) < squaredError(encodeSync(frames, { ...base, ...blend })), `${share}: ${JSON.stringify(blend)}`);
    assert.deepEqual(await encode(frames, { ...base, maxBytes }), gif, `${share}: encode`);
  }
});

test('interframeError and maxBytes: bad values refused', () => {
  const frames = [{ data: Buffer.alloc(4, 255) }];
  const o = { width: 1, height: 1 };
  for (const [extra, message] of [
    [{ interframeError: 33 }, 'options.interframeError must be an integer from 0 to 32; got number 33'],
    [{ interframeError: 1.5 }, 'options.interframeError must be an integer from 0 to 32; got number 1.5'],
    [{ maxBytes: 0 }, `options.maxBytes must be an integer from 1 to ${Number.MAX_SAFE_INTEGER}; got number 0`],
    [{ maxBytes: 100, allowResize: 1 }, 'options.allowResize must be a boolean; got number 1'],
    [{ maxBytes: 100, onSettings: 1 }, 'options.onSettings must be a function; got number 1'],
  ]) {
    throwsWith(() => encodeSync(frames, { ...o, ...extra }), 'InvalidArg', message);
  }
});
