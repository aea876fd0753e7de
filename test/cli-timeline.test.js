'use strict';
// The timeline through the command line: frames writes frames.json beside the PNGs, encode
// reads it (from the folder or the file) so that frames then encode plays the same; --delays
// for scripts; natural order for a folder, and a warning for names given out of it.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { decodeSync } = require('../animation');
const { noCorpus, manifest, corpusDir, screenHash } = require('./helpers');
const { run, fails, succeeds, scratch, writePng, picture } = require('./cli-helpers');

// What plays: consecutive identical screens are one, for the sum of their delays (the writer
// merges such frames), as [delay, hash] pairs; and the loop count.
function timeline(file) {
  const a = decodeSync(fs.readFileSync(file));
  const shown = [];
  for (const f of a.frames) {
    const hash = screenHash(f.data);
    const last = shown.at(-1);
    if (last && last[1] === hash) last[0] += f.delay;
    else shown.push([f.delay, hash]);
  }
  return { loop: a.loop, width: a.width, height: a.height, shown };
}

test('frames then encode keeps every delay and the loop count on every corpus animation', { skip: noCorpus }, (t) => {
  const dir = scratch(t);
  const animated = manifest.files.filter((f) => f.valid && f.features.includes('animated'));
  assert.ok(animated.length > 5);
  for (const { id, file } of animated) {
    const gif = path.join(corpusDir, file);
    const out = path.join(dir, id);
    succeeds('frames', gif, '-o', out);
    const back = path.join(dir, `${id}.gif`);
    // The folder, and the timeline file itself.
    for (const input of [out, path.join(out, 'frames.json')]) {
      succeeds('encode', '-o', back, input);
      const before = timeline(gif);
      const after = timeline(back);
      assert.deepEqual([after.loop, after.width, after.height], [before.loop, before.width, before.height], `${id}: loop and size`);
      assert.deepEqual(after.shown.map(([d]) => d), before.shown.map(([d]) => d), `${id}: delays`);
    }
  }
});

test('frames.json: each file and delay in ms and the loop; encode takes it, options override it', (t) => {
  const dir = scratch(t);
  // The 11 frames of 700 and 1000 ms that once came back 7.7 s long instead of 10.1 s.
  const delays = [70, 100, 70, 100, 70, 100, 70, 100, 70, 100, 100];
  const pictures = delays.map((_, i) => picture(8, 6, i));
  const gif = path.join(dir, 'in.gif');
  const { Encoder, Frame } = require('..');
  const e = new Encoder(8, 6);
  e.setRepeat(2);
  pictures.forEach((px, i) => {
    const f = Frame.fromRgba(8, 6, px);
    f.delay = delays[i];
    e.addFrame(f);
  });
  fs.writeFileSync(gif, e.getBuffer());
  const out = path.join(dir, 'frames');
  succeeds('frames', gif, '-o', out);
  const written = JSON.parse(fs.readFileSync(path.join(out, 'frames.json'), 'utf8'));
  assert.deepEqual(written, {
    loop: 3,
    frames: delays.map((d, i) => ({ file: `in-${String(i + 1).padStart(4, '0')}.png`, delay: d * 10 })),
  });

  const cases = [
    [[], delays.map((d) => d * 10), 3],
    [['--loop', '0'], delays.map((d) => d * 10), 0],
    [['--delay', '40'], delays.map(() => 40), 3],
    [['--fps', '25'], delays.map(() => 40), 3],
    [['--delays', delays.map((d, i) => i * 10).join(',')], delays.map((d, i) => i * 10), 3],
  ];
  for (const [options, want, loop] of cases) {
    const back = path.join(dir, 'back.gif');
    succeeds('encode', '-o', back, ...options, out);
    const a = decodeSync(fs.readFileSync(back));
    assert.deepEqual(a.frames.map((f) => f.delay), want, options.join(' '));
    assert.equal(a.loop, loop, options.join(' '));
    assert.deepEqual(a.frames.map((f) => Buffer.from(f.data)), pictures, options.join(' '));
  }

  // A timeline elsewhere names its files relative to itself; a missing delay is 100 ms.
  const moved = path.join(dir, 'elsewhere.json');
  fs.writeFileSync(moved, JSON.stringify({ frames: [{ file: 'frames/in-0002.png' }, { file: path.join(out, 'in-0001.png'), delay: 20 }] }));
  const back = path.join(dir, 'moved.gif');
  succeeds('encode', '-o', back, moved);
  const a = decodeSync(fs.readFileSync(back));
  assert.deepEqual([a.loop, ...a.frames.map((f) => f.delay)], [0, 100, 20]);
  assert.deepEqual(a.frames.map((f) => Buffer.from(f.data)), [pictures[1], pictures[0]]);
});

