'use strict';
// How gifsmith/animation shares the process with the rest of a server. One measurement per
// command, each printed with the settings it ran at (UV_THREADPOOL_SIZE, concurrency, cores):
//
//   node bench/server.js io        while an encode of 150 frames of 480 x 270 runs: four
//                                  fs.promises.readFile of a small file and one decode of a
//                                  small GIF, their latencies; the event-loop delay left by the
//                                  call itself (the copy of the frames) and during the encode
//   node bench/server.js http      an HTTP server (a child process on 127.0.0.1) making one GIF
//                                  of 60 frames of 320 x 240 per request with encode, frames
//                                  cached; 200 requests (--requests n), 16 in flight; requests/s and the
//                                  server's event-loop delay (p50, p99, max)
//   node bench/server.js inflight  the http command's work without the network, in this process:
//                                  96 encode calls of 60 frames of 320 x 240, 16 in flight;
//                                  encodes/s, each call's own time (the main thread's share:
//                                  checks and the copy of 18 MB) and the event-loop delay
//   node bench/server.js parallel  8 decode at once against 8 decodeSync in a row, and the same
//                                  for encode; run it as `taskset -c 0-3 node ...` for 4 cores
//   node bench/server.js fair      a short encode's latency alone and while a long one runs
//   node bench/server.js single    one encode and one decode alone, median of 7
//   node bench/server.js pool      the other design, measured with jobs that run to completion
//                                  on libuv's pool (crypto.pbkdf2 calibrated to one image's time):
//                                  150 queued at once, or fed 4 at a time from their callbacks;
//                                  four readFile's latency and the time for the 150
//
// With --concurrency n, gifsmith/animation's concurrency(n) is set first (when it exists).
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');
const { fork } = require('node:child_process');
const { monitorEventLoopDelay, performance } = require('node:perf_hooks');

const anim = require('../animation');
const { photo } = require('./fixtures');

const flag = (name) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : undefined;
};
if (flag('--concurrency') !== undefined && anim.concurrency) anim.concurrency(flag('--concurrency'));

function settings() {
  const threads = anim.concurrency ? anim.concurrency() : 'none (libuv pool)';
  return `cores ${os.availableParallelism()}, UV_THREADPOOL_SIZE ${process.env.UV_THREADPOOL_SIZE || 'unset'}, concurrency ${threads}`;
}

// Moving photo-like frames; n distinct ones, cycled to `count`.
function frames(w, h, count, distinct = count) {
  const made = [];
  for (let k = 0; k < distinct; k++) made.push(photo(w, h, k * 0.15, 99 + k));
  return Array.from({ length: count }, (_, k) => ({ data: made[k % distinct], delay: 40 }));
}

const ms = (t) => `${t.toFixed(1)} ms`;
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

function smallGif() {
  return anim.encodeSync(frames(64, 64, 10), { width: 64, height: 64 });
}

async function io() {
  const f = frames(480, 270, 150, 50);
  const small = path.join(os.tmpdir(), `gifsmith-bench-${process.pid}.txt`);
  fs.writeFileSync(small, 'x'.repeat(4096));
  const gif = smallGif();
  await fs.promises.readFile(small);
  await anim.decode(gif);
  const opts = { width: 480, height: 270 };
  // Once alone, warm.
  await anim.encode(f.slice(0, 10), opts);
  for (let run = 0; run < 3; run++) {
    const h = monitorEventLoopDelay({ resolution: 1 });
    h.enable();
    const t0 = performance.now();
    const done = anim.encode(f, opts).then(() => performance.now() - t0);
    const call = performance.now() - t0;
    await new Promise((r) => setTimeout(r, 20));
    const t1 = performance.now();
    const reads = Promise.all([0, 1, 2, 3].map(() => fs.promises.readFile(small))).then(() => performance.now() - t1);
    const t2 = performance.now();
    const decoded = anim.decode(gif).then(() => performance.now() - t2);
    const [readMs, decodeMs, encodeMs] = await Promise.all([reads, decoded, done]);
    h.disable();
    console.log(
      `run ${run}: encode call returned after ${ms(call)}, encode ${ms(encodeMs)}; ` +
        `4 readFile ${ms(readMs)}, decode of a small GIF ${ms(decodeMs)}; ` +
        `event-loop delay p99 ${ms(h.percentile(99) / 1e6)}, max ${ms(h.max / 1e6)}`,
    );
  }
  // The copy alone: the call's own time for 52 MB of frames (150 x 480 x 270 x 4 = 78 MB here).
  const calls = [];
  for (let run = 0; run < 5; run++) {
    const t0 = performance.now();
    const p = anim.encode(f, opts);
    calls.push(performance.now() - t0);
    await p;
  }
  console.log(`encode call (checks and copy of ${((f.length * 480 * 270 * 4) / 1e6).toFixed(0)} MB): median ${ms(median(calls))}`);
  fs.unlinkSync(small);
}

