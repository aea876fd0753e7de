'use strict';
// The Workers that run the asynchronous functions of the WebAssembly build, so that the
// calling thread only copies the inputs in and the results out. Every Worker instantiates the
// same compiled module (posted to it once, when it starts) and runs each call with the sync
// form of the function (lib/wasm/worker.js). The same class serves browsers (module Workers)
// and Node (worker_threads): `spawn` makes one Worker and is all that differs.
//
// Calls wait in one queue, first come first served, and each goes to the first Worker with
// nothing to do; the pool grows, up to its size, while calls wait. A handle's calls (a
// readFrames iterator's reader) go to the Worker that holds its state, in call order. A
// Worker that dies (terminated, crashed, its script not found) rejects every call it held with
// an Error whose code is WorkerExited, and the next call starts a new one.
const TypedArray = Object.getPrototypeOf(Uint8Array);
// How lib/wasm/worker.js sends an Error within a result.
const ERROR = 'gifsmith:error';
// A blocking call's answer (callSync): three int32 (state, byte length, kind: 0 nothing, 1
// bytes), then the bytes (or an Error as JSON).
const REPLY_HEADER = 12;
const REPLY_DONE = 1;
const REPLY_ERROR = 2;
const REPLY_MORE = 3;

// An Error made from what the Worker sent: its kind, message and own properties (code, ...).
function revive(e) {
  const Type = { TypeError, RangeError }[e.name] || Error;
  return Object.assign(new Type(e.message), e.props);
}

function exited(why) {
  return Object.assign(new Error(`gifsmith: the WebAssembly Worker running this call stopped (${why})`), {
    code: 'WorkerExited',
  });
}

// `args` with every typed array copied into a buffer of its own, and those buffers: the
// caller may reuse its memory as soon as the function returns, and the copies move to the
// Worker without a second copy.
function copyIn(args) {
  const transfer = [];
  const copy = (v) => {
    if (v instanceof TypedArray || v instanceof DataView) {
      const out = new Uint8Array(v.byteLength);
      out.set(new Uint8Array(v.buffer, v.byteOffset, v.byteLength));
      transfer.push(out.buffer);
      return v instanceof Float64Array ? new Float64Array(out.buffer) : out;
    }
    return Array.isArray(v) ? v.map(copy) : v;
  };
  return { args: args.map(copy), transfer };
}

// A result from a Worker with its byte arrays as `Bytes` (Buffer in Node, as the native
// addon gives; the structured clone makes them plain Uint8Arrays), through arrays and plain
// objects.
function asBytes(value, Bytes) {
  if (value === null || typeof value !== 'object') return value;
  if (value instanceof Uint8Array) {
    return Bytes === Uint8Array || value instanceof Bytes ? value : Bytes.from(value.buffer, value.byteOffset, value.byteLength);
  }
  if (Array.isArray(value)) return value.map((v) => asBytes(v, Bytes));
  if (Object.getPrototypeOf(value) !== Object.prototype) return value;
  if (value[ERROR]) return revive(value[ERROR]);
  for (const key of Object.keys(value)) value[key] = asBytes(value[key], Bytes);
  return value;
}

class Pool {
  #spawn;
  #module;
  #Bytes;
  #size;
  #workers = new Set();
  #queue = [];
  #next = 1;

  // `spawn()` returns { post(message, transfer), terminate(), busy(on)? } and calls
  // `onMessage(message)` and `onExit(reason)` given to it; `size` is the most Workers.
  constructor({ spawn, module, Bytes = Uint8Array, size = 1 }) {
    this.#spawn = spawn;
    this.#module = module;
    this.#Bytes = Bytes;
    this.#size = size;
  }

  get size() {
    return this.#size;
  }

  // A smaller size stops the Workers beyond it that have nothing to do and hold no state;
  // the others stop as they become so.
  set size(n) {
    this.#size = Math.max(1, n);
    this.#trim();
    this.#dispatch();
  }

  #trim() {
    for (const w of this.#workers) {
      if (this.#workers.size <= this.#size) return;
      if (w.jobs.size === 0 && w.pins.size === 0) {
        this.#workers.delete(w);
        w.port.terminate();
      }
    }
  }

  // `n` bytes, of the kind results come in.
  bytes(n) {
    return this.#Bytes === Uint8Array ? new Uint8Array(n) : this.#Bytes.alloc(n);
  }

