'use strict';
// The few WASI calls the WebAssembly build imports (its C library writes diagnostics to
// stderr, reads the clock and draws random bytes; it opens no file), answered without a file system so that the
// same object serves Node, browsers and workers. Anything written to fd 1 or 2 goes to the
// console, a line at a time.
const ERRNO_SUCCESS = 0;
const ERRNO_BADF = 8;
const ERRNO_INVAL = 28;
const ERRNO_NOSYS = 52;

// `fillRandom(view)` fills a Uint8Array with random bytes (Web Crypto's by default).
function createWasi({ fillRandom = (view) => crypto.getRandomValues(view) } = {}) {
  let memory;
  const pending = { 1: '', 2: '' };
  const decoder = new TextDecoder();
  const view = () => new DataView(memory.buffer);
  const wasiImport = {
    fd_write(fd, iovs, count, written) {
      if (fd !== 1 && fd !== 2) return ERRNO_BADF;
      const v = view();
      let total = 0;
      for (let i = 0; i < count; i++) {
        const at = v.getUint32(iovs + i * 8, true);
        const len = v.getUint32(iovs + i * 8 + 4, true);
        pending[fd] += decoder.decode(new Uint8Array(memory.buffer, at, len));
        total += len;
      }
      let nl;
      while ((nl = pending[fd].indexOf('\n')) >= 0) {
        (fd === 2 ? console.error : console.log)(pending[fd].slice(0, nl));
        pending[fd] = pending[fd].slice(nl + 1);
      }
      v.setUint32(written, total, true);
      return ERRNO_SUCCESS;
    },
    fd_close: () => ERRNO_SUCCESS,
    fd_seek: () => ERRNO_NOSYS,
    clock_time_get(id, precision, out) {
      // 0 realtime, 1 monotonic; nanoseconds as a 64-bit integer.
      let ns;
      if (id === 0) ns = BigInt(Date.now()) * 1000000n;
      else if (id === 1) ns = BigInt(Math.round(performance.now() * 1e6));
      else return ERRNO_INVAL;
      view().setBigUint64(out, ns, true);
      return ERRNO_SUCCESS;
    },
    random_get(at, length) {
      // getRandomValues fills at most 65536 bytes a call.
      for (let done = 0; done < length; done += 65536) {
        fillRandom(new Uint8Array(memory.buffer, at + done, Math.min(65536, length - done)));
      }
      return ERRNO_SUCCESS;
    },
  };
  // A call this object does not answer (one a later build of the C library imports) loads
  // and fails when made, as a system without it would.
  const answers = new Proxy(wasiImport, {
    get: (target, name) => (name in target ? target[name] : () => ERRNO_NOSYS),
  });
  return {
    wasiImport: answers,
    // What emnapi calls once the instance exists: run the C and C++ constructors.
    initialize(instance) {
      memory = instance.exports.memory;
      instance.exports._initialize();
    },
  };
}

module.exports = { createWasi };
