'use strict';
// The commands over gifsmith/animation, run as a user runs them: frames gives every frame as it
// appears on screen, encode then frames gives the PNG frames back, optimize never changes a
// frame and never writes a bigger file. Made files, and the shared corpus when it is there.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const animation = require('../animation');
const { noCorpus, manifest, corpusDir, corpusJson, corpusScreens, screenHash } = require('./helpers');
const { spawnSync } = require('node:child_process');
const { bin, run, fails, succeeds, scratch, writePng, readPng, makeGif, picture } = require('./cli-helpers');

const { decodeSync, encodeSync } = animation;

// The PNG files of a folder, in name order.
const pngsIn = (dir) => fs.readdirSync(dir).filter((f) => f.endsWith('.png')).sort();

test('frames writes every frame as on screen, named after the GIF; --first only the first', (t) => {
  const dir = scratch(t);
  const pictures = [0, 1, 2].map((s) => picture(6, 5, s));
  const gif = path.join(dir, 'clip.gif');
  fs.writeFileSync(gif, makeGif(6, 5, pictures, { repeat: -1 }));

  const out = path.join(dir, 'out', 'deeper');
  assert.equal(succeeds('frames', gif, '-o', out).trim(),
    `${out}${path.sep}: 3 frames (clip-0001.png ... clip-0003.png), 6x5`);
  assert.deepEqual(pngsIn(out), ['clip-0001.png', 'clip-0002.png', 'clip-0003.png']);
  pngsIn(out).forEach((name, i) => {
    assert.deepEqual(readPng(path.join(out, name)), { width: 6, height: 5, data: Buffer.from(pictures[i]) }, name);
  });

  const thumb = path.join(dir, 'thumb');
  assert.equal(succeeds('frames', gif, '-o', thumb, '--first').trim(), `${thumb}${path.sep}: 1 frame (clip-0001.png), 6x5`);
  assert.deepEqual(pngsIn(thumb), ['clip-0001.png']);

  // A file cut inside its second image: the first frame is written, and the error names the next.
  const cut = path.join(dir, 'cut.gif');
  fs.writeFileSync(cut, fs.readFileSync(gif).subarray(0, 90));
  const cutOut = path.join(dir, 'cut');
  assert.equal(fails(1, 'frames', cut, '-o', cutOut), `gifsmith frames: ${cut}: frame 2: Failed to get next frame info: unexpected end of file`);
  assert.deepEqual(pngsIn(cutOut), ['cut-0001.png']);

  const blocked = path.join(dir, 'clip.gif', 'x');
  assert.equal(fails(1, 'frames', gif, '-o', blocked), `gifsmith frames: ${blocked}: a part of this path is not a folder`);
  assert.equal(fails(1, 'frames', gif, '-o', gif), `gifsmith frames: ${gif}: is a file, not a folder`);
  const empty = path.join(dir, 'empty.gif');
  fs.writeFileSync(empty, makeGif(0, 0, [[]]));
  assert.equal(fails(1, 'frames', empty, '-o', dir), `gifsmith frames: ${empty}: its screen is 0x0: no pixels to write as PNG`);
  // Where mkdir says "no such file" though the parent exists, the command fails at once.
  if (fs.existsSync('/proc/self')) {
    for (const where of ['/proc/gifsmith-frames', '/proc/gifsmith-frames/deeper']) {
      assert.equal(fails(1, 'frames', gif, '-o', where), `gifsmith frames: ${where}: no such file or folder`);
    }
  }
});

// `script` (util-linux) gives the command a terminal, as a user's shell does.
const script = ['/usr/bin/script', '/bin/script'].find((f) => fs.existsSync(f));

