'use strict';
// The gifsmith command as a user meets it: help, version, usage and file errors (one line, the
// right exit status, no stack trace), demo and info.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { run, fails, succeeds, scratch, makeGif, picture, writePng } = require('./cli-helpers');

const commands = ['encode', 'frames', 'optimize', 'resize', 'crop', 'edit', 'info', 'demo'];

test('--help, each command\'s --help, --version', () => {
  for (const flag of ['--help', '-h', 'help']) {
    const out = succeeds(flag);
    assert.match(out, /^Usage: gifsmith <command>/);
    for (const c of commands) assert.match(out, new RegExp(`^  ${c} `, 'm'));
  }
  for (const c of commands) {
    for (const flag of ['--help', '-h']) assert.match(succeeds(c, flag), new RegExp(`^Usage: gifsmith ${c}`));
  }
  assert.equal(succeeds('--version').trim(), require('../package.json').version);
  const none = run();
  assert.equal(none.status, 2);
  assert.match(none.stderr, /^Usage: gifsmith <command>/);
});

test('usage errors: one line, exit status 2', (t) => {
  const dir = scratch(t);
  const cases = [
    [['frobnicate'], "gifsmith: unknown command 'frobnicate' (see gifsmith --help)"],
    [['info'], 'gifsmith info: needs one GIF file (see gifsmith info --help)'],
    [['info', 'a.gif', 'b.gif'], 'gifsmith info: needs one GIF file (see gifsmith info --help)'],
    [['info', '--bogus', 'a.gif'], "gifsmith info: Unknown option '--bogus' (see gifsmith info --help)"],
    [['encode', dir], 'gifsmith encode: needs an output file: -o out.gif (see gifsmith encode --help)'],
    [['encode', '-o', 'x.gif'], 'gifsmith encode: needs PNG files or a folder of them (see gifsmith encode --help)'],
    [['encode', '-o', 'x.gif', '--colors', '300', dir], "gifsmith encode: --colors must be an integer from 2 to 256, got '300' (see gifsmith encode --help)"],
    [['encode', '-o', 'x.gif', '--effort', '2.5', dir], "gifsmith encode: --effort must be an integer from 1 to 10, got '2.5' (see gifsmith encode --help)"],
    [['encode', '-o', 'x.gif', '--dither', 'lots', dir], "gifsmith encode: --dither must be a number from 0 to 1, got 'lots' (see gifsmith encode --help)"],
    [['encode', '-o', 'x.gif', '--loop=-1', dir], "gifsmith encode: --loop must be an integer from 0 to 65535, got '-1' (see gifsmith encode --help)"],
    [['encode', '-o', 'x.gif', '--fps', '0', dir], "gifsmith encode: --fps must be a number from 0.01 to 100, got '0' (see gifsmith encode --help)"],
    [['encode', '-o', 'x.gif', '--fps', '5', '--delay', '20', dir], 'gifsmith encode: give --fps or --delay, not both (see gifsmith encode --help)'],
    [['encode', '-o'], "gifsmith encode: Option '-o, --output <value>' argument missing (see gifsmith encode --help)"],
    [['frames'], 'gifsmith frames: needs one GIF file (see gifsmith frames --help)'],
    [['optimize', 'in.gif'], 'gifsmith optimize: needs an output file: -o out.gif (see gifsmith optimize --help)'],
    [['optimize', 'in.gif', '-o', 'x.gif', '--lossy', '101'], "gifsmith optimize: --lossy must be an integer from 0 to 100, got '101' (see gifsmith optimize --help)"],
    [['demo', 'a.gif', 'b.gif'], 'gifsmith demo: takes at most one output file (see gifsmith demo --help)'],
  ];
  for (const [args, line] of cases) assert.equal(fails(2, ...args), line, args.join(' '));
});

