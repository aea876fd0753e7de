'use strict';
// Writes wasm/gifsmith.mjs: gifsmith/animation as one ES module for browsers, workers and
// other runtimes without Node's modules, over the WebAssembly build beside it. It carries the
// animation entry's own JavaScript (animation.js and what it requires, found by following
// require calls, so new files need no edit here), emnapi's runtime, and lib/wasm/ for the
// loading; lib/native.js is replaced by the instance, node:util by lib/wasm/util.js, and
// node:buffer (and Buffer, where there is none) by lib/wasm/bytes.js. Any other built-in
// module of Node throws when required: the build says which. The exports are animation.mjs's.
// Also writes wasm/worker.mjs, the module of the Workers that run the Promise forms
// (lib/wasm/worker.js over the same instance code; lib/wasm/pool.js starts them).
const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..');
const out = path.join(root, 'wasm', 'gifsmith.mjs');
// A file of an npm package's dist/ folder (found from its main file: these packages export
// no package.json).
function emnapiDist(pkg, file) {
  let dir = path.dirname(require.resolve(pkg));
  while (!fs.existsSync(path.join(dir, 'package.json'))) dir = path.dirname(dir);
  return path.join(dir, 'dist', file);
}
// Where a request resolves, by its text, before Node's own resolution.
const replaced = {
  'node:util': path.join(root, 'lib', 'wasm', 'util.js'),
  'node:buffer': path.join(root, 'lib', 'wasm', 'bytes.js'),
  '@emnapi/core': emnapiDist('@emnapi/core', 'emnapi-core.cjs.min.js'),
  '@emnapi/runtime': emnapiDist('@emnapi/runtime', 'emnapi.cjs.min.js'),
  '@emnapi/wasi-threads': emnapiDist('@emnapi/wasi-threads', 'wasi-threads.cjs.min.js'),
};
const nativeLoader = path.join(root, 'lib', 'native.js');
const nativeStub = '<native>';

