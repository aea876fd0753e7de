'use strict';
// Loads this package's native addons. Each is looked for, by name, first as a local build
// (build/Release/<name>.node, what `npm run build` or a source install makes) and then as a
// prebuilt binary (prebuilds/<platform>-<arch>/<name>.node, what `npm run prebuildify`
// makes). The addons use Node-API only, so one prebuilt file serves every supported Node version.
// node-gyp-build takes the first .node file of a folder, and this package ships more than one,
// so the choice by name is made here, with node-gyp-build's own matching of prebuild tags.
const fs = require('node:fs');
const path = require('node:path');
const gypBuild = require('node-gyp-build');

const root = path.join(__dirname, '..');
const runtime = process.versions.electron ? 'electron' : 'node';

function readdir(dir) {
  try {
    return fs.readdirSync(dir);
  } catch {
    return [];
  }
}

// The prebuilt file for this platform, architecture and runtime, or undefined.
function prebuilt(name) {
  const tuple = readdir(path.join(root, 'prebuilds'))
    .map(gypBuild.parseTuple)
    .filter(gypBuild.matchTuple(process.platform, process.arch))
    .sort(gypBuild.compareTuples)[0];
  if (!tuple) return undefined;
  const dir = path.join(root, 'prebuilds', tuple.name);
  const best = readdir(dir)
    .filter((file) => file.split('.')[0] === name)
    .map(gypBuild.parseTags)
    .filter(gypBuild.matchTags(runtime, process.versions.modules))
    .sort(gypBuild.compareTags(runtime))[0];
  return best && path.join(dir, best.file);
}

// The path of the addon called `name` (a target_name of binding.gyp), or an Error saying where
// it was looked for.
function locate(name) {
  const local = path.join(root, 'build', 'Release', `${name}.node`);
  if (fs.existsSync(local)) return local;
  const file = prebuilt(name);
  if (file) return file;
  throw Object.assign(
    new Error(
      `gifsmith: no native build of ${name} for ${process.platform}-${process.arch} ` +
        `(looked in build/Release and prebuilds/); run \`npm rebuild gifsmith\` to compile it ` +
        '(needs a C++17 compiler, make and Python 3)',
    ),
    { code: 'MODULE_NOT_FOUND' },
  );
}

// Addons with a WebAssembly build beside the native one (tools/wasm-build.sh makes it).
const wasmBuilds = new Set(['gifsmith_animation']);
let toldWasm = false;

function loadWasm(name, file) {
  return require('./wasm/node').loadWasm(file || undefined);
}

// The exports of the addon called `name` (loaded once: require caches it). When no native
// build loads, an addon with a WebAssembly build falls back to it, saying so once on stderr.
// GIFSMITH_WASM=1 (or the path of a .wasm file) picks the WebAssembly build outright;
// GIFSMITH_WASM=0 never uses it (the install check, which must see a native addon fail).
function load(name) {
  const choice = process.env.GIFSMITH_WASM;
  if (choice && choice !== '0' && wasmBuilds.has(name)) return loadWasm(name, choice === '1' ? '' : choice);
  try {
    return require(locate(name));
  } catch (e) {
    if (!wasmBuilds.has(name) || choice === '0') throw e;
    let exports;
    try {
      exports = loadWasm(name);
    } catch {
      throw e;
    }
    if (!toldWasm) {
      toldWasm = true;
      process.stderr.write(
        `gifsmith: the native ${name} addon did not load (${e.message.split('\n')[0]}); ` +
          'using the WebAssembly build instead, which is slower\n',
      );
    }
    return exports;
  }
}

module.exports = { load, locate };
