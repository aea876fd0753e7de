'use strict';
// Files the command writes, whole or not at all. The bytes go to a temporary file beside the
// target, renamed onto it only once complete, so a write that fails part way (a full disk, a
// quota, a file-size limit) or is interrupted leaves what was there before: for
// `optimize a.gif -o a.gif`, the input itself. While a temporary file exists, SIGINT, SIGTERM
// and SIGHUP remove it and then end the process as the signal would have; the write goes in
// pieces so that a signal is seen between them.
const fs = require('node:fs');
const path = require('node:path');
const { randomBytes } = require('node:crypto');

const PIECE = 1 << 20;
const SIGNALS = ['SIGINT', 'SIGTERM', 'SIGHUP'];
const temporary = new Set();

function onSignal(signal) {
  for (const file of temporary) {
    try {
      fs.unlinkSync(file);
    } catch {
      // already gone
    }
  }
  temporary.clear();
  for (const s of SIGNALS) process.removeListener(s, onSignal);
  process.kill(process.pid, signal);
}

function hold(file) {
  if (temporary.size === 0) for (const s of SIGNALS) process.on(s, onSignal);
  temporary.add(file);
}

function release(file) {
  temporary.delete(file);
  if (temporary.size === 0) for (const s of SIGNALS) process.removeListener(s, onSignal);
}

// The file a write lands in (a symbolic link is written through, not replaced) and what is
// there now: null, or its fs.Stats.
function landing(file) {
  let target = file;
  try {
    target = fs.realpathSync(file);
  } catch (e) {
    if (e.code !== 'ENOENT') throw e;
  }
  try {
    return { target, stat: fs.statSync(target) };
  } catch (e) {
    if (e.code !== 'ENOENT') throw e;
    return { target, stat: null };
  }
}

// A file being written whole or not at all: write(bytes) appends (in pieces), commit() puts it
// in place, abort() removes every trace of the attempt. A failure is thrown as the file
// system's error (with its `code`), and after one nothing of the attempt is left behind. A
// device or a pipe (/dev/null, /dev/stdout) is written directly: there is nothing there to
// lose, nor to rename over.
async function openWhole(file) {
  const { target, stat } = landing(file);
  if (stat && stat.isDirectory()) throw Object.assign(new Error('is a folder'), { code: 'EISDIR' });
  if (stat && !stat.isFile()) {
    const handle = await fs.promises.open(target, 'w');
    return {
      write: (bytes) => writeAll(handle, bytes),
      commit: () => handle.close(),
      abort: () => handle.close().catch(() => {}),
    };
  }
  // A file that may not be written is not replaced either (a rename would get past that).
  if (stat) fs.accessSync(target, fs.constants.W_OK);
  // Named after the target, short enough for any name the target may have.
  const dir = path.dirname(target);
  const temp = path.join(dir, `.${path.basename(target).slice(0, 100)}.${randomBytes(6).toString('hex')}.tmp`);
  hold(temp);
  let handle;
  const abort = async () => {
    if (handle) await handle.close().catch(() => {});
    handle = undefined;
    await fs.promises.unlink(temp).catch(() => {});
    release(temp);
  };
  const failing = (step) => async (...args) => {
    try {
      return await step(...args);
    } catch (e) {
      await abort();
      throw e;
    }
  };
  await failing(async () => {
    handle = await fs.promises.open(temp, 'wx', stat ? stat.mode & 0o7777 : 0o666);
    if (stat) await handle.chmod(stat.mode & 0o7777); // as it was, whatever the umask
  })();
  return {
    write: failing((bytes) => writeAll(handle, bytes)),
    commit: failing(async () => {
      // On the disk before it replaces a file: else a crash could leave an empty one.
      if (stat) await handle.sync();
      await handle.close();
      handle = undefined;
      await fs.promises.rename(temp, target);
      release(temp);
    }),
    abort,
  };
}

async function writeAll(handle, bytes) {
  for (let at = 0; at < bytes.length;) {
    const { bytesWritten } = await handle.write(bytes, at, Math.min(PIECE, bytes.length - at), null);
    at += bytesWritten;
  }
}

// Writes `bytes` to `file` whole or not at all.
async function writeWhole(file, bytes) {
  const out = await openWhole(file);
  await out.write(bytes);
  await out.commit();
}

module.exports = { writeWhole, openWhole };
