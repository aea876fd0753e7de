'use strict';
// The package's install step: node-gyp-build (a prebuilt addon that loads here, or else a
// build from source). When neither works (no prebuild for this platform and no compiler),
// the install still succeeds if the WebAssembly build is there: gifsmith/animation then runs
// on it, and says so once when it loads. The main entry needs the native addon.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..');
const gypBuild = require.resolve('node-gyp-build/bin.js');
const r = spawnSync(process.execPath, [gypBuild], { cwd: root, stdio: 'inherit' });
if (r.status === 0) process.exit(0);
if (!fs.existsSync(path.join(root, 'wasm', 'gifsmith_animation.wasm'))) process.exit(r.status || 1);
process.stderr.write(
  'gifsmith: no native addon for this platform could be loaded or built; gifsmith/animation ' +
    'will run on its WebAssembly build (the main entry needs the native addon)\n',
);
