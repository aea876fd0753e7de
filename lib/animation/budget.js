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
const COLORS = [256, 128, 64, 32, 16];
const SCALES = [1, 0.75, 0.5, 0.35, 0.25];
// Tries made at once: in the first round (the caller's settings, the strongest and rungs
// between), and in each later one. Made in parallel, a round costs about one try; with 12
// rungs the first round leaves at most 3 between two measured rungs, so that a second round
// ends the search.
const FIRST_ROUND = 4;
const ROUND = 3;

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

// One search's state: the ladder, the files made (by rung) and how many.
function start(o, budget) {
  const rungs = ladder({ ...o, allowResize: budget.allowResize });
  return { o, budget, rungs, made: new Map(), tries: 0, it: search(rungs.length, budget.maxBytes, FIRST_ROUND, ROUND) };
}
const tryArgs = (s, t) => [rungOptions(s.o, s.rungs[t.rung]), s.rungs[t.rung].scale];
function keep(s, t, out) {
  s.tries++;
  s.made.set(t.rung, out);
  return out.length;
}

// encodeRound([[options, scale], ...]) -> the Buffers of a round's tries, made together.
function runSync(o, budget, encodeRound) {
  const s = start(o, budget);
  let step = s.it.next();
  while (!step.done) {
    const files = encodeRound(step.value.map((t) => tryArgs(s, t)));
    step = s.it.next(step.value.map((t, i) => keep(s, t, files[i])));
  }
  return finish(s, step.value);
}

// encodeOne(options, scale) -> Promise<Buffer>; a round's tries run at once.

async function runAsync(o, budget, encodeOne) {
  const s = start(o, budget);
  let step = s.it.next();
  while (!step.done) {
    const sizes = await Promise.all(step.value.map((t) => Promise.resolve(encodeOne(...tryArgs(s, t))).then((out) => keep(s, t, out))));
    step = s.it.next(sizes);
  }
  return finish(s, step.value);
}

function finish(s, index) {
  if (index < 0) {
    const last = s.rungs.length - 1;
    throw tooBig(s.budget.maxBytes, s.made.get(last).length, s.rungs[last]);
  }
  const out = s.made.get(index);
  report(s.budget, s.rungs[index], out.length, s.tries);
  return out;
}

module.exports = { readBudget, runSync, runAsync, ladder };