// A PNG's header chunk rewritten to claim width x height, its checksum made to match.
function claimSize(png, width, height) {
  const out = Buffer.from(png);
  out.writeUInt32BE(width, 16);
  out.writeUInt32BE(height, 20);
  let c = ~0;
  for (const byte of out.subarray(12, 29)) {
    c ^= byte;
    for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  out.writeUInt32BE(~c >>> 0, 29);
  return out;
}

test('file errors: one line naming the file, exit status 1', (t) => {
  const dir = scratch(t);
  const file = (name, bytes) => {
    fs.writeFileSync(path.join(dir, name), bytes);
    return path.join(dir, name);
  };
  const png = path.join(dir, 'frame.png');
  writePng(png, 4, 4, picture(4, 4, 1));
  const gif = file('ok.gif', makeGif(4, 4, [picture(4, 4, 1)]));
  const jpeg = file('photo.gif', Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 16, 0x4a, 0x46, 0x49, 0x46]));
  const webp = file('anim.gif', Buffer.from('RIFF\x10\0\0\0WEBPVP8 ', 'latin1'));
  const text = file('notes.gif', 'hello');
  const empty = file('empty.gif', '');
  const bad = file('bad.gif', 'GIF89b-not-really');
  const cut = file('cut.gif', fs.readFileSync(gif).subarray(0, 30));
  const missing = path.join(dir, 'nope.gif');
  const wide = path.join(dir, 'wide.png');
  writePng(wide, 65536, 1, Buffer.alloc(65536 * 4, 255));
  // A PNG of 4 x 4 whose header claims 30000 x 30000: refused before anything of that size
  // is allocated (20 GB, once).
  const claims = file('claims.png', claimSize(fs.readFileSync(png), 30000, 30000));
  const emptyDir = path.join(dir, 'empty');
  fs.mkdirSync(emptyDir);
  const sizes = path.join(dir, 'sizes');
  fs.mkdirSync(sizes);
  writePng(path.join(sizes, 'f1.png'), 4, 4, picture(4, 4, 1));
  writePng(path.join(sizes, 'f2.png'), 4, 4, picture(4, 4, 2));
  writePng(path.join(sizes, 'f10.png'), 5, 4, picture(5, 4, 3));
  writePng(path.join(sizes, 'f11.png'), 6, 4, picture(6, 4, 3));
  const cases = [
    [['info', missing], `gifsmith info: ${missing}: no such file or folder`],
    [['info', dir], `gifsmith info: ${dir}: is a folder, not a file`],
    [['info', png], `gifsmith info: ${png}: this is a PNG file, not a GIF`],
    [['info', jpeg], `gifsmith info: ${jpeg}: this is a JPEG file, not a GIF`],
    [['info', webp], `gifsmith info: ${webp}: this is a WebP file, not a GIF`],
    [['info', text], `gifsmith info: ${text}: this is not a GIF file`],
    [['info', empty], `gifsmith info: ${empty}: the file is empty, not a GIF`],
    [['info', bad], `gifsmith info: ${bad}: Failed to create a GIF decoder: malformed GIF header`],
    [['info', cut], `gifsmith info: ${cut}: image 0: Failed to get next frame info: unexpected end of file`],
    [['frames', png, '-o', dir], `gifsmith frames: ${png}: this is a PNG file, not a GIF`],
    [['frames', missing, '-o', dir], `gifsmith frames: ${missing}: no such file or folder`],
    [['optimize', dir, '-o', path.join(dir, 'o.gif')], `gifsmith optimize: ${dir}: is a folder, not a file`],
    [['encode', '-o', path.join(dir, 'x.gif'), png, gif], `gifsmith encode: ${gif}: this is a GIF file, not a PNG`],
    [['encode', '-o', path.join(dir, 'x.gif'), missing], `gifsmith encode: ${missing}: no such file or folder`],
    [['encode', '-o', path.join(dir, 'x.gif'), emptyDir], `gifsmith encode: ${emptyDir}: the folder holds no .png file`],
    [['encode', '-o', path.join(dir, 'x.gif'), sizes], `gifsmith encode: ${path.join(sizes, 'f10.png')}: 5x4, but the first frame (${path.join(sizes, 'f1.png')}) is 4x4`],
    [['encode', '-o', path.join(dir, 'x.gif'), png, wide], `gifsmith encode: ${wide}: 65536x1: a GIF is at most 65535x65535`],
    [['encode', '-o', path.join(dir, 'x.gif'), claims], `gifsmith encode: ${claims}: not a readable PNG (the image has more pixels than the limit allows)`],
    [['encode', '-o', path.join(dir, 'no', 'such', 'x.gif'), png], `gifsmith encode: ${path.join(dir, 'no', 'such', 'x.gif')}: no such file or folder`],
  ];
  for (const [args, line] of cases) assert.equal(fails(1, ...args), line, args.join(' '));
});

test('demo writes a GIF that info describes, as text and as JSON', (t) => {
  const out = path.join(scratch(t), 'demo.gif');
  const size = () => fs.statSync(out).size;
  assert.equal(succeeds('demo', out).trim(), `${out}: ${size()} bytes, 12 frames, 160x120`);
  const lines = succeeds('info', out).trim().split('\n');
  assert.equal(lines[0], `${out}: 160x120, 12 frames, 0.96 s, loops for ever, global palette: 2 colors`);
  assert.equal(lines.length, 1 + 12);
  assert.equal(lines[1], 'frame 0: at 0,0 size 160x120, delay 80 ms, dispose Keep, transparent none, local palette 256 colors, interlaced no');
  const json = JSON.parse(succeeds('info', '--json', out));
  assert.deepEqual({ ...json, images: json.images.length }, {
    file: out, width: 160, height: 120, frames: 12, duration: 960, loop: 0, globalPalette: 2, images: 12,
  });
  assert.deepEqual(json.images[11], {
    left: 0, top: 0, width: 160, height: 120, delay: 80, dispose: 'Keep', transparent: null, palette: 256, interlaced: false,
  });
});

test('info states the loop plainly', (t) => {
  const dir = scratch(t);
  const cases = [
    [undefined, 'plays once', 1],
    [0, 'plays once', 1],
    [-1, 'loops for ever', 0],
    [1, 'plays 2 times', 2],
    [2, 'plays 3 times', 3],
    // A stored count of 65535, which the frame-level encoder cannot write: plays as
    // gifsmith/animation reads it, not as the Decoder's loops (-1 for it and for 0 alike).
    ['65535', 'plays 65536 times', 65536],
  ];
  const { gif } = require('./gif-builder');
  const stored = (count) => gif().header(2, 2).netscape(count).gce({ delay: 5 }).image().gce({ delay: 5 }).image().trailer().buffer();
  for (const [repeat, words, loop] of cases) {
    const file = path.join(dir, `r${repeat}.gif`);
    const bytes = typeof repeat === 'string' ? stored(Number(repeat)) : makeGif(2, 2, [picture(2, 2, 0), picture(2, 2, 1)], { repeat });
    fs.writeFileSync(file, bytes);
    assert.match(succeeds('info', file), new RegExp(`^${file}: 2x2, 2 frames, 0.1 s, ${words}, `), `setRepeat(${repeat})`);
    assert.equal(JSON.parse(succeeds('info', '--json', file)).loop, loop);
  }
});

test('npx gifsmith runs the package\'s own command', () => {
  const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';
  const r = spawnSync(npm, ['exec', '--no', '--', 'gifsmith', '--version'], {
    cwd: path.join(__dirname, '..'), encoding: 'utf8',
  });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout.trim(), require('../package.json').version);
});
