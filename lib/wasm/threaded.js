'use strict';
// The WebAssembly build's functions as the animation entry calls them, with the asynchronous
// ones moved off the calling thread onto the Workers of a pool (lib/wasm/pool.js); the sync
// ones stay on the calling thread's own instance. Nothing in lib/animation/ knows.
//   - fooAsync, where the addon has fooSync: fooSync on a Worker, with copies of the inputs.
//   - readFrames' async iteration (readerNextAsync): the reader is opened again on a Worker at
//     the first step, from a copy of the file taken when it was opened here (a loop reads
//     from the start: leaving one closes the reader), and each step runs there.
//   - AnimationEncoder.addAsync stays on the calling thread: the encoder's state must answer
//     add, takeBytes and finish synchronously, which a Worker cannot.
//   - concurrency(n) sets the pool's size (where several Workers may run).
const { copyIn } = require('./pool');

// `pool` runs the calls; `maxWorkers()` is how many Workers this runtime allows (1 without
// cross-origin isolation in a browser), `defaultWorkers()` what concurrency(0) restores.
function withWorkers(binding, pool, { maxWorkers, defaultWorkers }) {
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