  // The live Workers (for the tests, which make one die).
  get workers() {
    return [...this.#workers].map((w) => w.port);
  }

  // Runs `fn` (a sync function of the addon) on any Worker.
  run(fn, args) {
    return new Promise((resolve, reject) => {
      this.#queue.push({ id: this.#next++, fn, ...copyIn(args), resolve, reject });
      this.#dispatch();
    });
  }

  // Runs `fn` on a Worker that keeps its result as the state of a handle, and resolves to the
  // result's own properties; `pin` (what call() and drop() take) is made at once.
  open(fn, args) {
    const pin = { worker: null, key: this.#next++, dead: null, pending: [] };
    const first = new Promise((resolve, reject) => {
      this.#queue.push({ id: this.#next++, fn, ...copyIn(args), keep: pin.key, pin, resolve, reject });
      this.#dispatch();
    });
    return { pin, first };
  }

  // Runs `fn` with the handle's state as its first argument, on the Worker that holds it,
  // after every earlier call on it.
  // `copies` is copyIn(args), when they were copied already.
  call(pin, fn, args = [], copies = copyIn(args)) {
    if (pin.dead) return Promise.reject(pin.dead);
    return new Promise((resolve, reject) => {
      const job = { id: this.#next++, fn, ...copies, key: pin.key, resolve, reject };
      if (pin.worker) this.#post(pin.worker, job);
      else pin.pending.push(job);
    });
  }

  // call() that blocks this thread until the answer comes, through shared memory: for the
  // synchronous methods of a handle whose state is on a Worker (where Atomics.wait may
  // block: Node, and Workers of a cross-origin isolated page). The Worker must have answered
  // before (a Worker that has not started may need this thread to start it). A result is
  // bytes or nothing.
  callSync(pin, fn, args = []) {
    if (pin.dead) throw pin.dead;
    const w = pin.worker;
    if (!w) throw exited('it had not started');
    let reply = new SharedArrayBuffer(REPLY_HEADER + 65536);
    const { args: copies, transfer } = copyIn(args);
    w.port.post({ sync: true, fn, args: copies, key: pin.key, reply }, transfer);
    for (;;) {
      const head = new Int32Array(reply, 0, 3);
      Atomics.wait(head, 0, 0);
      const [state, length, kind] = head;
      if (state === REPLY_MORE) {
        // Too long for this buffer: the Worker keeps it for a larger one.
        reply = new SharedArrayBuffer(REPLY_HEADER + length);
        w.port.post({ more: reply });
        continue;
      }
      const bytes = new Uint8Array(reply, REPLY_HEADER, length);
      if (state === REPLY_ERROR) throw revive(JSON.parse(new TextDecoder().decode(bytes.slice())));
      if (kind === 0) return undefined;
      const out = this.bytes(length);
      out.set(bytes);
      return out;
    }
  }

  // The handle's state goes; its Worker takes other calls again.
  drop(pin) {
    if (pin.dead) return;
    pin.dead = exited('its handle was closed');
    if (pin.worker) {
      pin.worker.port.post({ drop: pin.key });
      pin.worker.pins.delete(pin);
    }
    for (const job of pin.pending.splice(0)) job.reject(pin.dead);
    this.#trim();
    this.#dispatch();
  }

  #post(w, job) {
    w.jobs.set(job.id, job);
    if (w.jobs.size === 1 && w.port.busy) w.port.busy(true);
    const { resolve, reject, pin, ...message } = job;
    w.port.post(message, job.transfer);
  }

  #start() {
    const w = { port: null, jobs: new Map(), pins: new Set() };
    w.port = this.#spawn({
      onMessage: (m) => this.#answer(w, m),
      onExit: (why) => this.#lost(w, why),
    });
    w.port.post({ module: this.#module });
    this.#workers.add(w);
    return w;
  }

  // Waiting calls go, in order, to Workers with nothing to do (and to new ones while the pool
  // is below its size).
  #dispatch() {
    while (this.#queue.length) {
      let idle;
      for (const w of this.#workers) {
        if (w.jobs.size === 0) {
          idle = w;
          break;
        }
      }
      if (!idle && this.#workers.size < this.#size) idle = this.#start();
      if (!idle) return;
      const job = this.#queue.shift();
      if (job.pin) {
        if (job.pin.dead) {
          job.reject(job.pin.dead);
          continue;
        }
        job.pin.worker = idle;
        idle.pins.add(job.pin);
      }
      this.#post(idle, job);
      if (job.pin) for (const later of job.pin.pending.splice(0)) this.#post(idle, later);
    }
  }

  #answer(w, m) {
    const job = w.jobs.get(m.id);
    if (!job) return;
    w.jobs.delete(m.id);
    if (w.jobs.size === 0 && w.port.busy) w.port.busy(false);
    if (m.error) job.reject(revive(m.error));
    else job.resolve(asBytes(m.value, this.#Bytes));
    this.#trim();
    this.#dispatch();
  }

  #lost(w, why) {
    if (!this.#workers.delete(w)) return;
    const e = exited(why);
    for (const pin of w.pins) pin.dead = e;
    for (const job of w.jobs.values()) job.reject(e);
    w.jobs.clear();
    try {
      w.port.terminate();
    } catch {}
    this.#dispatch();
  }
}

module.exports = { Pool, copyIn, asBytes, REPLY_HEADER, REPLY_DONE, REPLY_ERROR, REPLY_MORE };
