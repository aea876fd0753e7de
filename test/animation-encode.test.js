'use strict';
// gifsmith/animation writing: animations of every kind written and read back pixel for pixel
// through decodeSync; the same bytes from encodeSync, encode and AnimationEncoder (add,
// addAsync, takeBytes pieces); loop and delay units; every bad input refused before any work,
// the same way by the sync and the async forms; the shared corpus re-encoded from its frames.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { encode, encodeSync, AnimationEncoder, decodeSync } = require('../animation');
const { throwsWith, rejectsWith, rng, noCorpus, corpusDir } = require('./helpers');

// An animation of `count` frames drawn by px(k, x, y) -> [r, g, b, a].
function anim(width, height, count, px, delays) {
  const frames = [];
  for (let k = 0; k < count; k++) {
    const data = Buffer.alloc(width * height * 4);
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) data.set(px(k, x, y), (y * width + x) * 4);
    }
    frames.push(delays ? { data, delay: delays[k] } : { data });
  }
  return { width, height, frames };
}

const FEW = [[255, 0, 0, 255], [0, 255, 0, 255], [0, 0, 255, 255], [250, 250, 250, 255], [0, 0, 0, 255], [128, 64, 32, 255]];
const CLEAR = [0, 0, 0, 0];

// A frame as the screen shows it: transparent pixels (alpha below 128) all 0,0,0,0, others
// opaque.
function onScreen(data) {
  const out = Buffer.from(data);
  for (let i = 0; i < out.length; i += 4) {
    if (out[i + 3] < 128) out.writeUInt32LE(0, i);
    else out[i + 3] = 255;
  }
  return out;
}

// The frames the file must show: with optimize, consecutive repeats merge, adding their delays.
function expected(a, merge) {
  const out = [];
  for (const f of a.frames) {
    const data = onScreen(f.data);
    const delay = f.delay ?? 100;
    const last = out[out.length - 1];
    if (merge && last && last.data.equals(data)) last.delay += delay;
    else out.push({ data, delay });
  }
  return out.map((f) => ({ data: f.data, delay: Math.round(f.delay / 10) * 10 }));
}

function assertPlaysAsGiven(a, file, message, merge = true) {
  const got = decodeSync(file);
  assert.equal(got.width, a.width, message);
  assert.equal(got.height, a.height, message);
  const want = expected(a, merge);
  assert.equal(got.frames.length, want.length, `${message}: frame count`);
  got.frames.forEach((f, i) => {
    assert.ok(onScreen(f.data).equals(want[i].data), `${message}: frame ${i} pixels`);
    assert.equal(f.delay, want[i].delay, `${message}: frame ${i} delay`);
  });
}

const cases = {
  opaque: anim(40, 30, 5, (k, x, y) => FEW[(k * 7 + (x >> 2) * 13 + (y >> 2) * 31) % 6]),
  transparent: anim(32, 24, 4, (k, x, y) => ((x + y + k) % 5 === 0 ? CLEAR : FEW[((x / 3 | 0) + (y / 5 | 0) + k) % 6])),
  'change only in a corner': anim(64, 48, 6, (k, x, y) => (x >= 56 && y >= 40 ? FEW[(k + x + y) % 6] : FEW[((x >> 3) + (y >> 3)) % 4])),
  'identical frames': anim(20, 20, 6, (k, x, y) => FEW[((k / 3 | 0) + x + y) % 5], [10, 20, 30, 40, 50, 60]),
  'a frame turns pixels transparent': anim(30, 30, 4, (k, x, y) => {
    if (k === 2 && x > 10 && x < 20) return CLEAR;
    if (k === 3) return (x + y) % 7 ? FEW[k] : CLEAR;
    return FEW[(x + k) % 3];
  }),
  'more than 256 colours': anim(48, 48, 3, (k, x, y) => [x * 5, y * 5, ((x + y) * 2 + k * 9) % 256, 255]),
  'one frame': anim(17, 9, 1, (k, x, y) => FEW[(x * y) % 6]),
  '1 x 1': anim(1, 1, 4, (k) => (k === 2 ? CLEAR : FEW[k])),
  'partly transparent alpha': anim(8, 8, 2, (k, x, y) => [x * 30, y * 30, k * 99, (x + y) % 3 ? 1 + x * 36 : 0]),
  // Enough LZW codes to fill the string table, where the clear is decided by measurement.
  'noise that fills the string table': anim(160, 120, 2, ((next) => () => FEW[next() % 6])(rng(5))),
};