// A module table from entry files: every file they require, each once, by id.
function collect() {
  const modules = new Map(); // absolute path -> { id, deps: request -> id or null }
  function add(file) {
    if (modules.has(file)) return modules.get(file).id;
    const entry = { id: modules.size, source: fs.readFileSync(file, 'utf8'), deps: {} };
    modules.set(file, entry);
    const requests = [...entry.source.matchAll(/\brequire\((['"])([^'"]+)\1\)/g)].map((m) => m[2]);
    for (const request of new Set(requests)) {
      let target = replaced[request];
      if (!target) {
        try {
          target = require.resolve(request, { paths: [path.dirname(file)] });
        } catch {
          target = null; // a module absent from this build: requiring it throws at run time
        }
      }
      if (target === nativeLoader) target = nativeStub;
      else if (target && !path.isAbsolute(target)) {
        // A built-in module of Node: absent outside Node.
        console.warn(`tools/wasm-bundle.js: ${path.relative(root, file)} requires ${request}, which the WebAssembly build has not (map it in \`replaced\`)`);
        target = null;
      }
      entry.deps[request] = target === nativeStub ? 'native' : target ? add(target) : null;
    }
    return entry.id;
  }
  const text = () =>
    [...modules.values()]
      .map((m) => `  [${JSON.stringify(m.deps)}, function (module, exports, require, Buffer) {\n${m.source}\n  }]`)
      .join(',\n');
  return { add, text, size: () => modules.size };
}

// The table's loader: require() within `table`; lib/native.js gives `binding`.
const linker = (bytes) => `function link(binding) {
  const cache = new Map();
  const Buffer = globalThis.Buffer;
  function load(id) {
    if (cache.has(id)) return cache.get(id).exports;
    const [deps, body] = table[id];
    const module = { exports: {} };
    cache.set(id, module);
    const require = (request) => {
      const dep = deps[request];
      if (dep === 'native') {
        return {
          load(name) {
            if (name === 'gifsmith_animation' && binding) return binding;
            throw Object.assign(new Error(\`gifsmith: \${name} has no WebAssembly build\`), { code: 'MODULE_NOT_FOUND' });
          },
        };
      }
      if (dep === null || dep === undefined) {
        throw Object.assign(new Error(\`gifsmith: \${request} is not part of the WebAssembly build\`), { code: 'MODULE_NOT_FOUND' });
      }
      return load(dep);
    };
    body.call(module.exports, module, module.exports, require, Buffer || load(${bytes}).Bytes);
    return module.exports;
  }
  return load;
}`;

const lib = (name) => path.join(root, 'lib', 'wasm', name);

// wasm/gifsmith.mjs: the entry.
const main = collect();
const entryId = main.add(path.join(root, 'animation.js'));
const instanceId = main.add(lib('instance.js'));
const bytesId = main.add(lib('bytes.js'));
const runtimeId = main.add(replaced['@emnapi/runtime']);
const poolId = main.add(lib('pool.js'));
const threadedId = main.add(lib('threaded.js'));

const names = [...fs.readFileSync(path.join(root, 'animation.mjs'), 'utf8').matchAll(/^export const (\w+) = /gm)].map((m) => m[1]);
const asyncNames = names.filter((n) => names.includes(`${n}Sync`));

const text = `// gifsmith/wasm: gifsmith/animation over its WebAssembly build. Generated by
// tools/wasm-bundle.js from the package's own sources; do not edit.
//
//   import { init, encode, decodeSync } from 'gifsmith/wasm';
//   await init();          // or init(bytes | URL | Response | WebAssembly.Module)
//   const gif = await encode(frames, { width, height });
//
// The Promise forms load the WebAssembly build themselves on first use; the synchronous ones
// and AnimationEncoder need init() to have settled. The Promise forms run in Workers
// (worker.mjs, beside this file): one without cross-origin isolation, several with it.
const table = [
${main.text()}
];

${linker(bytesId)}

let api;
let loading;

async function compile(source) {
  if (source instanceof WebAssembly.Module) return source;
  if (source === undefined) source = new URL('./gifsmith_animation.wasm', import.meta.url);
  if (typeof source === 'string') source = new URL(source, import.meta.url);
  if (source instanceof URL && source.protocol === 'file:') {
    // Node only; hidden from bundlers, which need not resolve it for a browser.
    const fsModule = 'node:fs/promises';
    const { readFile } = await import(/* webpackIgnore: true */ /* @vite-ignore */ fsModule);
    source = await readFile(source);
  }
  if (source instanceof URL) source = fetch(source);
  source = await source;
  if (typeof Response === 'function' && source instanceof Response) {
    if (!source.ok) throw new Error(\`gifsmith: the WebAssembly build did not load (\${source.status} \${source.url})\`);
    if (typeof WebAssembly.compileStreaming === 'function' && /wasm/.test(source.headers.get('content-type') || '')) {
      return WebAssembly.compileStreaming(source);
    }
    source = await source.arrayBuffer();
  }
  return WebAssembly.compile(source);
}

// One Worker of the pool. The first form is the one bundlers recognise (they emit worker.mjs
// and rewrite its URL); Node has no Worker global, and takes the same file in worker_threads.
async function workerFactory() {
  if (typeof Worker === 'function') {
    return ({ onMessage, onExit }) => {
      const w = new Worker(new URL('./worker.mjs', import.meta.url), { type: 'module' });
      w.onmessage = (e) => onMessage(e.data);
      w.onerror = (e) => {
        if (e.preventDefault) e.preventDefault();
        onExit(e.message || 'an error in the Worker');
      };
      w.onmessageerror = () => onExit('a message it could not read');
      return { post: (m, transfer) => w.postMessage(m, transfer), terminate: () => w.terminate(), worker: w };
    };
  }
  const threads = 'node:worker_threads';
  const { Worker: NodeWorker } = await import(/* webpackIgnore: true */ /* @vite-ignore */ threads);
  // Node before 21 has no navigator: its own count of processors.
  const osModule = 'node:os';
  const os = await import(/* webpackIgnore: true */ /* @vite-ignore */ osModule);
  nodeProcessors = os.availableParallelism ? os.availableParallelism() : os.cpus().length;
  const file = new URL('./worker.mjs', import.meta.url);
  return ({ onMessage, onExit }) => {
    const w = new NodeWorker(file, { execArgv: [] });
    w.unref();
    w.on('message', onMessage);
    w.on('error', (e) => onExit(e.message));
    w.on('exit', (code) => onExit(\`exit code \${code}\`));
    return {
      post: (m, transfer) => w.postMessage(m, transfer),
      terminate: () => w.terminate(),
      busy: (on) => (on ? w.ref() : w.unref()),
      worker: w,
    };
  };
}

// Several Workers where memory can be shared (cross-origin isolation in a page; always in
// Node), one otherwise.
const isolated = () => typeof SharedArrayBuffer === 'function' && (globalThis.crossOriginIsolated === true || inNode());
// Where this thread may wait for a Worker (Atomics.wait): Node, and a Worker of a cross-origin
// isolated page; never a page's own thread.
const inNode = () => typeof process === 'object' && !!process.versions && !!process.versions.node;
const canBlock = () => typeof SharedArrayBuffer === 'function' && (inNode() || (typeof WorkerGlobalScope === 'function' && globalThis.crossOriginIsolated === true));
let nodeProcessors = 0;
const processors = () => nodeProcessors || (typeof navigator === 'object' && navigator.hardwareConcurrency) || 4;

// Loads the WebAssembly build once: from \`source\` (its bytes, a URL or path, a fetch
// Response or Promise of one, or a compiled WebAssembly.Module), or by default from
// gifsmith_animation.wasm beside this file. Resolves to the animation entry's functions.
export function init(source) {
  if (!loading) {
    loading = compile(source).then(async (module) => {
      const load = link(undefined);
      const { instantiate } = load(${instanceId});
      const { createContext } = load(${runtimeId});
      const { Pool } = load(${poolId});
      const { withWorkers } = load(${threadedId});
      const context = createContext();
      context.feature.Buffer = globalThis.Buffer || load(${bytesId}).Bytes;
      const Bytes = globalThis.Buffer || Uint8Array;
      const binding = instantiate(module, { Bytes, context });
      const pool = new Pool({ spawn: await workerFactory(), module, Bytes });
      const threaded = withWorkers(binding, pool, {
        maxWorkers: () => (isolated() ? 1024 : 1),
        defaultWorkers: processors,
        canBlock: canBlock(),
      });
      Object.defineProperty(threaded, 'pool', { value: pool });
      api = link(threaded)(${entryId});
      return api;
    });
    loading.catch(() => {
      loading = undefined;
    });
  }
  return loading;
}

function ready() {
  if (!api) throw Object.assign(new Error('gifsmith: call init() and wait for it before the synchronous functions'), { code: 'NotReady' });
  return api;
}

${names
  .map((n) => {
    if (asyncNames.includes(n)) return `export async function ${n}(...args) {\n  return (api || (await init()))[${JSON.stringify(n)}](...args);\n}`;
    if (/^[A-Z]/.test(n)) {
      return `export class ${n} {\n  constructor(...args) {\n    return new (ready()[${JSON.stringify(n)}])(...args);\n  }\n  static [Symbol.hasInstance](value) {\n    return !!api && value instanceof api[${JSON.stringify(n)}];\n  }\n}`;
    }
    return `export function ${n}(...args) {\n  return ready()[${JSON.stringify(n)}](...args);\n}`;
  })
  .join('\n')}
`;
fs.writeFileSync(out, text);
console.log(`${path.relative(root, out)}: ${text.length} bytes, ${main.size()} modules`);

// wasm/worker.mjs: a Worker of the pool (lib/wasm/worker.js), in a module Worker of a page or
// in Node's worker_threads.
const side = collect();
const sideInstance = side.add(lib('instance.js'));
const sideBytes = side.add(lib('bytes.js'));
const sideRuntime = side.add(replaced['@emnapi/runtime']);
const sideServe = side.add(lib('worker.js'));
const workerText = `// A Worker of gifsmith/wasm (gifsmith.mjs starts it). Generated by tools/wasm-bundle.js from
// the package's own sources; do not edit.
const table = [
${side.text()}
];

${linker(sideBytes)}

const load = link(undefined);
const { instantiate } = load(${sideInstance});
const { createContext } = load(${sideRuntime});
const { serve } = load(${sideServe});

function make(module) {
  const context = createContext();
  context.feature.Buffer = globalThis.Buffer || load(${sideBytes}).Bytes;
  return instantiate(module, { Bytes: globalThis.Buffer || Uint8Array, context });
}

if (typeof WorkerGlobalScope === 'function' && self instanceof WorkerGlobalScope) {
  // Set before this module's first turn ends, so that no message comes before it.
  const onMessage = serve((m, transfer) => self.postMessage(m, transfer), make);
  self.onmessage = (e) => onMessage(e.data);
} else {
  const threads = 'node:worker_threads';
  const { parentPort } = await import(/* webpackIgnore: true */ /* @vite-ignore */ threads);
  // Node 18 gives its Workers no global Web Crypto, which the C library's random bytes use.
  if (!globalThis.crypto) {
    const cryptoModule = 'node:crypto';
    globalThis.crypto = (await import(/* webpackIgnore: true */ /* @vite-ignore */ cryptoModule)).webcrypto;
  }
  const onMessage = serve((m, transfer) => parentPort.postMessage(m, transfer), make);
  parentPort.on('message', onMessage);
}
`;
const workerOut = path.join(root, 'wasm', 'worker.mjs');
fs.writeFileSync(workerOut, workerText);
console.log(`${path.relative(root, workerOut)}: ${workerText.length} bytes, ${side.size()} modules`);
