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

// `Bytes` is the class results come in (Buffer in Node); `context` the emnapi context;
// `fillRandom` where random bytes come from (Web Crypto's by default).
function instantiate(module, { Bytes = globalThis.Buffer, context = getDefaultContext(), fillRandom } = {}) {
  let memory;
  let latest;
  const { napiModule, instance } = instantiateNapiModuleSync(module, {
    context,
    wasi: createWasi({ fillRandom }),
    asyncWorkPoolSize: 0,
    // A Promise's value is copied out as it is resolved: jobs settled in the same turn of the
    // event loop run before any reaction does, and may reuse or grow the memory under it.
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
      return imports;
    },
  });
  memory = instance.exports.memory;
  latest = (view) => {
    try {
      return napiModule.emnapi.syncMemory(false, view);
    } catch {
      return view;
    }
  };
  const out = {};
  for (const [name, fn] of Object.entries(napiModule.exports)) {
    if (typeof fn !== 'function') {
      out[name] = fn;
      continue;
    }
    out[name] = function (...args) {
      const result = fn.apply(this, args);
      if (result instanceof Promise) return result.then((v) => copyOut(v, memory, Bytes, latest));
      return copyOut(result, memory, Bytes, latest);
    };
  }
  return out;
}

module.exports = { instantiate, copyOut };