// Mean squared error over RGB to PSNR, for the quantised case.
function psnr(a, b) {
  let err = 0;
  for (let i = 0; i < a.length; i += 4) {
    for (let c = 0; c < 3; c++) err += (a[i + c] - b[i + c]) ** 2;
  }
  return 10 * Math.log10((255 * 255) / (err / (a.length * 0.75)));
}

// The four ways to write one animation. encodeSync and encode see every frame and give the same
// bytes; an AnimationEncoder, fed with add (its takeBytes pieces joined) or addAsync, gives the
// same bytes either way, and, planning its table from the first frames only, may differ from
// encodeSync's but must show the same frames.
async function allForms(a, options) {
  const o = { width: a.width, height: a.height, ...options };
  const sync = encodeSync(a.frames, o);
  const promise = await encode(a.frames, o);
  const one = new AnimationEncoder(o);
  const pieces = [];
  for (const f of a.frames) {
    one.add(f);
    pieces.push(one.takeBytes());
  }
  pieces.push(one.finish());
  const awaited = new AnimationEncoder(o);
  await Promise.all(a.frames.map((f) => awaited.addAsync(f)));
  const streamed = Buffer.concat(pieces);
  assert.ok(awaited.finish().equals(streamed), 'AnimationEncoder: add and addAsync give the same bytes');
  // Every frame in flight at once (their images made in parallel), the bytes taken as each
  // call settles: the same bytes again.
  const flight = new AnimationEncoder(o);
  const taken = [];
  await Promise.all(a.frames.map((f) => flight.addAsync(f).then(() => taken.push(flight.takeBytes()))));
  taken.push(flight.finish());
  assert.ok(Buffer.concat(taken).equals(streamed), 'AnimationEncoder: addAsync calls in flight with takeBytes give the same bytes');
  const want = decodeSync(sync).frames;
  const got = decodeSync(streamed).frames;
  assert.equal(got.length, want.length, 'AnimationEncoder: frame count');
  got.forEach((f, i) => {
    assert.ok(onScreen(f.data).equals(onScreen(want[i].data)) || options?.lossy || options?.dither, `AnimationEncoder: frame ${i}`);
    assert.equal(f.delay, want[i].delay, `AnimationEncoder: frame ${i} delay`);
  });
  return { sync, streamed, forms: { encode: promise } };
}

test('round trips: every frame comes back as given, through every form', async (t) => {
  for (const [name, a] of Object.entries(cases)) {
    await t.test(name, async () => {
      for (const options of [{}, { optimize: false }, { palette: 'local' }]) {
        const label = `${name} ${JSON.stringify(options)}`;
        const { sync, forms } = await allForms(a, options);
        for (const [form, bytes] of Object.entries(forms)) assert.ok(bytes.equals(sync), `${label}: ${form}`);
        if (name !== 'more than 256 colours') {
          assertPlaysAsGiven(a, sync, label, options.optimize !== false);
          continue;
        }
        const got = decodeSync(sync).frames;
        assert.equal(got.length, a.frames.length);
        got.forEach((f, i) => assert.ok(psnr(f.data, a.frames[i].data) > 25, `${label}: frame ${i}`));
      }
    });
  }
});

test('colors: down to 2, the transparent entry included, for frames of more colours', async () => {
  const three = anim(6, 4, 1, (k, x) => FEW[x % 3]);
  const moving = anim(6, 4, 3, (k, x, y) => (x === k ? CLEAR : FEW[(x + y + k) % 4]));
  for (const [name, a] of [['one frame of 3 opaque colours', three], ['frames with transparency', moving]]) {
    for (const colors of [2, 3]) {
      const label = `${name}, colors ${colors}`;
      const { sync, forms } = await allForms(a, { colors });
      for (const [form, bytes] of Object.entries(forms)) assert.ok(bytes.equals(sync), `${label}: ${form}`);
      for (const f of decodeSync(sync).frames) {
        const seen = new Set();
        for (let i = 0; i < f.data.length; i += 4) seen.add(f.data.readUInt32BE(i));
        assert.ok(seen.size <= colors, `${label}: frame ${f.index} shows ${seen.size} colours`);
      }
    }
  }
});

