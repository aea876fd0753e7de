'use strict';
// Hand-built GIF byte streams for the decoder tests, with an LZW compressor of the tests'
// own (knobs for the end code and clear codes) so that test images can hold any indices.

// GIF LZW: codes LSB first; a code is as wide as the next free code needs at the point the
// reader gets it (counted after every code, the first after a clear included).
function lzwEncode(indices, minCodeSize, { endCode = true, clearWhenFull = true } = {}) {
  const clear = 1 << minCodeSize;
  const out = [];
  let acc = 0;
  let nbits = 0;
  let width = minCodeSize + 1;
  let next = clear + 2;
  let first = true;
  const child = new Int32Array(4096 * 256);  // (code << 8 | byte) -> code + 1, 0 = none
  const put = (code) => {
    acc |= code << nbits;
    nbits += width;
    while (nbits >= 8) {
      out.push(acc & 0xff);
      acc >>>= 8;
      nbits -= 8;
    }
  };
  const emit = (code) => {
    put(code);
    if (!first && next < 4096) next++;
    first = false;
    if (next >= (1 << width) && width < 12) width++;
  };
  put(clear);
  if (indices.length > 0) {
    let prefix = indices[0];
    for (let i = 1; i < indices.length; i++) {
      const key = (prefix << 8) | indices[i];
      if (child[key] !== 0) {
        prefix = child[key] - 1;
        continue;
      }
      emit(prefix);
      if (next < 4096) {
        child[key] = next + 1;
      } else if (clearWhenFull) {
        put(clear);
        child.fill(0);
        width = minCodeSize + 1;
        next = clear + 2;
        first = true;
      }
      prefix = indices[i];
    }
    emit(prefix);
  }
  if (endCode) put(clear + 1);
  if (nbits > 0) out.push(acc & 0xff);
  return out;
}

// Packs a list of codes as they stand, LSB first, each as wide as a reader following the
// same width rule expects it (clear codes reset the width; invalid codes count like any
// other), so that tests can write streams no compressor would.
function lzwCodes(codes, minCodeSize) {
  const clear = 1 << minCodeSize;
  const out = [];
  let acc = 0;
  let nbits = 0;
  let width = minCodeSize + 1;
  let next = clear + 2;
  let first = true;
  for (const code of codes) {
    acc |= code << nbits;
    nbits += width;
    while (nbits >= 8) {
      out.push(acc & 0xff);
      acc >>>= 8;
      nbits -= 8;
    }
    if (code === clear) {
      width = minCodeSize + 1;
      next = clear + 2;
      first = true;
      continue;
    }
    if (!first && next < 4096) next++;
    first = false;
    if (next >= (1 << width) && width < 12) width++;
  }
  if (nbits > 0) out.push(acc & 0xff);
  return out;
}

// Data sub-blocks of at most `block` bytes and the zero-size terminator.
function subBlocks(data, block = 255, terminator = true) {
  const out = [];
  for (let i = 0; i < data.length; i += block) {
    const part = data.slice(i, i + block);
    out.push(part.length, ...part);
  }
  if (terminator) out.push(0);
  return out;
}

// A colour table of n entries, entry i = (i, 2i, 3i) mod 256.
function tableOf(n) {
  const t = [];
  for (let i = 0; i < n; i++) t.push(i & 0xff, (2 * i) & 0xff, (3 * i) & 0xff);
  return t;
}

const u16 = (v) => [v & 0xff, (v >> 8) & 0xff];

class GifBuilder {
  constructor() {
    this.bytes = [];
  }
  raw(...parts) {
    for (const p of parts) {
      if (typeof p === 'number') this.bytes.push(p);
      else for (const b of p) this.bytes.push(b);
    }
    return this;
  }
  // Signature and logical screen descriptor; gct = size field 0-7, or -1 for no global table.
  header(w, h, { gct = 1, bg = 0, sig = 'GIF89a' } = {}) {
    this.raw(Buffer.from(sig, 'latin1'), u16(w), u16(h), gct < 0 ? 0 : 0xf0 | gct, bg, 0);
    if (gct >= 0) this.raw(tableOf(2 << gct));
    return this;
  }
  netscape(count) {
    return this.raw(0x21, 0xff, 11, Buffer.from('NETSCAPE2.0'), 3, 1, u16(count), 0);
  }
  application(id, data) {
    return this.raw(0x21, 0xff, id.length, Buffer.from(id, 'latin1'), subBlocks(data));
  }
  comment(text) {
    return this.raw(0x21, 0xfe, subBlocks([...Buffer.from(text)]));
  }
  gce({ disposal = 0, userInput = false, transparent = null, delay = 0, size = 4 } = {}) {
    const packed = ((disposal & 7) << 2) | (userInput ? 2 : 0) | (transparent === null ? 0 : 1);
    this.raw(0x21, 0xf9, size, packed, u16(delay), transparent === null ? 0 : transparent);
    for (let i = 4; i < size; i++) this.raw(0);
    return this.raw(0);
  }
  // indices: stream order (default all 0); data: the sub-blocks as stored, instead of encoding.
  image({ left = 0, top = 0, width = 1, height = 1, interlaced = false, local = -1,
    minCodeSize = 2, indices = null, data = null, block = 255, lzw = {} } = {}) {
    let packed = interlaced ? 0x40 : 0;
    if (local >= 0) packed |= 0x80 | local;
    this.raw(0x2c, u16(left), u16(top), u16(width), u16(height), packed);
    if (local >= 0) this.raw(tableOf(2 << local));
    this.raw(minCodeSize);
    if (data) return this.raw(data);
    const idx = indices || new Uint8Array(width * height);
    return this.raw(subBlocks(lzwEncode(idx, minCodeSize, lzw), block));
  }
  trailer() {
    return this.raw(0x3b);
  }
  buffer() {
    return Buffer.from(this.bytes);
  }
}

const gif = () => new GifBuilder();

module.exports = { gif, lzwEncode, lzwCodes, subBlocks, tableOf };
