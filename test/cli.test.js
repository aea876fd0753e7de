'use strict';
// The gifsmith command.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { gifsmith } = require('./helpers');

const bin = path.join(__dirname, '..', 'bin', 'gifsmith.js');
const run = (...args) => spawnSync(process.execPath, [bin, ...args], { encoding: 'utf8' });
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'gifsmith-cli-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

test('--help and --version', () => {
  for (const flag of ['--help', '-h']) {
    const r = run(flag);
    assert.equal(r.status, 0);
    assert.match(r.stdout, /Usage: gifsmith <command>/);
  }
  const v = run('--version');
  assert.equal(v.status, 0);
  assert.equal(v.stdout.trim(), require('../package.json').version);
  const none = run();
  assert.notEqual(none.status, 0);
  assert.match(none.stdout, /Usage/);
  const bad = run('frobnicate');
  assert.notEqual(bad.status, 0);
  assert.match(bad.stderr, /unknown command 'frobnicate'/);
});

test('demo writes a GIF that info reads back', { skip: !gifsmith.Encoder || !gifsmith.Decoder }, () => {
  const out = path.join(tmp, 'demo.gif');
  const demo = run('demo', out);
  assert.equal(demo.status, 0, demo.stderr);
  const size = fs.statSync(out).size;
  assert.equal(demo.stdout.trim(), `${out}: ${size} bytes, 12 frames, 160x120`);
  const info = run('info', out);
  assert.equal(info.status, 0, info.stderr);
  const lines = info.stdout.trim().split('\n');
  assert.equal(lines[0], `${out}: 160x120, loops: forever, global palette: 2 colors`);
  assert.equal(lines.length, 1 + 12 + 1);
  assert.match(lines[1], /^frame 0: at 0,0 size 160x120, delay 8, dispose Keep, transparent none, local palette 256 colors, interlaced no$/);
  assert.equal(lines.at(-1), '12 frames');
});

test('info: missing and malformed files fail with one line', { skip: !gifsmith.Decoder }, () => {
  const missing = run('info', path.join(tmp, 'nope.gif'));
  assert.equal(missing.status, 1);
  assert.equal(missing.stderr, `gifsmith: no such file: ${path.join(tmp, 'nope.gif')}\n`);
  const bad = path.join(tmp, 'bad.gif');
  fs.writeFileSync(bad, 'GIF89b-not-really');
  const r = run('info', bad);
  assert.equal(r.status, 1);
  assert.equal(r.stderr, 'gifsmith: Failed to create a GIF decoder: malformed GIF header\n');
  const noArg = run('info');
  assert.equal(noArg.status, 1);
  assert.match(noArg.stderr, /^gifsmith: info needs a GIF file/);
});

test('npx gifsmith runs the package\'s own command', () => {
  const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';
  const r = spawnSync(npm, ['exec', '--no', '--', 'gifsmith', '--version'], {
    cwd: path.join(__dirname, '..'), encoding: 'utf8',
  });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout.trim(), require('../package.json').version);
});
