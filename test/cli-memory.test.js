'use strict';
// gifsmith encode streams: the peak resident memory of the command, in a child process, over
// 300 PNG frames of 640 x 480 (1.2 MB of RGBA each, 369 MB in all). Frames read ahead, those
// in flight in the encoder and its window are all it holds: about 180 MB at the peak on 15
// cores (less with fewer, where fewer frames are in flight), where holding every frame (as the
// command once did, and as --max-size still must) took about 450 MB. The ceiling sits between.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { encodePngSync, readFrames } = require('../animation');
const { bin, scratch, picture } = require('./cli-helpers');

const skip = Boolean(process.env.ASAN_OPTIONS) && 'resident memory under a sanitizer build';

test('encode of many large frames stays within a resident-memory ceiling', { skip }, (t) => {
  const dir = scratch(t);
  const frames = path.join(dir, 'frames');
  fs.mkdirSync(frames);
  const W = 640, H = 480, COUNT = 300;
  for (let k = 0; k < COUNT; k++) {
    fs.writeFileSync(path.join(frames, `f${k}.png`), encodePngSync(picture(W, H, k), { width: W, height: H, effort: 1 }));
  }
  // The child's peak resident memory, in kB, written as it exits.
  const peakFile = path.join(dir, 'peak');
  const hook = path.join(dir, 'peak.js');
  fs.writeFileSync(hook, `process.on('exit', () => require('fs').writeFileSync(${JSON.stringify(peakFile)}, String(process.resourceUsage().maxRSS)));`);
  const out = path.join(dir, 'out.gif');
  const r = spawnSync(process.execPath, ['--require', hook, bin, 'encode', '-o', out, '--fps', '25', frames], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const peakMiB = Number(fs.readFileSync(peakFile, 'utf8')) / 1024;
  t.diagnostic(`peak resident memory ${peakMiB.toFixed(0)} MiB for ${COUNT} frames of ${W} x ${H}`);
  assert.ok(peakMiB < 280, `peak resident memory ${peakMiB.toFixed(0)} MiB`);
  // And the file holds every frame.
  let count = 0;
  for (const f of readFrames(fs.readFileSync(out))) {
    assert.ok(f.data.equals(picture(W, H, count)), `frame ${count}`);
    count++;
  }
  assert.equal(count, COUNT);
});