test('optimize: only the changed rectangle is stored, and identical frames merge', () => {
  const a = cases['change only in a corner'];
  const small = encodeSync(a.frames, { width: a.width, height: a.height });
  const whole = encodeSync(a.frames, { width: a.width, height: a.height, optimize: false });
  const frames = decodeSync(small).frames;
  for (const f of frames.slice(1)) assert.ok(f.left >= 56 && f.top >= 40, `${f.left},${f.top}`);
  assert.ok(small.length * 2 < whole.length, `${small.length} vs ${whole.length}`);
  assert.deepEqual(decodeSync(encodeSync(cases['identical frames'].frames, { width: 20, height: 20 })).frames.map((f) => f.delay), [60, 150]);
  assert.equal(decodeSync(whole).frames.length, a.frames.length);
});

test("palette: 'auto' writes frames of at most 256 colours exactly; 'global' maps later frames onto the first frames' table", () => {
  // Two frames of 200 colours each, none shared: 400 in all.
  const a = anim(20, 10, 2, (k, x, y) => [(y * 20 + x) % 200, k ? 200 : 0, 7, 255]);
  const exact = (palette) => decodeSync(encodeSync(a.frames, { width: 20, height: 10, palette })).frames
    .map((f, i) => f.data.equals(onScreen(a.frames[i].data)));
  assert.deepEqual(exact('auto'), [true, true]);
  assert.deepEqual(exact('local'), [true, true]);
  assert.deepEqual(exact('global'), [true, false]);
});

test('identical frames merge only while the delay sum fits one image: the timeline is kept', () => {
  const [red, green] = anim(2, 2, 2, (k) => FEW[k]).frames.map((f) => f.data);
  const total = (file) => decodeSync(file).frames.reduce((sum, f) => sum + f.delay, 0);
  // [frames, played delays]; 655350 ms is the most one image stores.
  const table = [
    [[[red, 600000], [red, 600000]], [600000, 600000]],
    [[[red, 300000], [red, 300000], [red, 300000], [green, 10]], [600000, 300000, 10]],
    [[[green, 10], [red, 655350], [red, 10], [red, 20]], [10, 655350, 30]],
    [[[red, 655340], [red, 10], [red, 10]], [655350, 10]],
  ];
  for (const palette of ['auto', 'local']) {
    for (const [given, want] of table) {
      const frames = given.map(([data, delay]) => ({ data, delay }));
      const file = encodeSync(frames, { width: 2, height: 2, palette });
      assert.deepEqual(decodeSync(file).frames.map((f) => f.delay), want, `${palette}: ${given.map((g) => g[1])}`);
      assert.equal(total(file), given.reduce((sum, g) => sum + g[1], 0));
    }
  }
});

test('loop counts plays and delays are milliseconds to the nearest hundredth', () => {
  const a = anim(2, 2, 3, (k, x) => FEW[k + x]);
  for (const loop of [0, 1, 2, 7, 65536]) {
    assert.equal(decodeSync(encodeSync(a.frames, { width: 2, height: 2, loop })).loop, loop, `loop ${loop}`);
  }
  // The most GIF stores is 65535 hundredths.
  const delays = [{ delay: 0 }, { delay: 14 }, { delay: 15 }, {}, { delay: 655344 }, { delay: 655345 }, { delay: Number.MAX_VALUE }];
  const frames = delays.map((d, k) => ({ ...d, data: a.frames[k % 3].data }));
  assert.deepEqual(decodeSync(encodeSync(frames, { width: 2, height: 2, delay: 33 })).frames.map((f) => f.delay), [0, 10, 20, 30, 655340, 655350, 655350]);
});

test('frames in any byte view: Buffer, Uint8Array, Uint8ClampedArray', () => {
  const a = anim(3, 2, 2, (k, x) => FEW[k + x]);
  const want = encodeSync(a.frames, { width: 3, height: 2 });
  const views = a.frames.map((f) => ({ data: new Uint8ClampedArray(f.data) }));
  assert.ok(encodeSync(views, { width: 3, height: 2 }).equals(want));
  assert.ok(encodeSync(a.frames.map((f) => ({ data: new Uint8Array(f.data) })), { width: 3, height: 2 }).equals(want));
});

test('encode copies the frames before it returns', async () => {
  const a = anim(6, 6, 3, (k, x, y) => FEW[(k + x + y) % 6]);
  const want = encodeSync(a.frames, { width: 6, height: 6 });
  // The streaming encoder plans its table from the frames it has seen: its own bytes.
  const untouched = new AnimationEncoder({ width: 6, height: 6 });
  for (const f of a.frames) untouched.add(f);
  const wantStreamed = untouched.finish();
  const frames = a.frames.map((f) => ({ data: Buffer.from(f.data) }));
  const pending = encode(frames, { width: 6, height: 6 });
  const enc = new AnimationEncoder({ width: 6, height: 6 });
  const steps = frames.map((f) => enc.addAsync(f));
  for (const f of frames) f.data.fill(7);
  assert.ok((await pending).equals(want));
  await Promise.all(steps);
  assert.ok(enc.finish().equals(wantStreamed));
});