test('a progress line on a terminal only', { skip: !script && 'no script command to make a terminal' }, (t) => {
  const dir = scratch(t);
  const gif = path.join(dir, 'p.gif');
  fs.writeFileSync(gif, makeGif(4, 4, [0, 1, 2].map((s) => picture(4, 4, s))));
  const log = path.join(dir, 'typescript');
  const command = [process.execPath, bin, 'frames', gif, '-o', dir].map((a) => `'${a}'`).join(' ');
  const r = spawnSync(script, ['-qec', command, log], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stdout + r.stderr);
  const screen = fs.readFileSync(log, 'latin1');
  assert.match(screen, /\rwriting frame 1\rwriting frame 2\rwriting frame 3\r\x1b\[K.*: 3 frames/);
  // Without a terminal, stderr stays empty (succeeds() checks that for every run above).
  assert.equal(run('frames', gif, '-o', dir).stderr, '');
});

test('frames on the corpus: each PNG is the frame another program composited', { skip: noCorpus }, (t) => {
  const coalesced = corpusScreens();
  const animated = manifest.files.filter((f) => coalesced[f.id] && f.features.includes('animated'));
  assert.ok(animated.length > 5);
  const dir = scratch(t);
  for (const { id, file } of animated) {
    const want = coalesced[id];
    const out = path.join(dir, id);
    succeeds('frames', path.join(corpusDir, file), '-o', out);
    const names = pngsIn(out);
    assert.equal(names.length, want.frames.length, id);
    names.forEach((name, i) => {
      const png = readPng(path.join(out, name));
      assert.deepEqual([png.width, png.height], [want.width, want.height], name);
      assert.equal(screenHash(png.data), want.frames[i], `${id} frame ${i}`);
    });
  }
});

test('encode then frames gives the frames back, in natural name order, with the timing asked for', (t) => {
  const dir = scratch(t);
  const src = path.join(dir, 'src');
  fs.mkdirSync(src);
  // Named so that plain string order would put f10 before f2.
  const order = ['f1', 'f2', 'f3', 'f10'];
  const pictures = order.map((_, i) => picture(12, 9, i));
  order.forEach((name, i) => writePng(path.join(src, `${name}.png`), 12, 9, pictures[i]));
  fs.writeFileSync(path.join(src, 'notes.txt'), 'not a frame');

  const cases = [
    [['--fps', '20'], 50, 'loops for ever'],
    [['--delay', '120', '--loop', '3', '--no-optimize'], 120, 'plays 3 times'],
    [['--loop', '1', '--effort', '1', '--colors', '64', '--dither', '0'], 100, 'plays once'],
  ];
  for (const [i, [options, delay, loopWords]] of cases.entries()) {
    const gif = path.join(dir, `anim${i}.gif`);
    const line = succeeds('encode', '-o', gif, ...options, src).trim();
    assert.equal(line, `${gif}: ${fs.statSync(gif).size} bytes, 4 frames, 12x9`);
    const info = JSON.parse(succeeds('info', '--json', gif));
    assert.deepEqual(info.images.map((f) => f.delay), [delay, delay, delay, delay], options.join(' '));
    assert.match(succeeds('info', gif), new RegExp(`, ${loopWords}, `));

    const out = path.join(dir, `frames${i}`);
    succeeds('frames', gif, '-o', out);
    pngsIn(out).forEach((name, k) => {
      assert.deepEqual(readPng(path.join(out, name)).data, Buffer.from(pictures[k]), `${options.join(' ')}: ${name}`);
    });
  }

  // Files named one by one keep the order given (with a warning: they are not in natural order).
  const gif = path.join(dir, 'given.gif');
  const given = run('encode', '-o', gif, path.join(src, 'f3.png'), path.join(src, 'f1.png'));
  assert.equal(given.status, 0, given.stderr);
  assert.match(given.stderr, /warning: .*f3\.png comes before .*f1\.png, not in natural order/);
  const frames = decodeSync(fs.readFileSync(gif)).frames;
  assert.deepEqual(frames.map((f) => Buffer.from(f.data)), [pictures[2], pictures[0]]);
});

test('encode reads PNGs of every bit depth and colour type as RGBA', (t) => {
  const dir = scratch(t);
  const { PNG } = require('pngjs');
  const write = (name, data, opts) => {
    const png = new PNG({ width: 2, height: 1, ...opts });
    png.data = data;
    fs.writeFileSync(path.join(dir, name), PNG.sync.write(png, opts));
    return path.join(dir, name);
  };
  const rgba = Buffer.from([10, 20, 30, 255, 40, 50, 60, 255]);
  const cases = [
    ['grey.png', rgba, { colorType: 0 }, [20, 20, 20, 255, 50, 50, 50, 255]],
    ['rgb.png', rgba, { colorType: 2 }, [10, 20, 30, 255, 40, 50, 60, 255]],
    ['deep.png', Buffer.from(new Uint16Array([65535, 0, 0, 65535, 0, 32896, 0, 0]).buffer),
      { colorType: 6, bitDepth: 16, inputHasAlpha: true }, [255, 0, 0, 255, 0, 0, 0, 0]],
  ];
  for (const [name, data, opts, want] of cases) {
    const gif = path.join(dir, `${name}.gif`);
    succeeds('encode', '-o', gif, write(name, data, opts));
    assert.deepEqual([...decodeSync(fs.readFileSync(gif)).frames[0].data], want, name);
  }
});

// Optimizes `file` into `out` and checks the promise: every composited frame and delay the
// same, the loop the same, and never bigger (the input's very bytes when not smaller).
function checkOptimize(file, out) {
  const input = fs.readFileSync(file);
  const line = succeeds('optimize', file, '-o', out).trim();
  const output = fs.readFileSync(out);
  assert.ok(output.length <= input.length, `${file}: ${output.length} > ${input.length}`);
  if (output.length === input.length) {
    assert.ok(output.equals(input), `${file}: same size, so the input's bytes`);
    assert.match(line, /so .* keeps the input's bytes$/);
  } else {
    const saved = input.length - output.length;
    assert.match(line, new RegExp(`^.*: ${input.length} bytes -> .*: ${output.length} bytes \\(${saved} bytes smaller, \\d+\\.\\d+%\\)$`));
  }
  const before = decodeSync(input);
  const after = decodeSync(output);
  assert.deepEqual([after.width, after.height, after.loop], [before.width, before.height, before.loop], file);
  // The writer merges identical consecutive frames, adding their delays: what plays is the same.
  const shown = [];
  for (const f of before.frames) {
    const last = shown[shown.length - 1];
    if (!output.equals(input) && last && screenHash(last.data) === screenHash(f.data)) last.delay += f.delay;
    else shown.push({ data: f.data, delay: f.delay });
  }
  assert.equal(after.frames.length, shown.length, file);
  shown.forEach((f, i) => {
    assert.equal(screenHash(after.frames[i].data), screenHash(f.data), `${file} frame ${i}`);
    assert.equal(after.frames[i].delay, f.delay, `${file} frame ${i} delay`);
  });
  return { input: input.length, output: output.length };
}

test('optimize: a wasteful GIF gets smaller, an already small one keeps its bytes', (t) => {
  const dir = scratch(t);
  // Every frame stored whole although only a corner changes: the writer's diff saves most.
  const frames = [0, 1, 2, 3].map((s) => {
    const px = Buffer.from(picture(40, 30, 0));
    for (let i = 0; i < 4 * 3; i += 4) px[i] = s * 60;
    return px;
  });
  const wasteful = path.join(dir, 'wasteful.gif');
  fs.writeFileSync(wasteful, makeGif(40, 30, frames, { repeat: -1 }));
  const sizes = checkOptimize(wasteful, path.join(dir, 'smaller.gif'));
  assert.ok(sizes.output < sizes.input);

  // What the writer made itself comes out the same size again.
  const tiny = path.join(dir, 'tiny.gif');
  fs.writeFileSync(tiny, encodeSync([{ data: Buffer.from([9, 9, 9, 255]) }], { width: 1, height: 1 }));
  const kept = checkOptimize(tiny, path.join(dir, 'kept.gif'));
  assert.equal(kept.output, kept.input);

  // Two images of 255 colours each side by side, hidden by a frame disposed to Previous, then
  // shown again: the writer has to store a rectangle of 510 colours, which it cannot do
  // exactly, so the input's bytes are kept.
  const { Encoder, Frame, DisposalMethod } = require('..');
  const encoder = new Encoder(32, 16);
  const half = (right) => Buffer.from(Array.from({ length: 512 }, (_, i) => ((i & 31) >= 16 === right ? (i >> 1) % 255 : 255)));
  for (const [indices, blue, dispose] of [[half(false), 0, 1], [half(true), 255, 1], [Buffer.alloc(512), 9, 3], [Buffer.alloc(512, 255).fill(0, 0, 1), 9, 1]]) {
    const palette = Buffer.from(Array.from({ length: 768 }, (_, i) => [i / 3 | 0, 255 - (i / 3 | 0), blue][i % 3]));
    const f = Frame.fromIndexedPixels(32, 16, indices, palette, 255);
    f.dispose = dispose === 3 ? DisposalMethod.Previous : DisposalMethod.Keep;
    encoder.addFrame(f);
  }
  const many = path.join(dir, 'many.gif');
  fs.writeFileSync(many, encoder.getBuffer());
  assert.ok(decodeSync(fs.readFileSync(many)).frames.length === 4);
  const manyKept = checkOptimize(many, path.join(dir, 'many-kept.gif'));
  assert.equal(manyKept.output, manyKept.input);
});

test('optimize --lossy and encode --lossy: smaller, every pixel within ceil(N / 3) per channel', (t) => {
  const dir = scratch(t);
  // Photo-like frames of 192 colours in fine grain, which exact LZW compresses badly.
  let s = 5;
  const grain = () => (s = (Math.imul(s, 1103515245) + 12345) >>> 0) >>> 29;
  const frames = [0, 1, 2].map((k) => {
    const px = Buffer.alloc(48 * 32 * 4);
    for (let i = 0; i < px.length; i += 4) px.set([100 + 3 * grain(), 80 + 3 * grain(), 60 + k * 20, 255], i);
    return px;
  });
  const file = path.join(dir, 'grain.gif');
  fs.writeFileSync(file, animation.encodeSync(frames.map((data) => ({ data })), { width: 48, height: 32 }));
  const src = path.join(dir, 'src');
  fs.mkdirSync(src);
  frames.forEach((px, i) => writePng(path.join(src, `f${i}.png`), 48, 32, px));
  const input = fs.readFileSync(file);
  const out = path.join(dir, 'lossy.gif');
  const encoded = path.join(dir, 'encoded.gif');
  succeeds('optimize', file, '-o', out, '--lossy', '30');
  succeeds('encode', '-o', encoded, '--lossy', '30', src);
  for (const gif of [out, encoded]) {
    const bytes = fs.readFileSync(gif);
    assert.ok(bytes.length < input.length * 0.95, `${gif}: ${bytes.length} bytes against ${input.length} exact`);
    animation.decodeSync(bytes).frames.forEach((f, k) => {
      for (let i = 0; i < f.data.length; i++) assert.ok(Math.abs(f.data[i] - frames[k][i]) <= 10, `${gif}: frame ${k} byte ${i}`);
    });
  }
});

test('optimize keeps the bytes of a valid GIF the writer cannot store: no images, a 0 x 0 screen', (t) => {
  const dir = scratch(t);
  const { gif } = require('./gif-builder');
  const cases = {
    'no images': gif().header(4, 4).netscape(0).trailer().buffer(),
    'a 0 x 0 screen with an image': gif().header(0, 0).image({ width: 1, height: 1, indices: [0] }).trailer().buffer(),
    'a 0 x 0 screen, no images': gif().header(0, 0).trailer().buffer(),
  };
  for (const [name, bytes] of Object.entries(cases)) {
    const file = path.join(dir, 'in.gif');
    fs.writeFileSync(file, bytes);
    const out = path.join(dir, 'out.gif');
    checkOptimize(file, out);
    assert.ok(fs.readFileSync(out).equals(bytes), name);
  }
});

test('optimize on the corpus: never bigger, every frame unchanged', { skip: noCorpus }, (t) => {
  const coalesced = corpusJson('coalesced.json').files;
  const dir = scratch(t);
  for (const { id, file } of manifest.files.filter((f) => coalesced[f.id])) {
    checkOptimize(path.join(corpusDir, file), path.join(dir, `${id}.gif`));
  }
});

test('encode --max-size: the file fits and the settings chosen are printed; too small a size fails', (t) => {
  const dir = scratch(t);
  const src = path.join(dir, 'src');
  fs.mkdirSync(src);
  for (let k = 0; k < 6; k++) {
    const px = Buffer.alloc(40 * 30 * 4);
    for (let i = 0; i < 40 * 30; i++) px.set([(i * 7 + k * 5) & 255, (i * 3) & 255, k * 40, 255], i * 4);
    writePng(path.join(src, `f${k}.png`), 40, 30, px);
  }
  const plain = path.join(dir, 'plain.gif');
  succeeds('encode', '-o', plain, src);
  const budget = Math.floor(fs.statSync(plain).size * 0.8);
  const fit = path.join(dir, 'fit.gif');
  const lines = succeeds('encode', '-o', fit, '--max-size', String(budget), src).trim().split('\n');
  assert.ok(fs.statSync(fit).size <= budget);
  assert.match(lines[1], new RegExp(`^to fit ${budget} bytes: --interframe-error \\d+ --lossy \\d+ --colors \\d+ \\(\\d+ tries\\)$`));
  assert.equal(decodeSync(fs.readFileSync(fit)).frames.reduce((s, f) => s + f.delay, 0), 600);
  const message = fails(1, 'encode', '-o', path.join(dir, 'no.gif'), '--max-size', '100B', src);
  assert.match(message, /does not fit in 100 bytes: the smallest file made is \d+ bytes; --allow-resize may make it smaller$/);
  assert.ok(!fs.existsSync(path.join(dir, 'no.gif')));
  for (const [flag, value] of [['--max-size', '10XB'], ['--interframe-error', '33']]) {
    assert.match(fails(2, 'encode', '-o', fit, flag, value, src), new RegExp(`${flag} must be`));
  }
});
