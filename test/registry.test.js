'use strict';
// The export registry: every position of the registration order, 1 to 18, is taken by
// exactly one registrar in the sources (the module also refuses to load otherwise, which the
// suite's very loading shows).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

function sources(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) return sources(p);
    return e.name.endsWith('.cc') ? [p] : [];
  });
}

test('registry positions 1 to 18 are each registered exactly once', () => {
  const src = path.join(__dirname, '..', 'src');
  const taken = [];
  for (const file of sources(src)) {
    const text = fs.readFileSync(file, 'utf8');
    for (const m of text.matchAll(/\b(?:ExportRegistrar|ClassRegistrar)\s+\w+\(\s*(\d+)\s*,\s*"(\w+)"/g)) {
      taken.push({ position: Number(m[1]), name: m[2], file: path.relative(src, file) });
    }
  }
  taken.sort((a, b) => a.position - b.position);
  assert.deepEqual(
    taken.map((t) => t.position),
    Array.from({ length: 18 }, (_, i) => i + 1),
    JSON.stringify(taken),
  );
  require('..');
});
