'use strict';
// The WebAssembly build of gifsmith/animation (tools/wasm-build.sh): the animation entry's own
// test tables run against it, with the same expected bytes; and Node falls back to it when
// the native addon does not load. Skipped when it has not been built.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

let WASI;
try {
  ({ WASI } = require('node:wasi'));
} catch {}

const root = path.join(__dirname, '..');
const builds = [
  ['SIMD128', path.join(root, 'wasm', 'gifsmith_animation.wasm')],
  ['scalar', path.join(root, 'wasm', 'gifsmith_animation.scalar.wasm')],
];
// The newest C++ source: a build older than it is not the code under test.
function newestSource(dir = path.join(root, 'src')) {
  let newest = 0;
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    newest = Math.max(newest, e.isDirectory() ? newestSource(p) : fs.statSync(p).mtimeMs);
  }
  return newest;
}
const sourcesTime = newestSource();
function missing(file) {
  const name = path.relative(root, file);
  if (!fs.existsSync(file)) return `${name} not built (npm run build:wasm)`;
  if (fs.statSync(file).mtimeMs < sourcesTime) return `${name} is older than src/ (npm run build:wasm)`;
  return false;
}
const wasmFile = builds[0][1];
const tables = fs.readdirSync(__dirname).filter((f) => /^animation-.*\.test\.js$/.test(f)).map((f) => path.join(__dirname, f));

for (const [kind, file] of builds) {
  test(`the animation test tables pass on the ${kind} WebAssembly build`, { skip: missing(file) }, () => {
    // A run of its own (not a subtest of this one: the runner's context variable goes).
    const env = { ...process.env, GIFSMITH_WASM: file };
    delete env.NODE_TEST_CONTEXT;
    const r = spawnSync(process.execPath, ['--test', '--test-reporter=tap', ...tables], {
      cwd: root,
      encoding: 'utf8',
      env,
      timeout: 300_000,
    });
    const summary = r.stdout.split('\n').filter((l) => /^# (tests|pass|fail|skipped)/.test(l));
    // Each failure with the lines that say why.
    const lines = r.stdout.split('\n');
    const failures = lines.flatMap((l, i) => (/^\s*not ok/.test(l) ? lines.slice(i, i + 14) : []));
    assert.equal(r.status, 0, `${summary.join(', ')}\n${failures.join('\n')}\n${r.stderr}`);
    assert.match(summary.join(' '), /# fail 0/);
  });
}

test('the WebAssembly build is at most 400 kB before compression', { skip: missing(wasmFile) }, () => {
  assert.ok(fs.statSync(wasmFile).size <= 400 * 1024, `${fs.statSync(wasmFile).size} bytes`);
});

test('without a loadable native addon, gifsmith/animation runs on the WebAssembly build and says so once', { skip: missing(wasmFile) }, (t) => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'gifsmith-wasm-'));
  t.after(() => fs.rmSync(tmp, { recursive: true, force: true }));
  // What the package is at run time, with no native build at all, or a broken one.
  const cases = [
    ['no native build', () => {}, /no native build of gifsmith_animation/],
    ['a native build that does not load', (dir) => {
      fs.mkdirSync(path.join(dir, 'build', 'Release'), { recursive: true });
      fs.writeFileSync(path.join(dir, 'build', 'Release', 'gifsmith_animation.node'), 'not an addon');
    }, /gifsmith_animation\.node/],
  ];
  const probe = `
    const a = require('./animation.js');
    const frame = { data: new Uint8Array(4 * 6 * 4).map((_, i) => (i * 37) & 255), width: 6, height: 4 };
    const gif = a.encodeSync([frame, { ...frame, data: frame.data.map((v) => 255 - v) }], { width: 6, height: 4, loop: 0 });
    const back = a.decodeSync(gif);
    process.stdout.write(JSON.stringify({ gif: gif.toString('base64'), frames: back.frames.length, buffer: Buffer.isBuffer(gif) }));`;
  const native = spawnSync(process.execPath, ['-e', probe], { cwd: root, encoding: 'utf8', env: { ...process.env, GIFSMITH_WASM: '0' } });
  assert.equal(native.status, 0, native.stderr);
  for (const [name, spoil, reason] of cases) {
    const dir = path.join(tmp, name.replace(/ /g, '-'));
    fs.mkdirSync(dir);
    for (const f of ['package.json', 'animation.js', 'lib', 'wasm']) fs.cpSync(path.join(root, f), path.join(dir, f), { recursive: true });
    fs.symlinkSync(path.join(root, 'node_modules'), path.join(dir, 'node_modules'));
    spoil(dir);
    const env = { ...process.env };
    delete env.GIFSMITH_WASM;
    const r = spawnSync(process.execPath, ['-e', probe], { cwd: dir, encoding: 'utf8', env });
    assert.equal(r.status, 0, `${name}: ${r.stderr}`);
    assert.equal(r.stdout, native.stdout, `${name}: the same bytes as the native build`);
    const lines = r.stderr.split('\n').filter(Boolean);
    assert.equal(lines.length, 1, `${name}: one notice on stderr, got ${JSON.stringify(lines)}`);
    assert.match(lines[0], /WebAssembly build/);
    assert.match(lines[0], reason);
  }
});