// The server side of `http`, in a child process.
function serve() {
  const f = frames(320, 240, 60, 20);
  const opts = { width: 320, height: 240 };
  const h = monitorEventLoopDelay({ resolution: 1 });
  const server = http.createServer(async (req, res) => {
    if (req.url === '/reset') {
      h.reset();
      h.enable();
      return res.end('ok');
    }
    if (req.url === '/stats') {
      h.disable();
      return res.end(JSON.stringify({ p50: h.percentile(50) / 1e6, p99: h.percentile(99) / 1e6, max: h.max / 1e6 }));
    }
    const gif = await anim.encode(f, opts);
    res.writeHead(200, { 'content-type': 'image/gif' });
    res.end(gif);
  });
  server.listen(0, '127.0.0.1', () => process.send({ port: server.address().port, settings: settings() }));
}

function get(agent, port, url) {
  return new Promise((resolve, reject) => {
    http
      .get({ host: '127.0.0.1', port, path: url, agent }, (res) => {
        const parts = [];
        res.on('data', (d) => parts.push(d));
        res.on('end', () => resolve(Buffer.concat(parts)));
      })
      .on('error', reject);
  });
}

async function httpBench() {
  const args = ['serve'];
  if (flag('--concurrency') !== undefined) args.push('--concurrency', String(flag('--concurrency')));
  const child = fork(__filename, args);
  const { port, settings: s } = await new Promise((r) => child.once('message', r));
  const agent = new http.Agent({ keepAlive: true, maxSockets: 16 });
  for (let i = 0; i < 16; i++) await get(agent, port, '/gif'); // warm
  await get(agent, port, '/reset');
  const total = flag('--requests') || 200;
  let next = 0;
  const t0 = performance.now();
  await Promise.all(
    Array.from({ length: 16 }, async () => {
      while (next++ < total) await get(agent, port, '/gif');
    }),
  );
  const seconds = (performance.now() - t0) / 1000;
  const stats = JSON.parse(await get(agent, port, '/stats'));
  console.log(`server: ${s}`);
  console.log(
    `${total} requests, 16 in flight: ${(total / seconds).toFixed(1)} requests/s; ` +
      `event-loop delay p50 ${ms(stats.p50)}, p99 ${ms(stats.p99)}, max ${ms(stats.max)}`,
  );
  agent.destroy();
  child.kill();
}

async function inflight() {
  const f = frames(320, 240, 60, 20);
  const opts = { width: 320, height: 240 };
  await anim.encode(f, opts);
  const total = flag('--requests') || 96;
  const calls = [];
  let left = total;
  const h = monitorEventLoopDelay({ resolution: 1 });
  h.enable();
  const t0 = performance.now();
  await Promise.all(
    Array.from({ length: 16 }, async () => {
      while (left-- > 0) {
        const t = performance.now();
        const p = anim.encode(f, opts);
        calls.push(performance.now() - t);
        await p;
      }
    }),
  );
  const seconds = (performance.now() - t0) / 1000;
  h.disable();
  calls.sort((a, b) => a - b);
  const at = (q) => calls[Math.min(calls.length - 1, Math.floor(q * calls.length))];
  console.log(settings());
  console.log(
    `${total} encode calls, 16 in flight: ${(total / seconds).toFixed(1)} encodes/s; the call itself median ${ms(at(0.5))}, ` +
      `p90 ${ms(at(0.9))}, max ${ms(calls[calls.length - 1])}; event-loop delay p99 ${ms(h.percentile(99) / 1e6)}, max ${ms(h.max / 1e6)}`,
  );
}

async function timeOf(fn) {
  const t0 = performance.now();
  await fn();
  return performance.now() - t0;
}

// The wall time of fn, with the process's CPU time (every thread, user and system) and its
// page faults over it: on a busy machine the wall times drift with what else runs, the CPU
// time much less.
async function costOf(fn) {
  const r0 = process.resourceUsage();
  const t0 = performance.now();
  await fn();
  const wall = performance.now() - t0;
  const r1 = process.resourceUsage();
  const cpu = (r1.userCPUTime - r0.userCPUTime + r1.systemCPUTime - r0.systemCPUTime) / 1000;
  return { wall, cpu, faults: r1.minorPageFault - r0.minorPageFault };
}

async function parallel() {
  const gifs = [];
  for (let k = 0; k < 8; k++) gifs.push(anim.encodeSync(frames(480, 270, 20, 20).map((x, i) => ({ ...x, data: photo(480, 270, i * 0.2 + k, k) })), { width: 480, height: 270 }));
  const encodeInputs = Array.from({ length: 8 }, (_, k) => frames(320, 240, 30, 10).map((x, i) => ({ ...x, data: photo(320, 240, i * 0.2 + k, k + 7) })));
  const eo = { width: 320, height: 240 };
  anim.decodeSync(gifs[0]);
  await anim.decode(gifs[0]);
  anim.encodeSync(encodeInputs[0], eo);
  await anim.encode(encodeInputs[0], eo);
  const rows = [];
  for (let run = 0; run < 3; run++) {
    const ds = await costOf(() => gifs.forEach((g) => anim.decodeSync(g)));
    const da = await costOf(() => Promise.all(gifs.map((g) => anim.decode(g))));
    const es = await costOf(() => encodeInputs.forEach((f) => anim.encodeSync(f, eo)));
    const ea = await costOf(() => Promise.all(encodeInputs.map((f) => anim.encode(f, eo))));
    rows.push({ ds, da, es, ea });
  }
  const m = (k, f = 'wall') => median(rows.map((r) => r[k][f]));
  const line = (what, s, a) =>
    `8 ${what}Sync in a row ${ms(m(s))}, 8 ${what} at once ${ms(m(a))}: ${(m(s) / m(a)).toFixed(2)}x ` +
    `(CPU ${ms(m(s, 'cpu'))} and ${ms(m(a, 'cpu'))}; page faults ${m(s, 'faults')} and ${m(a, 'faults')})`;
  console.log(settings());
  console.log(line('decode', 'ds', 'da'));
  console.log(line('encode', 'es', 'ea'));
}

