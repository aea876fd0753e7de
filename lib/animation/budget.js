'use strict';
// Byte budgets: the file that fits options.maxBytes with the least loss. The settings a user
// would otherwise try by hand form one ladder, weakest first: the inter-frame tolerance and
// lossy compression together (what costs least to the eye), then fewer colours, then (only
// with allowResize) a smaller screen. Sizes fall (nearly) monotonically along it, so the
// search measures a few rungs and closes in on the first one that fits. The search is one
// generator for both forms, so that they make the same tries and return the same bytes:
// encodeSync drives it in the calling thread, encode off it; both make a round's tries in
// parallel.
const check = require('./options');

// Inter-frame tolerance and lossy level, weakest first.
const BLEND = [[0, 0], [2, 10], [4, 25], [8, 45], [12, 65], [16, 80], [24, 100], [32, 100]];
const COLORS = [256, 128, 64, 32, 16, 8];
const SCALES = [1, 0.75, 0.5, 0.35, 0.25];
// Tries made at once: in the first round (the caller's settings, the strongest and rungs
// between), and in each later one. Made in parallel, a round costs about one try; with 13
// rungs the first round leaves at most 3 between two measured rungs, so that a second round
// ends the search.
const FIRST_ROUND = 4;
const ROUND = 3;
// The colour ladder's first round (its own settings, 32 and 8 colours of 256), which leaves
// at most two rungs to measure.
const COLOUR_FIRST_ROUND = 3;

// The ladder for these options: every rung at least as strong as what the caller asked for.
function ladder(o) {
  const ife = o.interframeError ?? 0;
  const lossy = o.lossy ?? 0;
  const colors = o.colors ?? 256;
  const blend = BLEND.filter(([i, l]) => i >= ife && l >= lossy);
  if (!blend.length || blend[0][0] !== ife || blend[0][1] !== lossy) blend.unshift([ife, lossy]);
  const rungs = blend.map(([i, l]) => ({ interframeError: Math.max(i, ife), lossy: Math.max(l, lossy), colors, scale: 1 }));
  const strongest = rungs[rungs.length - 1];
  for (const c of COLORS) if (c < colors) rungs.push({ ...strongest, colors: c });
  if (o.allowResize) {
    const last = rungs[rungs.length - 1];
    for (const s of SCALES.slice(1)) rungs.push({ ...last, scale: s });
  }
  return rungs;
}

// Bisection over rungs lo (known not to fit) .. hi (known to fit): yields lists of tries and
// receives their sizes; returns the first rung that fits.
function* bisect(lo, hi, size, budget, width) {
  for (let turn = 0; hi - lo > 1; turn++) {
    // Guess where the budget falls by the sizes at both ends (sizes fall roughly
    // geometrically along the ladder), every other round; halve the interval in between, so
    // that a ladder whose sizes do not fall evenly still takes about log2(rungs) rounds.
    const a = Math.log(size.get(lo));
    const b = Math.log(size.get(hi));
    const t = turn % 2 === 0 && a > b ? (a - Math.log(budget)) / (a - b) : 0.5;
    const guess = Math.min(hi - 1, Math.max(lo + 1, Math.round(lo + t * (hi - lo))));
    const picks = new Set([guess]);
    for (let d = 1; picks.size < width && (guess - d > lo || guess + d < hi); d++) {
      if (guess + d < hi) picks.add(guess + d);
      if (picks.size < width && guess - d > lo) picks.add(guess - d);
    }
    const round = [...picks].sort((x, y) => x - y);
    const sizes = yield round.map((rung) => ({ rung }));
    round.forEach((i, k) => size.set(i, sizes[k]));
    for (const i of round) {
      if (size.get(i) <= budget) hi = Math.min(hi, i);
      else if (i < hi) lo = Math.max(lo, i);
    }
  }
  return hi;
}

// The search over `count` rungs: yields lists of tries ({ rung }) and receives their sizes in
// bytes; returns the first rung found to fit, or -1 once the strongest is known not to. The
// first round measures the caller's own settings, the strongest and `first` - 2 rungs evenly
// between, all at once; each later round `width` rungs at once inside the interval left.
function* search(count, maxBytes, first, width) {
  const size = new Map();
  const picks = [...new Set(Array.from({ length: Math.min(first, count) }, (_, k) =>
    Math.round((k * (count - 1)) / Math.max(1, Math.min(first, count) - 1))))];
  const sizes = yield picks.map((rung) => ({ rung }));
  picks.forEach((r, k) => size.set(r, sizes[k]));
  if (size.get(0) <= maxBytes) return 0;
  if (size.get(count - 1) > maxBytes) return -1;
  const hi = picks.find((r) => size.get(r) <= maxBytes);
  const lo = Math.max(...picks.filter((r) => r < hi));
  return yield* bisect(lo, hi, size, maxBytes, width);
}