// NeuQuant is not part of the animation entry, so the build makes a WASI command of it for
// this test (tools/wasm/neuquant_check.cc): its SIMD128 and scalar forms must give the native
// addon's maps and indices. Sizes below 8 neurons skip the vector contest; others leave a tail.
const neuquantChecks = [
  ['SIMD128', path.join(root, 'build-wasm', 'gifsmith_animation', 'neuquant_check.wasm')],
  ['scalar', path.join(root, 'build-wasm', 'gifsmith_animation.scalar', 'neuquant_check.wasm')],
];
for (const [kind, file] of neuquantChecks) {
  test(`NeuQuant on the ${kind} WebAssembly build gives the native addon's maps and indices`, { skip: missing(file) || (!WASI && 'node:wasi is not available') }, (t) => {
    const { NeuQuant } = require('..');
    const { rng } = require('./helpers');
    const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'gifsmith-nq-'));
    t.after(() => fs.rmSync(tmp, { recursive: true, force: true }));
    const next = rng(77);
    // Large enough for map_pixels' cell search (and its vector step). Smooth fields with
    // noise, some pixels half or fully transparent.
    const w = 256;
    const h = 256;
    const photo = Buffer.alloc(w * h * 4);
    for (let i = 0; i < w * h; i++) {
      const x = i % w;
      const y = (i / w) | 0;
      photo[i * 4] = (x + (next() % 24)) & 255;
      photo[i * 4 + 1] = (y + (next() % 24)) & 255;
      photo[i * 4 + 2] = (((x + y) >> 1) + (next() % 40)) & 255;
      photo[i * 4 + 3] = next() % 9 === 0 ? next() & 255 : 255;
    }
    fs.writeFileSync(path.join(tmp, 'pixels'), photo);
    const cases = [[1, 256], [10, 256], [1, 100], [3, 13], [1, 7], [1, 300]];
    // One run for every case: each instance holds its memory until it is collected. (The
    // results go through a file of the preopened folder: a descriptor handed to WASI is
    // closed again when the instance goes.) `thrown` is the runtime's report of a C++ throw,
    // which ends the run anyway.
    const wasi = new WASI({ version: 'preview1', args: ['neuquant_check', '/in/pixels', '/in/out', ...cases.flat().map(String)], preopens: { '/in': tmp }, returnOnExit: true });
    const instance = new WebAssembly.Instance(new WebAssembly.Module(fs.readFileSync(file)), { ...(wasi.getImportObject ? wasi.getImportObject() : { wasi_snapshot_preview1: wasi.wasiImport }), gifsmith: { thrown() {} } });
    assert.equal(wasi.start(instance), 0);
    const lines = fs.readFileSync(path.join(tmp, 'out'), 'utf8').split('\n');
    for (const [k, [sample, colors]] of cases.entries()) {
      const q = new NeuQuant(sample, colors, photo);
      const where = `sample factor ${sample}, ${colors} colours`;
      assert.equal(lines[2 * k], q.colorMapRgba().toString('hex'), `${where}: the map`);
      if (colors <= 256) {
        const want = Buffer.alloc(w * h);
        for (let i = 0; i < w * h; i++) want[i] = q.indexOf(photo.subarray(i * 4, i * 4 + 4));
        assert.equal(lines[2 * k + 1], want.toString('hex'), `${where}: the indices`);
      }
    }
  });
}
