'use strict';
// NeuQuant against the NeuQuant inside gifencoder (JavaScript, three channels, 256
// colours), in one run on the same deterministic photo-like image:
//   1. training time and the PSNR of the image mapped through each colour map, 512 x 512,
//      sample factors 1, 10 and 30;
//   2. nearest-entry lookups on a 1920 x 1080 image, one JavaScript call per pixel on both
//      sides (the addon's batch mapping, used by frame conversion, is measured by
//      bench/native/neuquant_bench.cc).
// Run: node bench/neuquant.js [rounds]   (peers: npm --prefix bench install --ignore-scripts)
const { NeuQuant } = require('..');
const PeerNeuQuant = require('gifencoder/lib/TypedNeuQuant.js');
const { photoLike, toRgb } = require('./photo');

const rounds = Number(process.argv[2] || 5);

function ms(fn) {
  const t0 = process.hrtime.bigint();
  const out = fn();
  return [Number(process.hrtime.bigint() - t0) / 1e6, out];
}

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

function psnr(rgba, mappedRgb) {
  let se = 0;
  for (let i = 0, o = 0; i < rgba.length; i += 4, o += 3) {
    for (let k = 0; k < 3; k++) {
      const d = rgba[i + k] - mappedRgb[o + k];
      se += d * d;
    }
  }
  return 10 * Math.log10((255 * 255) / (se / ((rgba.length / 4) * 3)));
}

// Each pixel through indexOf and the RGB colour map.
function mapOurs(q, rgba) {
  const map = q.colorMapRgb();
  const out = new Uint8Array((rgba.length / 4) * 3);
  const pixel = new Uint8Array(4);
  for (let i = 0, o = 0; i < rgba.length; i += 4, o += 3) {
    pixel[0] = rgba[i];
    pixel[1] = rgba[i + 1];
    pixel[2] = rgba[i + 2];
    pixel[3] = rgba[i + 3];
    const e = q.indexOf(pixel) * 3;
    out[o] = map[e];
    out[o + 1] = map[e + 1];
    out[o + 2] = map[e + 2];
  }
  return out;
}

function mapPeer(q, rgb) {
  const map = q.getColormap();
  const out = new Uint8Array(rgb.length);
  for (let i = 0; i < rgb.length; i += 3) {
    const e = q.lookupRGB(rgb[i], rgb[i + 1], rgb[i + 2]) * 3;
    out[i] = map[e];
    out[i + 1] = map[e + 1];
    out[i + 2] = map[e + 2];
  }
  return out;
}

const trainOurs = (rgba, factor) => new NeuQuant(factor, 256, rgba);
const trainPeer = (rgb, factor) => {
  const q = new PeerNeuQuant(rgb, factor);
  q.buildColormap();
  return q;
};

console.log(`NeuQuant, 256 colours, 512 x 512 photo-like image; best (median) of ${rounds} ` +
  'interleaved rounds after one warm-up');
const rgba = photoLike(512, 512);
const rgb = toRgb(rgba);
let worstRatio = Infinity;
let worstPsnrGap = Infinity;
for (const factor of [1, 10, 30]) {
  trainOurs(rgba, factor);
  trainPeer(rgb, factor);
  const ours = [];
  const peer = [];
  let q;
  let p;
  for (let r = 0; r < rounds; r++) {
    let t;
    [t, q] = ms(() => trainOurs(rgba, factor));
    ours.push(t);
    [t, p] = ms(() => trainPeer(rgb, factor));
    peer.push(t);
  }
  const best = Math.min(...peer) / Math.min(...ours);
  const mid = median(peer) / median(ours);
  const ourPsnr = psnr(rgba, mapOurs(q, rgba));
  const peerPsnr = psnr(rgba, mapPeer(p, rgb));
  worstRatio = Math.min(worstRatio, best);
  worstPsnrGap = Math.min(worstPsnrGap, ourPsnr - peerPsnr);
  console.log(`  sample factor ${String(factor).padStart(2)}: training ` +
    `gifsmith ${Math.min(...ours).toFixed(2)} (${median(ours).toFixed(2)}) ms, ` +
    `gifencoder ${Math.min(...peer).toFixed(2)} (${median(peer).toFixed(2)}) ms, ` +
    `${best.toFixed(1)}x (${mid.toFixed(1)}x) faster; ` +
    `PSNR gifsmith ${ourPsnr.toFixed(2)} dB, gifencoder ${peerPsnr.toFixed(2)} dB ` +
    `(${ourPsnr - peerPsnr >= 0 ? '+' : ''}${(ourPsnr - peerPsnr).toFixed(2)})`);
}
console.log(`  slowest training ratio ${worstRatio.toFixed(1)}x (target >= 8x); ` +
  `smallest PSNR margin ${worstPsnrGap.toFixed(2)} dB (target >= -0.2 dB)`);

console.log('Nearest entry, one call per pixel, 1920 x 1080 (trained at sample factor 10)');
const big = photoLike(1920, 1080);
const bigRgb = toRgb(big);
const q = trainOurs(big, 10);
const p = trainPeer(bigRgb, 10);
const mpx = (1920 * 1080) / 1e6;
mapOurs(q, big);
mapPeer(p, bigRgb);
const ours = [];
const peer = [];
for (let r = 0; r < rounds; r++) {
  ours.push(ms(() => mapOurs(q, big))[0]);
  peer.push(ms(() => mapPeer(p, bigRgb))[0]);
}
const oursRate = mpx / (Math.min(...ours) / 1000);
const peerRate = mpx / (Math.min(...peer) / 1000);
console.log(`  gifsmith indexOf ${oursRate.toFixed(1)} Mpx/s, gifencoder lookupRGB ` +
  `${peerRate.toFixed(1)} Mpx/s: ${(oursRate / peerRate).toFixed(2)}x`);