// A slow pan over smooth noise: photo-like frames of a few hundred colours, which LZW compresses
// badly and the lossy mode well.
function texture(width, height, count) {
  const next = rng(77);
  const W = width + count * 2;
  const field = Array.from({ length: W * height }, () => next() % 48);
  return anim(width, height, count, (k, x, y) => {
    const v = field[y * W + x + k * 2];
    return [96 + v, 64 + ((v * 3) & 63), 40 + (x >> 2), 255];
  });
}

// Exact colours: a first frame of a 200-colour gradient, then a square of three colours, each
// close to gradient colours, over still pixels. The square's images need 2-bit codes on the
// global table, whose stand-ins for its colours lie further up the table.
function squareOverGradient() {
  return anim(40, 30, 4, (k, x, y) => {
    if (k > 0 && x >= 10 && x < 18 && y >= 10 && y < 18) return [[60, 100, 20, 255], [64, 104, 20, 255], [70, 96, 20, 255]][(x + y + k) % 3];
    const v = (y * 40 + x) % 200;
    return [v, 40 + (v >> 1), 20, 255];
  });
}

test('lossy: each level stays within ceil(lossy / 3) per channel of the exact file, and is smaller', async (t) => {
  for (const [name, a] of [['photo-like, quantised', texture(64, 48, 4)], ['exact colours, still pixels', squareOverGradient()]]) {
    await t.test(name, async () => {
      const o = { width: a.width, height: a.height };
      const exact = encodeSync(a.frames, o);
      assert.ok(encodeSync(a.frames, { ...o, lossy: 0 }).equals(exact), 'lossy 0 is the default');
      const want = decodeSync(exact).frames;
      let previous = exact.length;
      for (const lossy of [1, 10, 30, 60, 100]) {
        const { sync, forms } = await allForms(a, { lossy });
        for (const [form, bytes] of Object.entries(forms)) assert.ok(bytes.equals(sync), `lossy ${lossy}: ${form}`);
        assert.ok(sync.length <= previous, `lossy ${lossy}: ${sync.length} bytes, more than ${previous} at the level below`);
        previous = sync.length;
        const got = decodeSync(sync).frames;
        assert.equal(got.length, want.length);
        const bound = Math.ceil(lossy / 3);
        got.forEach((f, k) => {
          let worst = 0;
          for (let i = 0; i < f.data.length; i++) worst = Math.max(worst, Math.abs(f.data[i] - want[k].data[i]));
          assert.ok(worst <= bound, `lossy ${lossy}, frame ${k}: a channel off by ${worst}, more than ${bound}`);
        });
      }
      assert.ok(previous < exact.length * 0.9, `lossy 100: ${previous} bytes against ${exact.length} exact`);
    });
  }
});

// The global table and each image's local table (colour counts, null for none), as a reader
// finds them.
function tables(gif) {
  const { Decoder } = require('..');
  const d = new Decoder(gif);
  const local = [];
  for (let f; (f = d.nextFrameInfo());) local.push(f.palette ? f.palette.length / 3 : null);
  return { global: d.globalPalette ? d.globalPalette.length / 3 : 0, local, codeSizes: codeSizes(gif) };
}

// Each image's LZW minimum code size, read from the blocks.
function codeSizes(gif) {
  const sizes = [];
  let p = 13 + (gif[10] & 0x80 ? 3 * (2 << (gif[10] & 7)) : 0);
  const skipBlocks = () => {
    while (gif[p]) p += gif[p] + 1;
    p++;
  };
  while (gif[p] !== 0x3b) {
    if (gif[p] === 0x21) {
      p += 2;
      skipBlocks();
    } else {
      const flags = gif[p + 9];
      p += 10 + (flags & 0x80 ? 3 * (2 << (flags & 7)) : 0);
      sizes.push(gif[p++]);
      skipBlocks();
    }
  }
  return sizes;
}

