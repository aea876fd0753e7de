'use strict';
// A plain reference resize in double precision, written from the filters' definitions and
// nothing else: for each output pixel, the 2-D sum over the source of the kernel's weight
// across times its weight down, on premultiplied RGBA, normalised by the weights' sum along
// each axis. Slow and simple; the tests and bench/resize.js hold the addon to it.


function sinc(x) {
  return x === 0 ? 1 : Math.sin(Math.PI * x) / (Math.PI * x);
}

function kernel(name, x) {
  const a = Math.abs(x);
  switch (name) {
    case 'lanczos3': return a < 3 ? sinc(x) * sinc(x / 3) : 0;
    case 'mitchell': {
      const B = 1 / 3, C = 1 / 3;
      if (a < 1) return ((12 - 9 * B - 6 * C) * a ** 3 + (-18 + 12 * B + 6 * C) * a ** 2 + (6 - 2 * B)) / 6;
      if (a < 2) return ((-B - 6 * C) * a ** 3 + (6 * B + 30 * C) * a ** 2 + (-12 * B - 48 * C) * a + (8 * B + 24 * C)) / 6;
      return 0;
    }
    default: return x >= -0.5 && x < 0.5 ? 1 : 0;
  }
}

// Per output position: [[source position, weight], ...], weights summing to 1.
function axis(src, dst, name) {
  const scale = src / dst;
  const stretch = Math.max(1, scale);
  const out = [];
  for (let i = 0; i < dst; i++) {
    const center = (i + 0.5) * scale;
    if (name === 'nearest') {
      out.push([[Math.min(Math.floor(center), src - 1), 1]]);
      continue;
    }
    const taps = [];
    let sum = 0;
    // Every kernel is 0 beyond 3 of its widths: only those source positions can count.
    const reach = 3 * stretch + 1;
    for (let j = Math.max(0, Math.floor(center - reach)); j < Math.min(src, Math.ceil(center + reach)); j++) {
      const w = kernel(name, (j + 0.5 - center) / stretch);
      if (w !== 0) {
        taps.push([j, w]);
        sum += w;
      }
    }
    out.push(taps.map(([j, w]) => [j, w / sum]));
  }
  return out;
}

// Premultiplied RGBA floats (0..255 scale) of the resized image, before the alpha rule.
function resizeFloat(rgba, width, height, dw, dh, name = 'lanczos3') {
  const across = axis(width, dw, name);
  const down = axis(height, dh, name);
  const mid = new Float64Array(dw * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < dw; x++) {
      for (const [j, w] of across[x]) {
        const p = (y * width + j) * 4;
        const a = rgba[p + 3] / 255;
        mid[(y * dw + x) * 4] += w * rgba[p] * a;
        mid[(y * dw + x) * 4 + 1] += w * rgba[p + 1] * a;
        mid[(y * dw + x) * 4 + 2] += w * rgba[p + 2] * a;
        mid[(y * dw + x) * 4 + 3] += w * rgba[p + 3];
      }
    }
  }
  const out = new Float64Array(dw * dh * 4);
  for (let y = 0; y < dh; y++) {
    for (const [j, w] of down[y]) {
      for (let x = 0; x < dw * 4; x++) out[y * dw * 4 + x] += w * mid[j * dw * 4 + x];
    }
  }
  return out;
}

// The same as RGBA bytes under GIF's alpha rule: alpha below 128 transparent (0, 0, 0, 0),
// any other opaque with its colour unpremultiplied.
function resizeReference(rgba, width, height, dw, dh, name = 'lanczos3') {
  const f = resizeFloat(rgba, width, height, dw, dh, name);
  const out = Buffer.alloc(dw * dh * 4);
  const byte = (v) => Math.round(Math.min(255, Math.max(0, v)));
  for (let i = 0; i < dw * dh; i++) {
    const a = f[i * 4 + 3];
    if (Math.round(Math.min(255, Math.max(0, a))) < 128) continue;
    for (let c = 0; c < 3; c++) out[i * 4 + c] = byte((f[i * 4 + c] * 255) / a);
    out[i * 4 + 3] = 255;
  }
  return out;
}

module.exports = { resizeFloat, resizeReference };
