'use strict';
// Every code block of the README runs: js and mjs blocks as scripts, and the shell lines that
// call the gifsmith command. (`npm install` and `npm test` are what this suite runs under; the
// install lines are what test/package.test.js does.)
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const root = path.join(__dirname, '..');
const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
const blocks = [...readme.matchAll(/```(\w+)\n([\s\S]*?)```/g)];
const bin = path.join(root, 'bin', 'gifsmith.js');
// The WebAssembly build is made by `npm run build:wasm` (with its own toolchain), not by
// `npm install`: examples of it run only once it is built.
const wasmBuilt = fs.existsSync(path.join(root, 'wasm', 'gifsmith.mjs'));

for (const [i, [, lang, code]] of blocks.entries()) {
  const title = `README block ${i + 1} (${lang}): ${(code.split('\n').find((l) => l.trim()) || '').slice(0, 50)}`;
  const needsWasm = /from ['"]gifsmith\/wasm['"]|require\(['"]gifsmith\/wasm['"]\)/.test(code);
  test(title, { skip: needsWasm && !wasmBuilt && 'wasm/gifsmith.mjs not built (npm run build:wasm)' }, () => {
    if (lang === 'js' || lang === 'mjs') {
      const args = lang === 'mjs' ? ['--input-type=module', '-e', code] : ['-e', code];
      execFileSync(process.execPath, args, { cwd: root, stdio: 'pipe' });
      return;
    }
    assert.equal(lang, 'sh', 'README blocks are js, mjs or sh');
    for (const line of code.split('\n').map((l) => l.replace(/#.*/, '').trim()).filter(Boolean)) {
      if (line === 'npm install' || line === 'npm test') continue;
      // Installing from the registry or a tarball: test/package.test.js packs the package and
      // installs the tarball into a fresh project.
      if (/^(npm (install|pack)\b|cd \S+ && npm install )/.test(line)) continue;
      const cli = /^npx gifsmith (.*)$/.exec(line);
      if (cli) {
        execFileSync(process.execPath, [bin, ...cli[1].split(/\s+/)], { cwd: root, stdio: 'pipe' });
        continue;
      }
      // Benchmark commands take minutes and their own peers: check that they name real
      // scripts that parse, without running them.
      if (line === 'npm --prefix bench install --ignore-scripts') {
        assert.ok(fs.existsSync(path.join(root, 'bench', 'package.json')));
        continue;
      }
      const scripts = [...line.matchAll(/(node|bash) (?:--\S+ )*(bench\/\S+)/g)];
      assert.ok(scripts.length > 0, `unexpected shell line: ${line}`);
      for (const [, tool, script] of scripts) {
        const args = tool === 'node' ? [process.execPath, ['--check', script]] : ['bash', ['-n', script]];
        execFileSync(args[0], args[1], { cwd: root, stdio: 'pipe' });
      }
    }
  });
}
