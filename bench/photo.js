'use strict';
// The deterministic photo-like RGBA test image of the benchmarks (bench/native/photo.h
// draws the same picture for the native ones): smooth gradients, shaded discs, a fine
// texture and per-channel noise; alpha 255.
function photoLike(w, h) {
  const discs = [
    [0.30, 0.40, 0.22, [220, 60, 40]],
    [0.70, 0.62, 0.18, [40, 170, 90]],
    [0.55, 0.25, 0.10, [250, 220, 120]],
  ];
  const px = new Uint8Array(w * h * 4);
  let s = 0x12345678;
  const rnd = () => {
    s ^= s << 13;
    s ^= s >>> 17;
    s ^= s << 5;
    return (s >>> 0) / 4294967296;
  };
  let o = 0;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const u = x / w;
      const v = y / h;
      const c = [
        90 + 120 * v + 30 * Math.sin(6.1 * u + 2.3 * v),
        140 + 60 * Math.sin(3.7 * u - 1.9 * v + 0.7) - 40 * v,
        200 - 150 * v + 25 * Math.sin(9.3 * u * v + 1.1),
      ];
      for (const [cx, cy, r, col] of discs) {
        const dx = u - cx;
        const dy = v - cy;
        const q = (dx * dx + dy * dy) / (r * r);
        if (q < 1) {
          const shade = 1 - 0.6 * q;
          for (let k = 0; k < 3; k++) c[k] = col[k] * shade;
        }
      }
      const t = 18 * Math.sin(41 * u + 17 * v) * Math.sin(23 * v - 11 * u);
      for (let k = 0; k < 3; k++) {
        const n = (rnd() - 0.5) * 24;
        // std::round rounds halves away from zero; Math.round rounds them up.
        const val = c[k] + t + n;
        px[o++] = Math.min(255, Math.max(0, val < 0 ? -Math.round(-val) : Math.round(val)));
      }
      px[o++] = 255;
    }
  }
  return px;
}

// The same pixels without alpha, for quantisers that take RGB.
function toRgb(rgba) {
  const rgb = new Uint8Array((rgba.length / 4) * 3);
  for (let i = 0, o = 0; i < rgba.length; i += 4) {
    rgb[o++] = rgba[i];
    rgb[o++] = rgba[i + 1];
    rgb[o++] = rgba[i + 2];
  }
  return rgb;
}

module.exports = { photoLike, toRgb };
