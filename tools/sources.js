// Lists the addon's C++ sources for binding.gyp, so new files need no edit there.
'use strict';
const fs = require('fs');
const path = require('path');
const root = path.join(__dirname, '..');
const dirs = ['gif', 'binding', 'frame', 'encoder', 'decoder', 'neuquant', 'util'];
const out = [];
for (const d of dirs) {
  const dir = path.join(root, 'src', d);
  if (!fs.existsSync(dir)) continue;
  for (const f of fs.readdirSync(dir).sort()) if (f.endsWith('.cc')) out.push(`src/${d}/${f}`);
}
process.stdout.write(out.join('\n') + '\n');
