'use strict';
// The suite's hand-made animations, shared by the reading tests and the browser check
// (test/browser): the compositing table, each case a file and its screens frame by frame, and
// a rich animation with every disposal.
const { gif } = require('./gif-builder');

// Stream order of an interlaced image's rows, from rows given in display order.
function interlace(rows) {
  const out = [];
  for (const [start, step] of [[0, 8], [4, 8], [2, 4], [1, 2]]) {
    for (let r = start; r < rows.length; r += step) out.push(rows[r]);
  }
  return out.flat();
}

// Each case: [name, screen width, height, images, the screens frame by frame, header options].
// Image options go to GifBuilder.image, the second element to its graphic control extension.
// A screen is text, one character a pixel: '.' fully transparent, a digit k the colour of
// entry k of tableOf() (every test table is one; entry 0 is opaque black), '?' anything else.
// The screens are those headless Chromium shows (test/browser checks them all).
const compositing = [
  ['transparent pixels leave the frames before them', 3, 1, [
    [{ width: 3, indices: [1, 1, 1] }],
    [{ width: 3, indices: [0, 2, 0] }, { transparent: 0 }],
  ], ['111', '121']],
  ['disposal 2 clears its rectangle to transparent after the frame', 3, 1, [
    [{ width: 3, indices: [1, 1, 1] }],
    [{ left: 1, indices: [2] }, { disposal: 2 }],
    [{ indices: [3] }],
  ], ['111', '121', '3.1']],
  ['disposal 3 restores what was under the image', 3, 1, [
    [{ width: 3, indices: [1, 1, 1] }],
    [{ left: 1, indices: [2] }, { disposal: 3 }],
    [{ left: 2, indices: [3] }],
  ], ['111', '121', '113']],
  ['disposal 3 on the first image restores the empty screen', 3, 1, [
    [{ width: 3, indices: [1, 1, 1] }, { disposal: 3 }],
    [{ indices: [2] }],
  ], ['111', '2..']],
  ['disposal 3 twice in a row restores to the frame before both', 2, 1, [
    [{ width: 2, indices: [1, 1] }],
    [{ indices: [2] }, { disposal: 3 }],
    [{ left: 1, indices: [3] }, { disposal: 3 }],
    [{ width: 2, indices: [0, 0] }, { transparent: 0 }],
  ], ['11', '21', '13', '11']],
  ['disposal 4 restores what was under the image, as 3 does', 3, 1, [
    [{ width: 3, indices: [1, 1, 1] }],
    [{ left: 1, indices: [2] }, { disposal: 4 }],
    [{ left: 2, indices: [3] }],
  ], ['111', '121', '113']],
  ['disposal 4 with a transparent index restores the screen from before the image', 3, 1, [
    [{ width: 3, indices: [1, 2, 1] }],
    [{ width: 3, indices: [3, 0, 0] }, { disposal: 4, transparent: 0 }],
    [{ width: 2, indices: [0, 3] }, { disposal: 3, transparent: 0 }],
    [{ width: 3, indices: [0, 0, 0] }, { transparent: 0 }],
  ], ['121', '321', '131', '121']],
  ['disposal 2 at the edge of the screen clears only what is on it', 3, 1, [
    [{ left: 2, width: 3, indices: [1, 2, 3] }, { disposal: 2 }],
    [{ width: 3, indices: [2, 0, 0] }, { transparent: 0 }],
  ], ['..1', '2..']],
  ['disposal 3 past the edge restores only what is on the screen', 2, 2, [
    [{ width: 2, height: 2, indices: [1, 1, 1, 1] }],
    [{ left: 1, top: 1, width: 3, height: 3, indices: [2, 2, 2, 2, 2, 2, 2, 2, 2] }, { disposal: 3 }],
    [{ indices: [0] }, { transparent: 0 }],
  ], ['1111', '1112', '1111']],
  ['images past the screen are cut off, images outside it draw nothing', 2, 2, [
    [{ left: 1, top: 1, width: 2, height: 2, indices: [1, 2, 3, 1] }],
    [{ left: 5, top: 0, width: 2, height: 1, indices: [2, 2] }, { disposal: 2 }],
    [{ left: 0, top: 7, indices: [3] }],
  ], ['...1', '...1', '...1']],
  ['disposal fields 0, 1, 5 and 7 keep the frame', 3, 1, [
    [{ indices: [1] }, { disposal: 0 }],
    [{ left: 1, indices: [2] }, { disposal: 5 }],
    [{ left: 2, indices: [3] }, { disposal: 7 }],
    [{ indices: [0] }, { disposal: 1, transparent: 0 }],
  ], ['1..', '12.', '123', '123']],
  // Indices 9 and 6 past the 4-entry table: opaque black ('0'), neither entry 9 & 3 nor the
  // last one.
  ['indices past a 4-entry table draw opaque black', 4, 1, [
    [{ width: 4, indices: [1, 1, 1, 1] }],
    [{ width: 4, indices: [9, 2, 6, 3], minCodeSize: 4 }],
  ], ['1111', '0203']],
  ['indices past a 4-entry table draw opaque black beside a transparent index', 4, 1, [
    [{ width: 4, indices: [1, 1, 1, 1] }],
    [{ width: 4, indices: [9, 2, 6, 3], minCodeSize: 4 }, { transparent: 2 }],
  ], ['1111', '0103']],
  ['a transparent index past the table draws nothing, the other indices past it black', 4, 1, [
    [{ width: 4, indices: [1, 1, 1, 1] }],
    [{ width: 4, indices: [9, 2, 6, 3], minCodeSize: 4 }, { transparent: 9 }],
  ], ['1111', '1203']],
  ['indices past a 2-entry table on the first frame draw opaque black on the empty screen', 3, 1, [
    [{ width: 3, indices: [3, 1, 2], minCodeSize: 2 }],
  ], ['010'], { gct: 0 }],
  ['interlaced images are drawn in display order', 1, 10, [
    [{ height: 10, interlaced: true, indices: interlace([0, 1, 2, 3, 0, 1, 2, 3, 0, 1].map((v) => [v])) }],
  ], ['0123012301']],
];