test('encode: natural order for a folder, a warning for names given out of it', (t) => {
  const dir = scratch(t);
  const names = ['frame1', 'frame2', 'frame10', 'Frame11'];
  names.forEach((n, i) => writePng(path.join(dir, `${n}.png`), 4, 4, picture(4, 4, i)));
  const out = path.join(dir, 'out.gif');
  const order = (file) => decodeSync(fs.readFileSync(file)).frames.map((f) => Buffer.from(f.data));
  const pictures = names.map((_, i) => picture(4, 4, i));
  succeeds('encode', '-o', out, dir);
  assert.deepEqual(order(out), pictures);

  const file = (n) => path.join(dir, `${n}.png`);
  // The order a shell glob gives: plain string order.
  const glob = [...names].sort().map(file);
  const r = run('encode', '-o', out, ...glob);
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stderr, `gifsmith encode: warning: ${file('Frame11')} comes before ${file('frame1')}, not in natural order; the frames are encoded in the order given (give the folder for natural order)\n`);
  assert.deepEqual(order(out), [...names].sort().map((n) => pictures[names.indexOf(n)]));
  // In natural order: no warning (succeeds checks that stderr is empty).
  succeeds('encode', '-o', out, ...names.map(file));
});

test('encode: timing and timeline errors name what is wrong', (t) => {
  const dir = scratch(t);
  writePng(path.join(dir, 'a.png'), 2, 2, picture(2, 2, 0));
  writePng(path.join(dir, 'b.png'), 2, 2, picture(2, 2, 1));
  const json = (name, value) => {
    fs.writeFileSync(path.join(dir, name), typeof value === 'string' ? value : JSON.stringify(value));
    return path.join(dir, name);
  };
  const out = path.join(dir, 'out.gif');
  const cases = [
    [2, ['--delays', '10', dir], "gifsmith encode: --delays gives 1 delay for 2 frames (see gifsmith encode --help)"],
    [2, ['--delays', '10,x', dir], "gifsmith encode: --delays must be an integer from 0 to 655350, got 'x' (see gifsmith encode --help)"],
    [2, ['--delays', '10,20', '--fps', '5', dir], 'gifsmith encode: give --fps or --delays, not both (see gifsmith encode --help)'],
    [1, [json('bad.json', '{"frames": [')], /^gifsmith encode: .*bad\.json: not a readable timeline \(/],
    [1, [json('empty.json', { frames: [] })], /empty\.json: not a readable timeline: needs "frames", a non-empty list of \{ "file", "delay" \}$/],
    [1, [json('delay.json', { frames: [{ file: 'a.png', delay: -1 }] })], /delay\.json: not a readable timeline: frame 1: "delay" must be milliseconds from 0 to 655350, got -1$/],
    [1, [json('loop.json', { loop: 1.5, frames: [{ file: 'a.png' }] })], /loop\.json: not a readable timeline: "loop" must be an integer from 0 to 65536, got 1\.5$/],
    [1, [json('file.json', { frames: [{ delay: 10 }] })], /file\.json: not a readable timeline: frame 1 needs a "file"$/],
    [1, [json('gone.json', { frames: [{ file: 'gone.png' }] })], /gone\.png: no such file or folder$/],
  ];
  for (const [status, args, message] of cases) {
    const line = fails(status, 'encode', '-o', out, ...args);
    if (message instanceof RegExp) assert.match(line, message, args.join(' '));
    else assert.equal(line, message);
  }
});
