'use strict';
// One instance of the WebAssembly build from a compiled module, with the addon's exports.
// Shared by Node's loader (lib/wasm/node.js) and the ES module for browsers (the bundle that
// tools/wasm-bundle.js makes). The async forms run on the thread that owns the instance
// (emnapi's single-thread work queue): they return at once and settle from the event loop.
//
// The addon hands out its bytes as views of the instance's memory (emnapi's Buffers and the
// frame blocks' shared Buffers). Such a view empties when that memory grows and shows the
// whole heap through `.buffer`, so every result is copied out of it before JavaScript sees it;
// the views are dropped and their memory goes back to the instance when they are collected.
const { instantiateNapiModuleSync } = require('@emnapi/core');
const { getDefaultContext } = require('@emnapi/runtime');
const { createWasi } = require('./wasi');

const TypedArray = Object.getPrototypeOf(Uint8Array);

// `value` with every typed array over `memory` replaced by a copy of its own (of `Bytes`, the
// kind the native addon gives: Buffer in Node), through arrays and plain objects.
function copyOut(value, memory, Bytes, latest) {
  if (value === null || typeof value !== 'object') return value;
  if (value instanceof TypedArray) {
    // A view made before the memory last grew is empty now; emnapi knows where it pointed.
    if (latest && value.buffer !== memory.buffer && value.byteLength === 0) value = latest(value);
    if (value.buffer !== memory.buffer) return value;
    // Its own ArrayBuffer, as the native addon gives (not a slice of a pool).
    const n = value.byteLength;
    const copy = Bytes.allocUnsafeSlow ? Bytes.allocUnsafeSlow(n) : new Bytes(n);
    copy.set(value);
    return copy;
  }
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i++) value[i] = copyOut(value[i], memory, Bytes, latest);
    return value;
  }
  const proto = Object.getPrototypeOf(value);
  if (proto !== Object.prototype && proto !== null) return value;
  for (const key of Object.keys(value)) value[key] = copyOut(value[key], memory, Bytes, latest);
  return value;
}

// What the native addon says when memory runs out in each function (its operation's prefix).
const OOM_PREFIXES = [
  [/^readerOpen/, 'Failed to create a GIF decoder: '],
  [/^(decode(Sync|Async)|readerNext)/, 'Failed to get next frame info: '],
  [/^(encode(Sync|Async)|encoder)/, 'Failed to encode the animation: '],
  [/^(quantize|applyPalette)/, 'Failed to quantize: '],
  [/^decodePng/, 'Failed to read the PNG: '],
  [/^encodePng/, 'Failed to write the PNG: '],
];
function outOfMemory(name) {
  const hit = OOM_PREFIXES.find(([re]) => re.test(name));
  return Object.assign(new Error(`${hit ? hit[1] : ''}out of memory`), { code: 'GenericFailure' });
}

// `Bytes` is the class results come in (Buffer in Node); `context` the emnapi context;
// `fillRandom` where random bytes come from (Web Crypto's by default).
//
// Out of memory, the native addon's way: an Error with code GenericFailure. emnapi says so
// when a copy into the instance does not fit (the instance is sound); the C++ code throws,
// which this build cannot unwind: tools/wasm/runtime.cc tells `thrown` and traps, and the
// instance, stopped in the middle of a call, is replaced by a new one from the same module
// for the next call. Handles of the old one are refused by the new one (its type tags are
// its own). Any other trap is a fault: an Error with code WasmTrap, and a new instance too.
function instantiate(module, { Bytes = globalThis.Buffer, context = getDefaultContext(), fillRandom } = {}) {
  let exports;
  let memory;
  let latest;
  let threw = -1;
  let start = () => {
    threw = -1;
    const { napiModule, instance } = instantiateNapiModuleSync(module, {
      context,
      wasi: createWasi({ fillRandom }),
      asyncWorkPoolSize: 0,
      // A Promise's value is copied out as it is resolved: jobs settled in the same turn of
      // the event loop run before any reaction does, and may reuse or grow the memory under it.
      overwriteImports(imports) {
        const resolve = imports.napi.napi_resolve_deferred;
        imports.napi.napi_resolve_deferred = (env, deferred, resolution) => {
          const handle = resolution && memory ? context.handleStore.get(resolution) : undefined;
          if (handle) {
            const value = handle.value;
            const copied = copyOut(value, memory, Bytes, latest);
            if (copied !== value) resolution = context.addToCurrentScope(copied).id;
          }
          return resolve(env, deferred, resolution);
        };
        imports.gifsmith = {
          thrown(outOfMemory) {
            threw = outOfMemory;
          },
        };
        return imports;
      },
    });
    exports = napiModule.exports;
    memory = instance.exports.memory;
    latest = (view) => {
      try {
        return napiModule.emnapi.syncMemory(false, view);
      } catch {
        return view;
      }
    };
  };
  start();
  function failed(name, e) {
    if (e instanceof WebAssembly.RuntimeError) {
      const oom = threw === 1;
      start();
      if (oom) return outOfMemory(name);
      return Object.assign(new Error(`gifsmith: the WebAssembly build stopped in ${name} (${e.message}); it starts again for the next call`), {
        code: 'WasmTrap',
        cause: e,
      });
    }
    // emnapi's own: a copy into the instance's memory did not fit.
    if (e instanceof Error && e.code === undefined && e.message === 'Out of memory') return outOfMemory(name);
    return e;
  }
  // The instance each handle (a reader, an encoder) was made by: one of an instance replaced
  // is closed already, and any other call on it says what became of it.
  let generation = 0;
  const made = new WeakMap();
  const stale = (handle) => handle !== null && typeof handle === 'object' && made.has(handle) && made.get(handle) !== generation;
  const gone = () =>
    Object.assign(new Error('gifsmith: this handle was lost when the WebAssembly build stopped (out of memory, say); make a new one'), {
      code: 'GenericFailure',
    });
  const startAgain = start;
  start = () => {
    generation++;
    startAgain();
  };
  const out = {};
  for (const [name, fn] of Object.entries(exports)) {
    if (typeof fn !== 'function') {
      out[name] = fn;
      continue;
    }
    const opens = /Open$/.test(name);
    const closes = /Close$/.test(name);
    out[name] = function (...args) {
      if (stale(args[0])) {
        if (closes) return undefined;
        throw gone();
      }
      let result;
      try {
        result = exports[name].apply(this, args);
      } catch (e) {
        throw failed(name, e);
      }
      if (result instanceof Promise) {
        return result.then(
          (v) => copyOut(v, memory, Bytes, latest),
          (e) => {
            throw failed(name, e);
          },
        );
      }
      if (opens && result !== null && typeof result === 'object') made.set(result, generation);
      return copyOut(result, memory, Bytes, latest);
    };
  }
  // How many times the instance was replaced (for the tests).
  Object.defineProperty(out, 'restarts', { get: () => generation });
  return out;
}

module.exports = { instantiate, copyOut };