// A frame whose pixels run through `colours` (RGBA arrays) in order.
const through = (colours) => (k, x, y) => colours[(y * 16 + x) % colours.length];
const spread = (n, seed) => Array.from({ length: n }, (_, i) => [(i * 7 + seed) & 255, (i * 13 + seed * 5) & 255, (i * 29 + seed * 11) & 255, 255]);

test('palette planning: encodeSync and encode plan one table over every frame, exact and no larger than streaming', async (t) => {
  const A = spread(200, 1);
  const B = spread(200, 2);
  const cases = [
    // Past the frames an AnimationEncoder waits for (256 here): their colours miss its table.
    ['colours that appear only late', anim(8, 8, 262, (k, x, y) => (k < 259 ? FEW[(x + y + k) % 3] : [[9, 99, 199, 255], [199, 9, 99, 255]][(x + k) % 2])),
      (got) => assert.ok(got.global >= 5 && got.local.every((n) => n === null || n < 4), JSON.stringify(got))],
    // 4 x 100 colours: no table holds all, each frame fits one.
    ['more than 256 colours across frames but not in any one', anim(16, 16, 4, (k, x, y) => spread(100, k + 3)[(y * 16 + x) % 100]),
      (got) => assert.ok(got.local.filter((n) => n !== null).length <= 2, JSON.stringify(got))],
    // Frame 5 alone has colours of its own: it needs a table of its own, the others share.
    // (Frames 0-4 and 6-9 are repeats: three images.)
    ['a frame needing a local table', anim(16, 16, 10, (k, x, y) => through(k === 5 ? B : A)(k, x, y)),
      (got) => {
        assert.ok(got.global >= 200, `global table of ${got.global}`);
        assert.deepEqual(got.local.map((n) => n !== null), [false, true, false]);
      }],
    // A first frame of 150 colours, then a square that cycles through three others: those go
    // first in the global table, so the square's images need 2-bit codes and no table of
    // their own, though the 150 cover more pixels.
    ['frames of a few colours', anim(16, 16, 6, (k, x, y) => (k > 0 && x < 4 && y < 4 ? FEW[(x + y + k) % 3] : through(A.slice(0, 150))(0, x, y))),
      (got) => {
        assert.ok(got.local.every((n) => n === null), JSON.stringify(got));
        assert.deepEqual(got.codeSizes.slice(1), [2, 2, 2, 2, 2], JSON.stringify(got));
      }],
  ];
  for (const [name, a, check] of cases) {
    await t.test(name, async () => {
      const { sync, streamed, forms } = await allForms(a, {});
      assert.ok(forms.encode.equals(sync), 'encode');
      assertPlaysAsGiven(a, sync, name);
      assert.ok(sync.length <= streamed.length, `${sync.length} bytes planned, ${streamed.length} streamed`);
      check(tables(sync));
    });
  }
});

test('palette: a caller\'s RGB triplets are the global table, the same in every form', async () => {
  const design = [[250, 250, 250], [255, 0, 0], [0, 255, 0], [0, 0, 255], [0, 0, 0], [128, 64, 32]];
  // Late frames bring a colour the design lacks: it gets a table of its own.
  const a = anim(12, 10, 6, (k, x, y) => (k === 5 && x < 3 ? [1, 2, 3, 255] : FEW[(x + y + k) % 6]));
  for (const palette of [design.flat(), Buffer.from(design.flat())]) {
    const { sync, streamed, forms } = await allForms(a, { palette });
    assert.ok(forms.encode.equals(sync) && streamed.equals(sync), 'every form the same bytes');
    assertPlaysAsGiven(a, sync, 'palette');
    const { Decoder } = require('..');
    const table = new Decoder(sync).globalPalette;
    assert.deepEqual([...table.subarray(0, 18)], design.flat(), 'the design, in its order');
    assert.equal(table.length / 3, 8, 'six colours and the transparent entry, in a table of 8');
    assert.deepEqual(tables(sync).local.map((n) => n !== null), [false, false, false, false, false, true]);
  }
});

test('dither: still pixels of a dithered animation keep their colour from frame to frame', async () => {
  // A smooth gradient of thousands of colours (quantised, dithered), with a square that moves.
  const a = anim(64, 48, 5, (k, x, y) => (x >= 8 + k * 6 && x < 20 + k * 6 && y >= 10 && y < 22 ? [250, 20, 20, 255] : [x * 4, y * 5, (x + y) * 2, 255]));
  const { sync, forms } = await allForms(a, { dither: 1 });
  assert.ok(forms.encode.equals(sync), 'encode');
  const got = decodeSync(sync).frames;
  let still = 0;
  for (let i = 0; i < 64 * 48 * 4; i += 4) {
    if (!a.frames.every((f) => f.data.readUInt32LE(i) === a.frames[0].data.readUInt32LE(i))) continue;
    still++;
    for (let k = 1; k < got.length; k++) assert.equal(got[k].data.readUInt32LE(i), got[0].data.readUInt32LE(i), `pixel ${i / 4}, frame ${k}`);
  }
  assert.ok(still > 64 * 48 / 2);
  got.forEach((f, i) => assert.ok(psnr(f.data, a.frames[i].data) > 30, `frame ${i}`));
});