// The budget options, checked: undefined when options.maxBytes is absent.
function readBudget(o) {
  if (o.maxBytes === undefined) {
    if (o.allowResize !== undefined) check.boolean(o.allowResize, 'options.allowResize');
    return undefined;
  }
  const maxBytes = check.integer(o.maxBytes, 'options.maxBytes', 1, Number.MAX_SAFE_INTEGER);
  const allowResize = check.boolean(o.allowResize, 'options.allowResize', false);
  if (o.onSettings !== undefined && typeof o.onSettings !== 'function') {
    throw check.invalid(TypeError, `options.onSettings must be a function; got ${check.describe(o.onSettings)}`);
  }
  return { maxBytes, allowResize, onSettings: o.onSettings };
}

// What one rung asks of the writer: the caller's options with its settings; resized frames
// when the rung scales the screen.
function rungOptions(o, rung) {
  const { maxBytes, allowResize, onSettings, ...rest } = o;
  return { ...rest, interframeError: rung.interframeError, lossy: rung.lossy, colors: rung.colors };
}

function tooBig(maxBytes, smallest, rung) {
  const how = `interframeError ${rung.interframeError}, lossy ${rung.lossy}, colors ${rung.colors}` +
    (rung.scale !== 1 ? `, scale ${rung.scale}` : '');
  return Object.assign(
    new Error(`options.maxBytes is ${maxBytes} bytes; the smallest file made is ${smallest} bytes (${how})` +
      (rung.scale === 1 ? '; allowResize: true may make it smaller' : '')),
    { code: 'BudgetExceeded', maxBytes, bytes: smallest },
  );
}

function report(budget, rung, bytes, tries) {
  if (budget.onSettings) {
    budget.onSettings({ interframeError: rung.interframeError, lossy: rung.lossy, colors: rung.colors, scale: rung.scale, bytes, tries });
  }
}

// The colour ladder: the caller's own settings, then fewer colours alone. Small artwork, whose
// few colours a stronger tolerance or lossy level smears, often looks better cut to fewer
// colours than blended (a 9-frame theme animation at half its size: 45 dB against 33).
function colourLadder(o) {
  const colors = o.colors ?? 256;
  const own = { interframeError: o.interframeError ?? 0, lossy: o.lossy ?? 0, colors, scale: 1 };
  return [own, ...COLORS.filter((c) => c < colors).map((c) => ({ ...own, colors: c }))];
}

const key = (r) => `${r.interframeError}/${r.lossy}/${r.colors}/${r.scale}`;

// Searches over several ladders in step: yields one list of rungs a round (those of every
// ladder still searching) and receives their sizes; returns each ladder's first rung found to
// fit (or -1).
function* inStep(ladders, maxBytes) {
  const its = ladders.map((rungs, i) => search(rungs.length, maxBytes, i === 0 ? FIRST_ROUND : COLOUR_FIRST_ROUND, ROUND));
  const steps = its.map((it) => it.next());
  for (;;) {
    const live = steps.map((st, i) => i).filter((i) => !steps[i].done);
    if (live.length === 0) return steps.map((st) => st.value);
    const lists = live.map((i) => steps[i].value.map((t) => ladders[i][t.rung]));
    const sizes = yield lists.flat();
    let at = 0;
    live.forEach((i, k) => {
      steps[i] = its[i].next(sizes.slice(at, at + lists[k].length));
      at += lists[k].length;
    });
  }
}

// One search's state: the ladders, the files made (by settings) and how many.
function start(frames, o, budget) {
  const ladders = [ladder({ ...o, allowResize: budget.allowResize }), colourLadder(o)];
  const it = budget.maxBytes >= largestFile(frames.length, o.width * o.height)
    ? ownFirst(ladders, budget.maxBytes)
    : inStep(ladders, budget.maxBytes);
  return { frames, o, budget, ladders, made: new Map(), tries: 0, it };
}

// The most bytes any GIF of `count` frames of `pixels` pixels takes: per image a 12-bit code a
// pixel (and the clear codes of a table filled every 4093), sub-block lengths, a local table
// and its blocks; the header, a global table, the loop block and the trailer.
function largestFile(count, pixels) {
  const codes = pixels + 2 + Math.ceil(pixels / 4093);
  const image = Math.ceil(((codes * 12) / 8) * (256 / 255)) + 800;
  return 801 + count * image;
}