async function fair() {
  const long = frames(480, 270, 150, 50);
  const short = frames(160, 120, 5);
  const lo = { width: 480, height: 270 };
  const so = { width: 160, height: 120 };
  await anim.encode(short, so);
  const alone = [];
  for (let i = 0; i < 7; i++) alone.push(await timeOf(() => anim.encode(short, so)));
  const during = [];
  const longs = [];
  for (let run = 0; run < 3; run++) {
    const t0 = performance.now();
    const l = anim.encode(long, lo).then(() => performance.now() - t0);
    await new Promise((r) => setTimeout(r, 30));
    for (let i = 0; i < 3; i++) during.push(await timeOf(() => anim.encode(short, so)));
    longs.push(await l);
  }
  // Arrival order: 12 jobs queued together, long and short mixed.
  const order = [];
  await Promise.all(
    Array.from({ length: 12 }, (_, k) => anim.encode(k % 3 === 0 ? long.slice(0, 40) : short, k % 3 === 0 ? lo : so).then(() => order.push(k))),
  );
  console.log(settings());
  console.log(`short encode (5 x 160 x 120) alone: median ${ms(median(alone))}; while a 150-frame encode runs: median ${ms(median(during))}, max ${ms(Math.max(...during))}; the long one ${ms(median(longs))}`);
  console.log(`12 encodes queued at once (0, 3, 6, 9 long) finished in the order ${order.join(' ')}`);
}

async function single() {
  const f = frames(480, 270, 60, 30);
  const o = { width: 480, height: 270 };
  const gif = anim.encodeSync(f, o);
  await anim.encode(f, o);
  const e = [];
  const d = [];
  for (let i = 0; i < 7; i++) {
    e.push(await timeOf(() => anim.encode(f, o)));
    d.push(await timeOf(() => anim.decode(gif)));
  }
  console.log(settings());
  console.log(`one encode (60 x 480 x 270): median ${ms(median(e))}; one decode of it: median ${ms(median(d))}`);
}

async function pool() {
  const crypto = require('node:crypto');
  const small = path.join(os.tmpdir(), `gifsmith-bench-${process.pid}.txt`);
  fs.writeFileSync(small, 'x'.repeat(4096));
  const job = (iterations) => new Promise((r) => crypto.pbkdf2('p', 's', iterations, 32, 'sha256', r));
  // About 10 ms a job, the time one 480 x 270 image takes.
  let iterations = 20000;
  const t = await timeOf(() => job(iterations));
  iterations = Math.max(1000, Math.round((iterations * 10) / t));
  const reads = async () => {
    const t1 = performance.now();
    await Promise.all([0, 1, 2, 3].map(() => fs.promises.readFile(small)));
    return performance.now() - t1;
  };
  const t0 = performance.now();
  const all = Promise.all(Array.from({ length: 150 }, () => job(iterations)));
  await new Promise((r) => setTimeout(r, 20));
  const queuedRead = await reads();
  await all;
  const queuedTotal = performance.now() - t0;
  let left = 150;
  const t2 = performance.now();
  const feeder = async () => {
    while (left-- > 0) await job(iterations);
  };
  const fed = Promise.all([0, 1, 2, 3].map(feeder));
  await new Promise((r) => setTimeout(r, 20));
  const fedRead = await reads();
  await fed;
  const fedTotal = performance.now() - t2;
  console.log(settings());
  console.log(`150 pool jobs of ~10 ms queued at once: 4 readFile ${ms(queuedRead)}, the 150 in ${ms(queuedTotal)}`);
  console.log(`150 pool jobs fed 4 at a time: 4 readFile ${ms(fedRead)}, the 150 in ${ms(fedTotal)} (at most the pool's 4 threads)`);
  fs.unlinkSync(small);
}

const commands = { io, http: httpBench, serve, inflight, parallel, fair, single, pool };
const command = commands[process.argv[2]];
if (!command) {
  console.error(`usage: node bench/server.js ${Object.keys(commands).filter((c) => c !== 'serve').join('|')} [--concurrency n]`);
  process.exit(2);
}
Promise.resolve(command()).catch((e) => {
  console.error(e);
  process.exit(1);
});