test('random animations: exact round trips, same bytes in every form', async () => {
  const next = rng(1234);
  for (let round = 0; round < 12; round++) {
    const w = 1 + (next() % 24), h = 1 + (next() % 24), count = 1 + (next() % 6);
    const colours = Array.from({ length: 2 + (next() % 12) }, () => [next() & 255, next() & 255, next() & 255, next() % 4 ? 255 : 0]);
    // Each frame is the one before with a random rectangle repainted.
    const frames = [];
    let data = Buffer.alloc(w * h * 4);
    for (let i = 0; i < w * h; i++) data.set(colours[next() % colours.length], i * 4);
    for (let k = 0; k < count; k++) {
      if (k > 0) {
        data = Buffer.from(data);
        const x0 = next() % w, y0 = next() % h, x1 = x0 + (next() % (w - x0)), y1 = y0 + (next() % (h - y0));
        for (let y = y0; y <= y1; y++) for (let x = x0; x <= x1; x++) data.set(colours[next() % colours.length], (y * w + x) * 4);
      }
      frames.push({ data, delay: (next() % 5) * 10 });
    }
    const a = { width: w, height: h, frames };
    const options = { optimize: next() % 4 !== 0, palette: ['auto', 'local'][next() % 2] };
    const { sync, forms } = await allForms(a, options);
    for (const [form, bytes] of Object.entries(forms)) assert.ok(bytes.equals(sync), `round ${round}: ${form}`);
    assertPlaysAsGiven(a, sync, `round ${round} ${JSON.stringify(options)}`, options.optimize);
  }
});

