#!/usr/bin/env node
'use strict';
// node-gyp as `npm run prebuildify` runs it. prebuildify stores the first .node file it finds in
// build/Release after the build, and binding.gyp makes one per addon, so after node-gyp has
// built, this moves every addon but the main one to prebuilds/<platform>-<arch>/<name>.node
// (named as prebuildify names the main one) and strips it as prebuildify does. prebuildify then
// finds only the main addon and stores it beside the others.
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync, execFileSync } = require('node:child_process');

const env = process.env;
const gyp = spawnSync('node-gyp', process.argv.slice(2), { stdio: 'inherit' });
if (gyp.status !== 0) process.exit(gyp.status ?? 1);

const main = require(path.resolve('package.json')).name;
const release = path.resolve('build', 'Release');
const out = path.resolve('prebuilds', `${env.PREBUILD_PLATFORM}-${env.PREBUILD_ARCH}`);
fs.mkdirSync(out, { recursive: true });
for (const file of fs.readdirSync(release)) {
  if (!file.endsWith('.node') || file === `${main}.node`) continue;
  const dest = path.join(out, file);
  fs.renameSync(path.join(release, file), dest);
  if (env.PREBUILD_STRIP !== '1') continue;
  const flags = process.platform === 'darwin' ? ['-Sx'] : ['--strip-all'];
  execFileSync(env.PREBUILD_STRIP_BIN || 'strip', [dest, ...flags]);
}
