'use strict';
// The command line's shared parts: argument parsing with node:util's parseArgs, the two kinds of
// failure (usage: exit 2; a file or its content: exit 1), reading input files with a plain
// word for what they are, writing output files whole, number options and the progress line.
const fs = require('node:fs');
const path = require('node:path');
const { parseArgs } = require('node:util');
const { writeWhole, openWhole } = require('./output');

// A wrong command line: printed with a pointer to the command's help, exit status 2.
class UsageError extends Error {}

// Something wrong with a file: printed as "<file>: <what>", exit status 1.
class FileError extends Error {
  constructor(file, what) {
    super(`${file}: ${what}`);
  }
}

// Parses argv for a command whose options are parseArgs option specs; --help is added.
function parse(argv, options) {
  try {
    return parseArgs({
      args: argv,
      options: { ...options, help: { type: 'boolean', short: 'h' } },
      allowPositionals: true,
      strict: true,
    });
  } catch (e) {
    throw new UsageError(e.message.split('\n')[0].split('. ')[0].replace(/\.$/, ''));
  }
}

// An option given as text, read as a number in [min, max] (an integer when `integer`).
function number(name, text, { min, max = Infinity, integer = false }) {
  if (text === undefined) return undefined;
  const value = Number(text);
  const ok = text.trim() !== '' && Number.isFinite(value) && value >= min && value <= max;
  if (!ok || (integer && !Number.isInteger(value))) {
    const kind = integer ? 'an integer' : 'a number';
    const range = max === Infinity ? `${min} or more` : `from ${min} to ${max}`;
    throw new UsageError(`--${name} must be ${kind} ${range}, got '${text}'`);
  }
  return value;
}

// A size option ('10MB', '500kB', '2MiB', '123456'): bytes as an integer, 1 or more. k, M and G
// count in thousands; KiB, MiB and GiB in 1024s.
const UNITS = { '': 1, b: 1, k: 1e3, kb: 1e3, m: 1e6, mb: 1e6, g: 1e9, gb: 1e9, kib: 1024, mib: 1024 ** 2, gib: 1024 ** 3 };
function size(name, text) {
  if (text === undefined) return undefined;
  const m = /^\s*(\d+(?:\.\d+)?)\s*([a-z]*)\s*$/i.exec(text);
  const unit = m && UNITS[m[2].toLowerCase()];
  const value = unit && Math.floor(Number(m[1]) * unit);
  if (!value || value < 1 || !Number.isSafeInteger(value)) {
    throw new UsageError(`--${name} must be a size such as 10MB, 500kB or 2MiB, got '${text}'`);
  }
  return value;
}

// What a file's first bytes say it is, for messages about files given by mistake.
const signatures = [
  ['GIF', (b) => b.subarray(0, 4).toString('latin1') === 'GIF8'],
  ['PNG', (b) => b.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]))],
  ['JPEG', (b) => b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff],
  ['WebP', (b) => b.toString('latin1', 0, 4) === 'RIFF' && b.toString('latin1', 8, 12) === 'WEBP'],
  ['BMP', (b) => b.subarray(0, 2).toString('latin1') === 'BM'],
];
function kindOf(bytes) {
  const found = signatures.find(([, test]) => test(bytes));
  return found && found[0];
}

// Reads a file that must be of the given kind ('GIF' or 'PNG'); a folder, a missing file or a
// file of another kind is a FileError. readInputAsync reads it off the main thread.
function readInput(file, kind) {
  let bytes;
  try {
    bytes = fs.readFileSync(file);
  } catch (e) {
    throw new FileError(file, systemWords(e));
  }
  return ofKind(file, bytes, kind);
}

async function readInputAsync(file, kind) {
  let bytes;
  try {
    bytes = await fs.promises.readFile(file);
  } catch (e) {
    throw new FileError(file, systemWords(e));
  }
  return ofKind(file, bytes, kind);
}

function ofKind(file, bytes, kind) {
  const found = kindOf(bytes);
  if (found === kind) return bytes;
  if (bytes.length === 0) throw new FileError(file, `the file is empty, not a ${kind}`);
  throw new FileError(file, found ? `this is a ${found} file, not a ${kind}` : `this is not a ${kind} file`);
}

// A file written in pieces, whole or not at all (see output.js): { write, commit, abort },
// each failure named with the file.
async function openOutput(file) {
  const named = (step) => async (...args) => {
    try {
      return await step(...args);
    } catch (e) {
      throw new FileError(file, systemWords(e));
    }
  };
  const out = await named(openWhole)(file);
  return { write: named(out.write), commit: named(out.commit), abort: out.abort };
}

// Writes a file whole or not at all (see output.js), a failure named with the file.
async function writeOutput(file, bytes) {
  try {
    await writeWhole(file, bytes);
  } catch (e) {
    throw new FileError(file, systemWords(e));
  }
}

// Makes a folder and the missing ones above it; a failure is a FileError naming `dir`. The
// walk up is done here: Node's own recursive mkdir loops for ever where mkdir says ENOENT
// though the parent exists (inside /proc, say).
function makeFolder(dir) {
  const make = (d) => {
    try {
      fs.mkdirSync(d);
    } catch (e) {
      if (e.code === 'EEXIST' && fs.statSync(d).isDirectory()) return;
      const parent = path.dirname(d);
      if (e.code !== 'ENOENT' || parent === d || fs.existsSync(parent)) throw e;
      make(parent);
      fs.mkdirSync(d);
    }
  };
  try {
    make(dir);
  } catch (e) {
    throw new FileError(dir, e.code === 'EEXIST' ? 'is a file, not a folder' : systemWords(e));
  }
}

// The plain words for the file-system errors a user causes.
function systemWords(e) {
  const words = {
    ENOENT: 'no such file or folder',
    EISDIR: 'is a folder, not a file',
    ENOTDIR: 'a part of this path is not a folder',
    EACCES: 'permission denied',
    EPERM: 'permission denied',
    ENOSPC: 'no space left on the device',
    EEXIST: 'already exists',
    EFBIG: 'the file would be larger than this process may write',
    EDQUOT: 'the disk quota is used up',
    EROFS: 'the file system is read-only',
  };
  return words[e.code] || e.message.split('\n')[0];
}

// A progress line on stderr, only when stderr is a terminal: update(done) rewrites it ("label
// done/total", or "label done" without a total), end() clears it.
function progress(label, total) {
  const tty = process.stderr.isTTY;
  return {
    update(done) {
      if (tty) process.stderr.write(`\r${label} ${done}${total ? `/${total}` : ''}`);
    },
    end() {
      if (tty) process.stderr.write('\r\x1b[K');
    },
  };
}

// The base name of a file without its extension.
const stem = (file) => path.basename(file, path.extname(file));

// Natural order of names: frame2 before frame10.
const natural = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' }).compare;

module.exports = {
  UsageError, FileError, parse, number, size, readInput, readInputAsync, writeOutput, openOutput, makeFolder, systemWords, progress, stem,
  natural,
};
