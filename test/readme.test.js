'use strict';
// Every js/mjs code block of the README runs without throwing.
const test = require('node:test');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const root = path.join(__dirname, '..');
const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
const blocks = [...readme.matchAll(/```(js|mjs)\n([\s\S]*?)```/g)];

for (const [i, [, lang, code]] of blocks.entries()) {
  const title = code.split('\n').find((l) => l.trim()) || '';
  test(`README block ${i + 1}: ${title.slice(0, 60)}`, () => {
    const args = lang === 'mjs' ? ['--input-type=module', '-e', code] : ['-e', code];
    execFileSync(process.execPath, args, { cwd: root, stdio: 'pipe' });
  });
}
