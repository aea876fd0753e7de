// Lists C++ sources for binding.gyp, so new files need no edit there. Each argument names one
// part of the build:
//   core       the codecs (src/base, src/gif, src/color and src/png), pure C++
//   binding    the Node-API helpers shared by both addons (src/binding without module.cc)
//   gifsmith   the main addon: its module entry and registry, and its classes and functions (src/addon)
//   animation  the gifsmith/animation addon (src/animation_entry)
// With no argument: every part, as one list.
'use strict';
const fs = require('fs');
const path = require('path');
const root = path.join(__dirname, '..');
const mainEntry = 'src/binding/module.cc';
const parts = {
  core: { dirs: ['base', 'gif', 'color', 'png'] },
  binding: { dirs: ['binding'], skip: [mainEntry] },
  gifsmith: { dirs: ['addon'], extra: [mainEntry] },
  animation: { dirs: ['animation_entry'] },
};
// Sources of a folder and its subfolders, in a stable order.
function walk(dir, rel, out) {
  if (!fs.existsSync(dir)) return;
  for (const e of fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
    if (e.isDirectory()) walk(path.join(dir, e.name), `${rel}/${e.name}`, out);
    else if (e.name.endsWith('.cc')) out.push(`${rel}/${e.name}`);
  }
}
function list(name) {
  const part = parts[name];
  if (!part) throw new Error(`tools/sources.js: unknown part ${name}; one of ${Object.keys(parts).join(', ')}`);
  const out = [...(part.extra || [])];
  for (const d of part.dirs) walk(path.join(root, 'src', d), `src/${d}`, out);
  return out.filter((f) => !(part.skip || []).includes(f));
}
const names = process.argv.length > 2 ? process.argv.slice(2) : Object.keys(parts);
process.stdout.write(names.flatMap(list).join('\n') + '\n');
