// Lists the addon's C++ sources for binding.gyp, so new files need no edit there.
'use strict';
const fs = require('fs');
const path = require('path');
const root = path.join(__dirname, '..');
const dirs = ['gif', 'binding', 'frame', 'encoder', 'decoder', 'neuquant', 'util'];
const out = [];
// Sources of a folder and its subfolders, in a stable order.
function walk(dir, rel) {
  for (const e of fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
    if (e.isDirectory()) walk(path.join(dir, e.name), `${rel}/${e.name}`);
    else if (e.name.endsWith('.cc')) out.push(`${rel}/${e.name}`);
  }
}
for (const d of dirs) {
  const dir = path.join(root, 'src', d);
  if (!fs.existsSync(dir)) continue;
  walk(dir, `src/${d}`);
}
process.stdout.write(out.join('\n') + '\n');
