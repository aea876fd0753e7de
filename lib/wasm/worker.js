'use strict';
// Inside a Worker of lib/wasm/pool.js: the first message brings the compiled module, which is
// instantiated once; every later one is a call { id, fn, args, key?, keep? }, run with the
// addon's sync function `fn` (the Worker's own thread is the one to block), answered with
// { id, value } or { id, error }. The result's bytes move back without a copy. `key` names a
// handle's state kept here (its first argument); `keep` keeps the result as one, answering
// with its own properties. { drop: key } lets a state go.
const TypedArray = Object.getPrototypeOf(Uint8Array);
const ERROR = 'gifsmith:error';

// The buffers of the typed arrays in `value`, through arrays and plain objects. Each result
// array has a buffer of its own (lib/wasm/instance.js copies it out of the instance's memory).
function buffers(value, out = []) {
  if (value instanceof TypedArray) {
    const n = value.buffer.byteLength;
    if (n > 0 && value.byteLength === n && !out.includes(value.buffer)) out.push(value.buffer);
  } else if (Array.isArray(value)) {
    for (const v of value) buffers(v, out);
  } else if (value !== null && typeof value === 'object' && Object.getPrototypeOf(value) === Object.prototype) {
    for (const v of Object.values(value)) buffers(v, out);
  }
  return out;
}

// An Error as the pool rebuilds it: its kind, message and own properties.
function describe(e) {
  if (!(e instanceof Error)) return { name: 'Error', message: String(e), props: {} };
  const props = {};
  for (const [k, v] of Object.entries(e)) if (v === null || typeof v !== 'object') props[k] = v;
  return { name: e.name, message: e.message, props };
}

// `value` with each Error in it (the one a partial read keeps) as what describe() makes,
// which the pool turns back into an Error with its code.
function pack(value) {
  if (value instanceof Error) return { [ERROR]: describe(value) };
  if (Array.isArray(value)) return value.map(pack);
  if (value !== null && typeof value === 'object' && Object.getPrototypeOf(value) === Object.prototype) {
    for (const key of Object.keys(value)) value[key] = pack(value[key]);
  }
  return value;
}

// Calls of more than one step, on a handle's state.
const steps = {
  // A frame in, and what it completed out (the pool keeps it for takeBytes).
  encoderAddTake: (b, handle, ...args) => {
    b.encoderAdd(handle, ...args);
    return b.encoderTake(handle);
  },
};

// A blocking call's answer in `reply` (lib/wasm/pool.js, callSync): what fits, or its length
// and a wait for a larger buffer.
function answer(reply, state, bytes, kind) {
  const head = new Int32Array(reply, 0, 3);
  if (bytes.length > reply.byteLength - 12) {
    head[1] = bytes.length;
    Atomics.store(head, 0, 3);
    Atomics.notify(head, 0);
    return false;
  }
  new Uint8Array(reply, 12, bytes.length).set(bytes);
  head[1] = bytes.length;
  head[2] = kind;
  Atomics.store(head, 0, state);
  Atomics.notify(head, 0);
  return true;
}

// `post(message, transfer)` answers; `make(module)` instantiates the addon.
function serve(post, make) {
  let binding;
  const states = new Map();
  let unsent = null; // a blocking call's answer waiting for a larger buffer
  return function onMessage(m) {
    if (m.module) {
      binding = make(m.module);
      return;
    }
    if (m.drop) {
      states.delete(m.drop);
      return;
    }
    if (m.more) {
      answer(m.more, ...unsent);
      unsent = null;
      return;
    }
    let value;
    try {
      if (m.key !== undefined && !states.has(m.key)) {
        throw Object.assign(new Error('gifsmith: the state of this handle is gone (its Worker lost its instance)'), { code: 'WorkerExited' });
      }
      const args = m.key === undefined ? m.args : [states.get(m.key), ...m.args];
      value = steps[m.fn] ? steps[m.fn](binding, ...args) : binding[m.fn](...args);
      if (m.keep !== undefined) {
        states.set(m.keep, value);
        value = { ...value };
      }
    } catch (e) {
      if (m.sync) {
        const bytes = new TextEncoder().encode(JSON.stringify(describe(e)));
        if (!answer(m.reply, 2, bytes, 0)) unsent = [2, bytes, 0];
      } else {
        post({ id: m.id, error: describe(e) });
      }
      return;
    }
    if (m.sync) {
      const bytes = value instanceof Uint8Array ? value : new Uint8Array(0);
      const kind = value instanceof Uint8Array ? 1 : 0;
      if (!answer(m.reply, 1, bytes, kind)) unsent = [1, bytes, kind];
      return;
    }
    value = pack(value);
    post({ id: m.id, value }, buffers(value));
  };
}

module.exports = { serve, ERROR };
