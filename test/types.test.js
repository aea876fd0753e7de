'use strict';
// The TypeScript declarations compile against a typed example with --strict.
const test = require('node:test');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const tsc = path.join(__dirname, '..', 'node_modules', 'typescript', 'bin', 'tsc');

test('index.d.ts type-checks real usage', { skip: !fs.existsSync(tsc) && 'typescript is not installed' }, () => {
  execFileSync(process.execPath, [tsc, '-p', path.join(__dirname, 'types')], { stdio: 'pipe' });
});