// A budget no file of these frames can exceed (a site's cap, say): the caller's own settings
// alone, which fit; the whole search should they not.
function* ownFirst(ladders, maxBytes) {
  const [size] = yield [ladders[0][0]];
  if (size <= maxBytes) return ladders.map(() => 0);
  return yield* inStep(ladders, maxBytes);
}
// A round's rungs not made yet, each once.
function fresh(s, rungs) {
  const seen = new Set();
  return rungs.filter((r) => {
    const k = key(r);
    if (s.made.has(k) || seen.has(k)) return false;
    seen.add(k);
    return true;
  });
}
const tryArgs = (s, r) => [rungOptions(s.o, r), r.scale];
function keep(s, r, out) {
  s.tries++;
  s.made.set(key(r), { r, out });
}
const sizesOf = (s, rungs) => rungs.map((r) => s.made.get(key(r)).out.length);

// frames: the caller's, [{ data, delay }] checked. encodeRound([[options, scale], ...]) -> the
// Buffers of a round's tries, made together; decode(file) -> what decodeSync gives.
function runSync(frames, o, budget, encodeRound, decode) {
  const s = start(frames, o, budget);
  let step = s.it.next();
  while (!step.done) {
    const todo = fresh(s, step.value);
    if (todo.length) encodeRound(todo.map((r) => tryArgs(s, r))).forEach((out, i) => keep(s, todo[i], out));
    step = s.it.next(sizesOf(s, step.value));
  }
  const picks = candidates(s, step.value);
  return finish(s, picks, picks.length > 1 ? picks.map((r) => decode(s.made.get(key(r)).out)) : null);
}

// encodeOne(options, scale) -> Promise<Buffer>, a round's tries at once; decode(file) ->
// Promise of its frames.
async function runAsync(frames, o, budget, encodeOne, decode) {
  const s = start(frames, o, budget);
  let step = s.it.next();
  while (!step.done) {
    const todo = fresh(s, step.value);
    const files = await Promise.all(todo.map((r) => encodeOne(...tryArgs(s, r))));
    files.forEach((out, i) => keep(s, todo[i], out));
    step = s.it.next(sizesOf(s, step.value));
  }
  const picks = candidates(s, step.value);
  return finish(s, picks, picks.length > 1 ? await Promise.all(picks.map((r) => decode(s.made.get(key(r)).out))) : null);
}

// The files that fit, one a ladder, the blend ladder's first; none when neither fits.
function candidates(s, found) {
  const picks = [];
  found.forEach((index, i) => {
    if (index < 0) return;
    const r = s.ladders[i][index];
    if (!picks.some((p) => key(p) === key(r))) picks.push(r);
  });
  return picks;
}

// The squared error of a file's frames as shown against the source frames, summed over RGB
// (transparent pixels count as black), over the time each source frame is on screen.
function squaredError(frames, shown) {
  let err = 0;
  let d = 0;
  let end = shown[0].delay;
  let t = 0;
  for (const f of frames) {
    while (t >= end && d + 1 < shown.length) end += shown[++d].delay;
    const x = f.data;
    const y = shown[d].data;
    for (let i = 0; i < x.length; i += 4) {
      const ox = x[i + 3] >= 128;
      const oy = y[i + 3] >= 128;
      for (let c = 0; c < 3; c++) {
        const e = (ox ? x[i + c] : 0) - (oy ? y[i + c] : 0);
        err += e * e;
      }
    }
    t += f.delay;
  }
  return err;
}

// shown: per pick, its decoded frames (null for one pick). Of a file made smaller on screen
// and one that is not, the one that is not; else the smaller error, the blend ladder's on a tie.
function finish(s, picks, shown) {
  if (picks.length === 0) {
    // The smallest file made, whichever ladder made it.
    const smallest = [...s.made.values()].reduce((a, b) => (b.out.length < a.out.length ? b : a));
    throw tooBig(s.budget.maxBytes, smallest.out.length, smallest.r);
  }
  let best = 0;
  if (shown) {
    const full = picks.map((r) => r.scale === 1);
    const errors = picks.map((r, i) => (r.scale === 1 ? squaredError(s.frames, shown[i].frames) : Infinity));
    if (full.some((x) => x)) best = errors.indexOf(Math.min(...errors));
  }
  const r = picks[best];
  const { out } = s.made.get(key(r));
  report(s.budget, r, out.length, s.tries);
  return out;
}

module.exports = { readBudget, runSync, runAsync, ladder };