// A case's file.
function compositingFile([, w, h, images, , header = {}]) {
  const b = gif().header(w, h, header);
  for (const [image, g] of images) {
    if (g) b.gce(g);
    b.image(image);
  }
  return b.trailer().buffer();
}

// Frames at offsets, local tables, an interlaced image, transparency and every disposal.
function richAnimation() {
  return gif().header(6, 5, { gct: 2 }).netscape(0).comment('rich')
    .gce({ delay: 5, disposal: 1 }).image({ width: 6, height: 5, minCodeSize: 3, indices: Array.from({ length: 30 }, (_, i) => i % 8) })
    .gce({ delay: 6, disposal: 2, transparent: 0 }).image({ left: 1, top: 1, width: 3, height: 3, local: 1, indices: [0, 1, 2, 3, 0, 1, 2, 3, 0] })
    .gce({ delay: 7, disposal: 3 }).image({ left: 2, top: 0, width: 4, height: 5, interlaced: true, minCodeSize: 3, indices: Array.from({ length: 20 }, (_, i) => (i * 3) % 8) })
    .gce({ delay: 8, disposal: 0, transparent: 2 }).image({ left: 4, top: 3, width: 4, height: 4, indices: Array.from({ length: 16 }, (_, i) => i % 4) })
    .trailer().buffer();
}

// Local tables with no global one: a 2-entry table, then an 8-entry one at an offset.
function localTablesOnly() {
  return gif().header(2, 1, { gct: -1 })
    .gce({ delay: 7, disposal: 2 }).image({ width: 2, local: 1, indices: [1, 2] })
    .gce({ delay: 0, disposal: 3 }).image({ left: 1, local: 2, minCodeSize: 3, indices: [5] })
    .trailer().buffer();
}

module.exports = { compositing, compositingFile, richAnimation, localTablesOnly };
