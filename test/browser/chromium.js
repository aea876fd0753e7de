'use strict';
// Headless Chromium as a GIF reader: a page served on 127.0.0.1 takes each file's frames with
// WebCodecs' ImageDecoder and draws them on a canvas without smoothing. Nothing is fetched
// from outside the machine; puppeteer-core drives the browser found on it and never downloads
// one.
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

// The browser: the one $CHROMIUM names when set, else `chromium` on the PATH (Debian's
// package); null when there is none.
function findChromium() {
  if (process.env.CHROMIUM) return fs.existsSync(process.env.CHROMIUM) ? process.env.CHROMIUM : null;
  const dirs = (process.env.PATH || '').split(path.delimiter).filter(Boolean);
  for (const name of ['chromium', 'chromium-browser']) {
    for (const dir of [...dirs, '/usr/bin']) {
      const p = path.join(dir, name);
      try {
        fs.accessSync(p, fs.constants.X_OK);
        return p;
      } catch {}
    }
  }
  return null;
}

// In the page: every frame of the GIF at `url` as the browser composites it, RGBA in base64.
// The canvas is the frame's own size (Chromium grows it for images past the logical screen).
const PAGE = `<!doctype html><meta charset="utf-8"><title>gif frames</title><script>
async function framesOf(url) {
  const bytes = await (await fetch(url)).arrayBuffer();
  let decoder;
  try {
    decoder = new ImageDecoder({ data: bytes, type: 'image/gif' });
    await decoder.tracks.ready;
    await decoder.completed;
  } catch (e) {
    return { frames: [], frameCount: 0, error: String(e) };
  }
  const track = decoder.tracks.selectedTrack;
  const out = { frames: [], frameCount: track ? track.frameCount : 0 };
  for (let i = 0; i < out.frameCount; i++) {
    let image;
    try {
      image = (await decoder.decode({ frameIndex: i, completeFramesOnly: true })).image;
    } catch (e) {
      out.error = 'frame ' + i + ': ' + e;
      break;
    }
    const canvas = new OffscreenCanvas(image.displayWidth, image.displayHeight);
    const ctx = canvas.getContext('2d');
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(image, 0, 0);
    const data = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
    let s = '';
    for (let k = 0; k < data.length; k += 0x8000) s += String.fromCharCode.apply(null, data.subarray(k, k + 0x8000));
    out.frames.push({ width: canvas.width, height: canvas.height, duration: image.duration, rgba: btoa(s) });
    image.close();
  }
  decoder.close();
  return out;
}
</script>`;

// Starts the server and the browser. Returns { framesOf(buffer), version, close() }.
async function openChromium(executablePath) {
  const puppeteer = require('puppeteer-core');
  const files = new Map();
  let next = 0;
  const server = http.createServer((req, res) => {
    if (req.url === '/') {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end(PAGE);
      return;
    }
    const body = files.get(req.url);
    if (!body) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'content-type': 'image/gif', 'content-length': body.length });
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'gifsmith-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`,
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  let browser;
  try {
    // The browser is not what is under test: it runs without the sanitizer runtime that the
    // suite's ASan run preloads into Node.
    const env = { ...process.env };
    for (const name of ['LD_PRELOAD', 'ASAN_OPTIONS', 'UBSAN_OPTIONS']) delete env[name];
    browser = await puppeteer.launch({
      executablePath, headless: true, args, env, timeout: 120_000, ignoreDefaultArgs: ['--headless=new'],
    });
  } catch (e) {
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
    throw e;
  }
  const page = await browser.newPage();
  await page.goto(`${origin}/`);
  return {
    version: await browser.version(),
    async framesOf(buffer) {
      const url = `/gif/${next++}.gif`;
      files.set(url, Buffer.from(buffer));
      try {
        const got = await page.evaluate((u) => framesOf(u), url);
        if (got.frames) {
          for (const f of got.frames) f.rgba = Buffer.from(f.rgba, 'base64');
        }
        return got;
      } finally {
        files.delete(url);
      }
    },
    async close() {
      await browser.close();
      server.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

module.exports = { findChromium, openChromium };
