// The source tree's layout rules, as src/README.md states them: the codec folders never see
// Node-API, no two C++ files share a base name, the map names every folder, and the quoted
// includes form no cycle.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');

const src = path.join(__dirname, '..', 'src');
const codec = ['base', 'gif', 'color'];

function walk(dir, out = { files: [], dirs: [] }) {
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) {
      out.dirs.push(path.relative(src, p));
      walk(p, out);
    } else if (/\.(cc|h)$/.test(e.name)) out.files.push(path.relative(src, p));
  }
  return out;
}
const { files, dirs } = walk(src);
const includes = (f) =>
  [...fs.readFileSync(path.join(src, f), 'utf8').matchAll(/^#include [<"]([^>"]+)[>"]/gm)].map((m) => m[1]);

test('layout: the codec folders never include node_api.h', () => {
  const offenders = files.filter((f) => codec.includes(f.split(path.sep)[0]) && includes(f).includes('node_api.h'));
  assert.deepStrictEqual(offenders, []);
});

test('layout: no two C++ files in different folders share a base name', () => {
  const seen = new Map();
  const clashes = [];
  for (const f of files) {
    const stem = path.basename(f).replace(/\.(cc|h)$/, '');
    const dir = path.dirname(f);
    if (seen.has(stem) && seen.get(stem) !== dir) clashes.push(`${seen.get(stem)}/${stem} and ${f}`);
    else seen.set(stem, dir);
  }
  assert.deepStrictEqual(clashes, []);
});

test('layout: src/README.md names every folder under src/', () => {
  const map = fs.readFileSync(path.join(src, 'README.md'), 'utf8');
  const missing = dirs.filter((d) => !map.includes('`' + d.split(path.sep).join('/') + '/`'));
  assert.deepStrictEqual(missing, []);
});

test('layout: the quoted includes form no cycle', () => {
  const graph = new Map(files.map((f) => [f.split(path.sep).join('/'), includes(f).filter((i) => files.includes(i.split('/').join(path.sep)))]));
  const state = new Map(); // 1 = on the path, 2 = done
  const cycle = [];
  const visit = (f, trail) => {
    if (state.get(f) === 2) return false;
    if (state.get(f) === 1) {
      cycle.push(...trail.slice(trail.indexOf(f)), f);
      return true;
    }
    state.set(f, 1);
    for (const next of graph.get(f) || []) if (visit(next, [...trail, f])) return true;
    state.set(f, 2);
    return false;
  };
  for (const f of graph.keys()) if (visit(f, [])) break;
  assert.deepStrictEqual(cycle, []);
});
