'use strict';
// Run by node-gyp-build at install time: loads every CommonJS entry point of the package, so
// that a prebuilt binary that is missing or does not load here makes the install compile the
// addons from source instead.
const path = require('node:path');
const root = path.join(__dirname, '..');
const pkg = require(path.join(root, 'package.json'));
// A native addon that does not load must fail here, not fall back to the WebAssembly build.
process.env.GIFSMITH_WASM = '0';
for (const entry of Object.values(pkg.exports)) {
  if (entry.require) require(path.join(root, entry.require));
}
