'use strict';
// The command's files are written whole or not at all: a write that fails part way (a child
// under a file-size limit) or is interrupted by a signal leaves the file that was there, the
// input itself for `optimize a.gif -o a.gif`, and no temporary file beside it.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { bin, run, succeeds, scratch, makeGif, picture, writePng } = require('./cli-helpers');

const hasPrlimit = spawnSync('prlimit', ['--version']).status === 0;

// Each command writing over a file that exists: the arguments and the file, in a fresh folder.
const commands = {
  'optimize in place': (dir) => {
    const gif = path.join(dir, 'a.gif');
    // Each frame stored whole though only a corner changes: optimize makes it smaller.
    const frames = [0, 1, 2, 3, 4].map((s) => Buffer.from(picture(64, 48, 0)).fill(s * 50, 0, 12));
    fs.writeFileSync(gif, makeGif(64, 48, frames, { repeat: -1 }));
    return { args: ['optimize', gif, '-o', gif], target: gif };
  },
  'encode over a GIF': (dir) => {
    for (const s of [1, 2, 3]) writePng(path.join(dir, `f${s}.png`), 64, 48, picture(64, 48, s));
    const gif = path.join(dir, 'out.gif');
    fs.writeFileSync(gif, makeGif(2, 2, [picture(2, 2, 0)]));
    return { args: ['encode', '-o', gif, path.join(dir, 'f1.png'), path.join(dir, 'f2.png'), path.join(dir, 'f3.png')], target: gif };
  },
  'demo over a GIF': (dir) => {
    const gif = path.join(dir, 'demo.gif');
    fs.writeFileSync(gif, makeGif(2, 2, [picture(2, 2, 0)]));
    return { args: ['demo', gif], target: gif };
  },
  'frames over a PNG': (dir) => {
    const gif = path.join(dir, 'in.gif');
    // Large enough that its PNG (a palette image of few colours) is over 200 bytes.
    fs.writeFileSync(gif, makeGif(160, 120, [picture(160, 120, 1)]));
    const png = path.join(dir, 'in-0001.png');
    writePng(png, 2, 2, picture(2, 2, 0));
    return { args: ['frames', gif, '-o', dir], target: png };
  },
};

// Makes the case in a fresh folder; returns it with the folder's files and the target's bytes.
function prepare(t, make) {
  const dir = scratch(t);
  const c = make(dir);
  return { ...c, dir, before: fs.readFileSync(c.target), files: fs.readdirSync(dir).sort() };
}

function assertUntouched(c, message) {
  assert.ok(fs.readFileSync(c.target).equals(c.before), `${message}: ${c.target} unchanged`);
  assert.deepEqual(fs.readdirSync(c.dir).sort(), c.files, `${message}: nothing left beside it`);
}

test('a write that fails part way leaves the file as it was', { skip: !hasPrlimit && 'no prlimit' }, (t) => {
  for (const [name, make] of Object.entries(commands)) {
    // What the command writes when nothing stops it, then the same under half that size.
    const free = prepare(t, make);
    succeeds(...free.args);
    const size = fs.statSync(free.target).size;
    assert.ok(size > 200, `${name}: writes ${size} bytes`);
    const c = prepare(t, make);
    const r = spawnSync('prlimit', [`--fsize=${size >> 1}`, process.execPath, bin, ...c.args], { encoding: 'utf8' });
    assert.equal(r.status, 1, `${name}: ${r.stderr}`);
    const command = c.args[0];
    assert.equal(r.stderr, `gifsmith ${command}: ${c.target}: the file would be larger than this process may write\n`, name);
    assertUntouched(c, name);
  }
});

test('a signal during the write leaves the file as it was and ends the command as the signal does', async (t) => {
  const stall = path.join(__dirname, 'stall-writes.js');
  const signals = ['SIGINT', 'SIGTERM', 'SIGHUP', 'SIGINT'];
  for (const [k, [name, make]] of Object.entries(commands).entries()) {
    const c = prepare(t, make);
    const child = spawn(process.execPath, ['--require', stall, bin, ...c.args], { stdio: ['ignore', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (s) => {
      stderr += s;
      if (s.includes('stalled')) child.kill(signals[k]);
    });
    const [status, signal] = await new Promise((resolve) => child.on('exit', (...a) => resolve(a)));
    assert.equal(stderr, 'stalled\n', name);
    assert.deepEqual([status, signal], [null, signals[k]], name);
    assertUntouched(c, `${name}, ${signals[k]}`);
  }
});

test('a completed write replaces the file as it was: its permissions kept, a link written through, a device written to, any name', (t) => {
  const c = prepare(t, commands['optimize in place']);
  fs.chmodSync(c.target, 0o640);
  const link = path.join(c.dir, 'link.gif');
  fs.symlinkSync(c.target, link);
  succeeds('optimize', c.target, '-o', link);
  assert.ok(fs.lstatSync(link).isSymbolicLink());
  assert.equal(fs.statSync(c.target).mode & 0o777, 0o640);
  assert.ok(fs.readFileSync(c.target).length < c.before.length, 'optimized');
  assert.deepEqual(fs.readdirSync(c.dir).sort(), [...c.files, 'link.gif'].sort());
  // A name as long as a name may be: the temporary one beside it still fits.
  const long = path.join(c.dir, `${'n'.repeat(251)}.gif`);
  succeeds('optimize', c.target, '-o', long);
  assert.ok(fs.readFileSync(long).equals(fs.readFileSync(c.target)));
  // A file that may not be written stays as it is (root may write anything).
  if (process.getuid && process.getuid() !== 0) {
    fs.chmodSync(long, 0o444);
    const before = fs.readFileSync(long);
    assert.equal(run('optimize', c.target, '-o', long).status, 1);
    assert.ok(fs.readFileSync(long).equals(before));
  }
  if (fs.existsSync('/dev/null')) {
    assert.equal(run('demo', '/dev/null').status, 0);
    assert.ok(fs.statSync('/dev/null').isCharacterDevice());
  }
});
