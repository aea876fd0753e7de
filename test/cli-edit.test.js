'use strict';
// The editing commands as a user runs them: resize makes the thumbnail asked for with the
// timing kept, crop cuts the rectangle, edit takes frame ranges, speed, loop, crop and resize in
// one go; what the file cannot take (a crop outside it, frames it lacks) is a usage error naming
// the flag.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { fails, succeeds, scratch, makeGif, picture } = require('./cli-helpers');
const { decodeSync } = require('../animation');

// Ten 40 x 30 frames, 50 ms each, playing 3 times.
function source(dir) {
  const file = path.join(dir, 'in.gif');
  fs.writeFileSync(file, makeGif(40, 30, Array.from({ length: 10 }, (_, k) => picture(40, 30, k)), { repeat: 2, delay: 5 }));
  return file;
}

test('resize, crop and edit write what they say, keeping the timing and loop unless asked', (t) => {
  const dir = scratch(t);
  const input = source(dir);
  const out = path.join(dir, 'out.gif');
  const cases = [
    // [arguments, width, height, delays, loop]
    [['resize', input, '-o', out, '--width', '16'], 16, 12, Array(10).fill(50), 3],
    [['resize', input, '-o', out, '--width', '10', '--height', '10', '--fit', 'inside', '--kernel', 'box'], 10, 8, Array(10).fill(50), 3],
    [['crop', input, '-o', out, '--left', '5', '--top', '4', '--width', '20', '--height', '8'], 20, 8, Array(10).fill(50), 3],
    [['edit', input, '-o', out, '--frames', '0-6/2', '--speed', '2'], 40, 30, [50, 50, 50, 30], 3],
    [['edit', input, '-o', out, '--frames', '7-', '--loop', '0', '--crop', '0,0,20,20', '--resize', 'x10'], 10, 10, [50, 50, 50], 0],
    // One frame left: a still, which the writer stores without a loop count.
    [['edit', input, '-o', out, '--frames', '4', '--delay', '1000', '--colors', '16'], 40, 30, [1000], 1],
  ];
  for (const [args, width, height, delays, loop] of cases) {
    const line = succeeds(...args);
    const got = decodeSync(fs.readFileSync(out));
    assert.deepEqual([got.width, got.height], [width, height], args.join(' '));
    assert.deepEqual(got.frames.map((f) => f.delay), delays, args.join(' '));
    assert.equal(got.loop, loop, args.join(' '));
    assert.equal(line, `${out}: ${fs.statSync(out).size} bytes, ${delays.length} frame${delays.length === 1 ? '' : 's'}, ${width}x${height} (${input}: ${fs.statSync(input).size} bytes, 40x30)\n`);
  }
});

test('editing usage errors: one line naming the flag, exit status 2', (t) => {
  const dir = scratch(t);
  const input = source(dir);
  const cases = [
    [['resize', input, '-o', 'x.gif'], 'gifsmith resize: needs --width, --height or both (see gifsmith resize --help)'],
    [['resize', input, '-o', 'x.gif', '--width', '0'], "gifsmith resize: --width must be an integer from 1 to 65535, got '0' (see gifsmith resize --help)"],
    [['resize', input, '-o', 'x.gif', '--width', '8', '--kernel', 'cubic'], "gifsmith resize: --kernel must be lanczos3, mitchell, box or nearest, got 'cubic' (see gifsmith resize --help)"],
    [['crop', input, '-o', 'x.gif', '--width', '8'], 'gifsmith crop: needs --width and --height (see gifsmith crop --help)'],
    [['crop', input, '-o', 'x.gif', '--left', '30', '--width', '20', '--height', '5'], 'gifsmith crop: --crop (left 30, top 0, width 20, height 5) is not inside the 40 x 30 screen (see gifsmith crop --help)'],
    [['edit', input, '-o', 'x.gif', '--frames', '10-'], 'gifsmith edit: --frames (start 10, step 1) selects no frame of the 10 frames of the animation (see gifsmith edit --help)'],
    [['edit', input, '-o', 'x.gif', '--frames', '5-2'], 'gifsmith edit: --frames 5-2 ends before it starts (see gifsmith edit --help)'],
    [['edit', input, '-o', 'x.gif', '--frames', 'all'], "gifsmith edit: --frames must be a range such as 0-20, 0-20/2, 5- or 7, got 'all' (see gifsmith edit --help)"],
    [['edit', input, '-o', 'x.gif', '--crop', '1,2,3'], "gifsmith edit: --crop must be LEFT,TOP,WIDTH,HEIGHT, got '1,2,3' (see gifsmith edit --help)"],
    [['edit', input, '-o', 'x.gif', '--resize', 'big'], "gifsmith edit: --resize must be WIDTHxHEIGHT, WIDTH or xHEIGHT, got 'big' (see gifsmith edit --help)"],
    [['edit', input, '-o', 'x.gif', '--fit', 'fill'], 'gifsmith edit: --fit needs a size to resize to (see gifsmith edit --help)'],
    [['edit', input, '-o', 'x.gif', '--speed', '2', '--delay', '10'], 'gifsmith edit: give --speed or --delay, not both (see gifsmith edit --help)'],
    [['edit', input], 'gifsmith edit: needs an output file: -o out.gif (see gifsmith edit --help)'],
  ];
  for (const [args, message] of cases) assert.equal(fails(2, ...args), message, args.join(' '));
  assert.equal(fails(1, 'edit', path.join(dir, 'none.gif'), '-o', 'x.gif'), `gifsmith edit: ${path.join(dir, 'none.gif')}: no such file or folder`);
});