const F = { data: Buffer.alloc(4 * 4 * 4) };
const O = { width: 4, height: 4 };
const errors = [
  ['no options', [[F]], TypeError, 'options.width must be an integer from 1 to 65535; got undefined'],
  ['width 0', [[F], { ...O, width: 0 }], RangeError, 'options.width must be an integer from 1 to 65535; got number 0'],
  ['height over 65535', [[F], { ...O, height: 65536 }], RangeError, 'options.height must be an integer from 1 to 65535; got number 65536'],
  ['colors 1', [[F], { ...O, colors: 1 }], RangeError, 'options.colors must be an integer from 2 to 256; got number 1'],
  ['colors 257', [[F], { ...O, colors: 257 }], RangeError, 'options.colors must be an integer from 2 to 256; got number 257'],
  ['negative default delay', [[F], { ...O, delay: -1 }], RangeError, 'options.delay must be a finite number of milliseconds, 0 or more; got number -1'],
  ['loop too large', [[F], { ...O, loop: 65537 }], RangeError, 'options.loop must be an integer from 0 to 65536; got number 65537'],
  ['palette unknown', [[F], { ...O, palette: 'best' }], TypeError, "options.palette must be 'auto', 'global' or 'local', or RGB triplets; got a string of length 4"],
  ['palette not triplets', [[F], { ...O, palette: [1, 2, 3, 4] }], RangeError, 'options.palette holds 4 values; RGB triplets of 1 to 256 colours need a multiple of 3 from 3 to 768'],
  ['palette of more colours than colors', [[F], { ...O, colors: 2, palette: Buffer.alloc(9) }], RangeError, 'options.palette holds 9 values; RGB triplets of 1 to 2 colours need a multiple of 3 from 3 to 6'],
  ['palette value out of range', [[F], { ...O, palette: [0, 0, 256] }], TypeError, 'options.palette[2] must be an integer from 0 to 255; got number 256'],
  ['palette an object', [[F], { ...O, palette: {} }], TypeError, "options.palette must be 'auto', 'global' or 'local', or RGB triplets; got an object"],
  ['effort 11', [[F], { ...O, effort: 11 }], RangeError, 'options.effort must be an integer from 1 to 10; got number 11'],
  ['dither 2', [[F], { ...O, dither: 2 }], RangeError, 'options.dither must be a number from 0 to 1; got number 2'],
  ['lossy 101', [[F], { ...O, lossy: 101 }], RangeError, 'options.lossy must be an integer from 0 to 100; got number 101'],
  ['lossy 2.5', [[F], { ...O, lossy: 2.5 }], RangeError, 'options.lossy must be an integer from 0 to 100; got number 2.5'],
  ['optimize not a boolean', [[F], { ...O, optimize: 1 }], TypeError, 'options.optimize must be a boolean; got number 1'],
  ['empty frame list', [[], O], TypeError, 'frames must be a non-empty Array of { data, delay? }; got an Array of length 0'],
  ['frames not an array', [F, O], TypeError, 'frames must be a non-empty Array of { data, delay? }; got an object'],
  ['a sparse Array of 2^32 - 1 frames', [Object.assign([F], { length: 2 ** 32 - 1 }), O], TypeError, 'frames[1] must be an object { data, delay? }; got undefined'],
  ['a frame not an object', [[F, 7], O], TypeError, 'frames[1] must be an object { data, delay? }; got number 7'],
  ['data of the wrong size', [[F, F, { data: Buffer.alloc(60) }], O], RangeError, 'frames[2].data holds 60 bytes; a 4 x 4 RGBA frame needs 64'],
  ['data not bytes', [[{ data: new Uint16Array(32) }], O], TypeError, 'frames[0].data must be a Buffer, Uint8Array, Uint8ClampedArray, ArrayBuffer or SharedArrayBuffer; got a Uint16Array of 64 bytes'],
  ['data a fake Uint8Array', [[{ data: Object.setPrototypeOf({}, Uint8Array.prototype) }], O], TypeError, 'frames[0].data must be a Buffer, Uint8Array, Uint8ClampedArray, ArrayBuffer or SharedArrayBuffer; got an object inheriting from Uint8Array.prototype, not one'],
  ['data a Float32Array posing as one', [[{ data: Object.setPrototypeOf(new Float32Array(16), Uint8Array.prototype) }], O], TypeError, 'frames[0].data must be a Buffer, Uint8Array, Uint8ClampedArray, ArrayBuffer or SharedArrayBuffer; got a Float32Array of 64 bytes'],
  ['data whose byteLength lies', [[{ data: new (class extends Uint8Array { get byteLength() { return 64; } })(16) }], O], RangeError, 'frames[0].data holds 16 bytes; a 4 x 4 RGBA frame needs 64'],
  // Sizes are what the engine reports, not a property of the object's own.
  ['data whose own byteLength property lies', [[{ data: Object.defineProperty(new Uint8Array(16), 'byteLength', { value: 64 }) }], O], RangeError, 'frames[0].data holds 16 bytes; a 4 x 4 RGBA frame needs 64'],
  ['a Buffer whose own byteLength property lies', [[{ data: Object.defineProperty(Buffer.alloc(60), 'byteLength', { value: 64 }) }], O], RangeError, 'frames[0].data holds 60 bytes; a 4 x 4 RGBA frame needs 64'],
  ['a later getter detaching checked bytes', (() => {
    const data = new Uint8Array(64);
    const detach = { data: new Uint8Array(64), get delay() { if (data.byteLength) structuredClone(data.buffer, { transfer: [data.buffer] }); return 10; } };
    return [[{ data }, detach], O];
  })(), RangeError, 'frames[0].data holds 0 bytes; a 4 x 4 RGBA frame needs 64'],
  ['negative delay', [[F, { ...F, delay: -10 }], O], RangeError, 'frames[1].delay must be a finite number of milliseconds, 0 or more; got number -10'],
  ['delay not a number', [[{ ...F, delay: '10' }], O], TypeError, 'frames[0].delay must be a finite number of milliseconds, 0 or more; got a string of length 2'],
  ['delay NaN', [[{ ...F, delay: NaN }], O], RangeError, 'frames[0].delay must be a finite number of milliseconds, 0 or more; got number NaN'],
  ['delay Infinity', [[{ ...F, delay: Infinity }], O], RangeError, 'frames[0].delay must be a finite number of milliseconds, 0 or more; got number Infinity'],
];

test('bad input: the same Error from encodeSync and encode, before any work', async (t) => {
  for (const [name, args, Type, message] of errors) {
    await t.test(name, async () => {
      assert.ok(throwsWith(() => encodeSync(...args), 'InvalidArg', message) instanceof Type);
      assert.ok((await rejectsWith(encode(...args), 'InvalidArg', message)) instanceof Type);
    });
  }
});

