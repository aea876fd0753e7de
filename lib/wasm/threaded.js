'use strict';
// The WebAssembly build's functions as the animation entry calls them, with the asynchronous
// ones moved off the calling thread onto the Workers of a pool (lib/wasm/pool.js); the sync
// ones stay on the calling thread's own instance. Nothing in lib/animation/ knows.
//   - fooAsync, where the addon has fooSync: fooSync on a Worker, with copies of the inputs.
//   - readFrames' async iteration (readerNextAsync): the reader is opened again on a Worker at
//     the first step, from a copy of the file taken when it was opened here (a loop reads
//     from the start: leaving one closes the reader), and each step runs there.
//   - AnimationEncoder: an encoder whose first frame comes through addAsync is opened again
//     on a Worker, and every frame goes there; each answer brings the bytes the frame
//     completed, which takeBytes hands out here. add and finish, synchronous, then wait for
//     the Worker through shared memory (pool.callSync), which only Node and the Workers of a
//     cross-origin isolated page allow (`canBlock`): elsewhere (a page's own thread), and for
//     an encoder whose first frame came through add, the state stays here and addAsync runs
//     the sync add on this thread, from the event loop.
//   - concurrency(n) sets the pool's size (where several Workers may run).
const { copyIn } = require('./pool');

// `pool` runs the calls; `maxWorkers()` is how many Workers this runtime allows (1 without
// cross-origin isolation in a browser), `defaultWorkers()` what concurrency(0) restores.
function withWorkers(binding, pool, { maxWorkers, defaultWorkers, canBlock }) {
  const out = { ...binding };
  for (const name of Object.keys(binding)) {
    const sync = name.replace(/Async$/, 'Sync');
    if (name !== sync && typeof binding[sync] === 'function') out[name] = (...args) => pool.run(sync, args);
  }

  const readers = new WeakMap();
  // A reader dropped without being closed lets its Worker state go too.
  const unclosed = typeof FinalizationRegistry === 'function' ? new FinalizationRegistry((pin) => pool.drop(pin)) : null;
  out.readerOpen = (...args) => {
    const handle = binding.readerOpen(...args);
    readers.set(handle, { args: copyIn(args).args, pin: null, closed: false });
    return handle;
  };
  out.readerNextAsync = async (handle) => {
    const r = readers.get(handle);
    // Not one of these readers: the addon's own refusal.
    if (!r) return binding.readerNextAsync(handle);
    if (r.closed) return null;
    if (!r.pin) {
      const { pin, first } = pool.open('readerOpen', r.args);
      r.pin = pin;
      r.args = null;
      if (unclosed) unclosed.register(handle, pin, r);
      return first.then(() => pool.call(pin, 'readerNext'));
    }
    return pool.call(r.pin, 'readerNext');
  };
  out.readerClose = (handle) => {
    const r = readers.get(handle);
    if (r && !r.closed) {
      r.closed = true;
      r.args = null;
      if (r.pin) {
        pool.drop(r.pin);
        if (unclosed) unclosed.unregister(r);
      }
    }
    return binding.readerClose(handle);
  };

  const encoders = new WeakMap();
  const unfinished = typeof FinalizationRegistry === 'function' ? new FinalizationRegistry((pin) => pool.drop(pin)) : null;
  out.encoderOpen = (...args) => {
    const handle = binding.encoderOpen(...args);
    encoders.set(handle, canBlock ? { args: copyIn(args).args, pin: null, local: false, chunks: [] } : { local: true });
    return handle;
  };
  const remote = (handle) => {
    const e = encoders.get(handle);
    return e && !e.local && e.pin ? e : null;
  };
  const joined = (chunks, last) => {
    if (last) chunks.push(last);
    const n = chunks.reduce((sum, c) => sum + c.length, 0);
    const out = pool.bytes(n);
    let at = 0;
    for (const c of chunks.splice(0)) {
      out.set(c, at);
      at += c.length;
    }
    return out;
  };
  out.encoderAdd = (handle, ...args) => {
    const e = remote(handle);
    if (!e) {
      const first = encoders.get(handle);
      if (first) first.local = true;
      return binding.encoderAdd(handle, ...args);
    }
    const bytes = pool.callSync(e.pin, 'encoderAddTake', args);
    if (bytes.length) e.chunks.push(bytes);
    return undefined;
  };
  out.encoderAddAsync = (handle, ...args) => {
    const e = encoders.get(handle);
    if (!e || e.local) {
      // On this thread: the sync form, from the event loop, with the frame copied now.
      const copies = copyIn(args).args;
      return new Promise((resolve) => setTimeout(resolve, 0)).then(() => {
        binding.encoderAdd(handle, ...copies);
        return [];
      });
    }
    // The frame is copied now: the caller may reuse it once this returns.
    const copies = copyIn(args);
    let step;
    if (!e.pin) {
      const { pin, first } = pool.open('encoderOpen', e.args);
      e.pin = pin;
      e.args = null;
      if (unfinished) unfinished.register(handle, pin, e);
      step = first.then(() => pool.call(pin, 'encoderAddTake', args, copies));
    } else {
      step = pool.call(e.pin, 'encoderAddTake', args, copies);
    }
    // The native form resolves to its images' Promises; these are done.
    return step.then((bytes) => {
      if (bytes.length) e.chunks.push(bytes);
      return [];
    });
  };
  out.encoderTake = (handle) => {
    const e = remote(handle);
    return e ? joined(e.chunks) : binding.encoderTake(handle);
  };
  out.encoderFinish = (handle) => {
    const e = remote(handle);
    if (!e) return binding.encoderFinish(handle);
    const last = pool.callSync(e.pin, 'encoderFinish');
    pool.drop(e.pin);
    if (unfinished) unfinished.unregister(e);
    e.local = true;
    return joined(e.chunks, last);
  };

  let asked = 0;
  out.concurrency = (n) => {
    if (n !== undefined) asked = n;
    pool.size = Math.min(asked || defaultWorkers(), maxWorkers());
    return pool.size;
  };
  out.concurrency();
  return out;
}

module.exports = { withWorkers };
