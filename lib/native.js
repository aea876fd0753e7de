'use strict';
// The one place that loads native addons: the main entry and gifsmith/animation both come
// through load(), so how addons are found (a local build, a prebuilt binary) is decided here.
const path = require('node:path');

const root = path.join(__dirname, '..');

// The addon `name` (a target of binding.gyp) as built by npm install.
function load(name) {
  return require(path.join(root, 'build', 'Release', `${name}.node`));
}

module.exports = { load };