test('AnimationEncoder: bad frames are refused and leave it usable; misuse is an Error', async () => {
  throwsWith(() => new AnimationEncoder({ width: 4 }), 'InvalidArg', 'options.height must be an integer from 1 to 65535; got undefined');
  const enc = new AnimationEncoder(O);
  throwsWith(() => enc.add({ data: Buffer.alloc(63) }), 'InvalidArg', 'frame.data holds 63 bytes; a 4 x 4 RGBA frame needs 64');
  await rejectsWith(enc.addAsync({ data: Buffer.alloc(65) }), 'InvalidArg', 'frame.data holds 65 bytes; a 4 x 4 RGBA frame needs 64');
  throwsWith(() => enc.finish(), 'InvalidArg', 'AnimationEncoder.finish: no frame was added; an animation needs at least one');
  const step = enc.addAsync(F);
  // takeBytes may run while addAsync calls are in flight (what is complete so far); add and
  // finish may not.
  const early = enc.takeBytes();
  throwsWith(() => enc.add(F), 'InvalidArg', 'AnimationEncoder.add: await every addAsync first');
  throwsWith(() => enc.finish(), 'InvalidArg', 'AnimationEncoder.finish: await every addAsync first');
  await step;
  const file = Buffer.concat([early, enc.finish()]);
  assert.ok(file.equals(encodeSync([F], O)));
  throwsWith(() => enc.add(F), 'InvalidArg', 'AnimationEncoder.add: the encoder is finished');
  throwsWith(() => enc.takeBytes(), 'InvalidArg', 'AnimationEncoder.takeBytes: the encoder is finished');
  await rejectsWith(enc.addAsync(F), 'InvalidArg', 'AnimationEncoder.addAsync: the encoder is finished');
});

test('AnimationEncoder: bytes come out once the first 16 MiB of frames are in', () => {
  // 1 MiB frames: the global table waits for 16 of them, then each frame is written once the
  // next one is known.
  const w = 512, h = 512;
  const enc = new AnimationEncoder({ width: w, height: h });
  const taken = [];
  for (let k = 0; k < 20; k++) {
    const data = Buffer.alloc(w * h * 4, 255);
    data.fill(k * 6, 0, (k + 1) * 4096);
    enc.add({ data });
    taken.push(enc.takeBytes().length);
  }
  assert.deepEqual(taken.map((n) => n > 0), [...Array(15).fill(false), ...Array(5).fill(true)]);
  assert.ok(enc.finish().length > 0);
});

test('corpus: every animation re-encoded from its frames shows the same frames', { skip: noCorpus }, () => {
  let files = 0;
  for (const name of fs.readdirSync(path.join(corpusDir, 'gifs'))) {
    const file = fs.readFileSync(path.join(corpusDir, 'gifs', name));
    let a;
    try {
      a = decodeSync(file);
    } catch {
      continue; // broken files are the reader's tests
    }
    if (a.frames.length === 0) continue;
    const again = encodeSync(a.frames, { width: a.width, height: a.height, loop: a.loop });
    assertPlaysAsGiven(a, again, name);
    if (a.frames.length > 1) assert.equal(decodeSync(again).loop, a.loop, name);
    files++;
  }
  assert.ok(files > 50, `${files} files`);
});

test('a worker that ends with encode and addAsync in flight does not crash the process', async () => {
  const { Worker } = require('node:worker_threads');
  const source = `
    const { parentPort, workerData } = require('node:worker_threads');
    const { encode, AnimationEncoder } = require(workerData.entry);
    const w = 400, h = 300;
    const frames = Array.from({ length: 12 }, (_, k) => ({ data: Buffer.alloc(w * h * 4, k * 20 + 1) }));
    for (let i = 0; i < 3; i++) encode(frames, { width: w, height: h });
    const enc = new AnimationEncoder({ width: w, height: h });
    for (const f of frames) enc.addAsync(f);
    parentPort.postMessage('queued');
    if (workerData.exit) process.exit(0);
    setInterval(() => {}, 1000);`;
  for (const exit of [true, false]) {
    const w = new Worker(source, { eval: true, workerData: { entry: path.join(__dirname, '..', 'animation.js'), exit } });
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
  const a = cases.opaque;
  assert.ok((await encode(a.frames, { width: a.width, height: a.height })).equals(encodeSync(a.frames, { width: a.width, height: a.height })));
});
