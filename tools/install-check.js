'use strict';
// Run by node-gyp-build at install time: loads every CommonJS entry point of the package, so
// that a prebuilt binary that is missing or does not load here makes the install compile the
// addons from source instead.
const path = require('node:path');
const root = path.join(__dirname, '..');
const pkg = require(path.join(root, 'package.json'));
for (const entry of Object.values(pkg.exports)) {
  if (entry.require) require(path.join(root, entry.require));
}
