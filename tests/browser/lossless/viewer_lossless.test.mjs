// The viewer page against the real server and capture loop: text goes out
// lossless, a photo-like area as JPEG that the server sends again lossless
// once it stood still, scrolled text as a copy the page makes itself, and
// the canvas ends equal to the monitor's picture, pixel for pixel, after the
// first picture, after a change and after a scroll.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, tabletContext, waitFor } from '../rig.mjs';
import { start } from '../e2e/children.mjs';

const { VANTREL_LOSSLESS_HOST } = process.env;
let browser;
let dir;
before(async () => {
  assert.ok(VANTREL_LOSSLESS_HOST, 'VANTREL_LOSSLESS_HOST names the host program (CTest sets it)');
  browser = await launchBrowser();
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-lossless-'));
});
after(async () => {
  await browser?.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

// The canvas's pixels against the picture's, as the count of differing pixels
// and the first one, or null when the sizes differ.
async function difference(page, file, width, height) {
  const want = fs.readFileSync(file);
  // The canvas's bytes travel as base64: a plain array of them is slow to pass.
  const got = Buffer.from(await page.evaluate(() => {
    const c = document.getElementById('screen');
    if (!c.width) return '';
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
    return btoa(text);
  }), 'base64');
  if (got.length !== want.length || want.length !== width * height * 4) return null;
  let count = 0, first = null;
  for (let i = 0; i < want.length; i += 4) {
    if (got[i] !== want[i] || got[i + 1] !== want[i + 1] || got[i + 2] !== want[i + 2]) {
      if (!first) first = { x: (i / 4) % width, y: Math.floor(i / 4 / width), got: [...got.subarray(i, i + 3)], want: [...want.subarray(i, i + 3)] };
      ++count;
    }
  }
  return { count, first };
}

async function waitExact(page, file, width, height, what) {
  let last;
  try {
    await waitFor(async () => {
      last = await difference(page, file, width, height);
      return last && last.count === 0;
    }, what, 20000);
  } catch (e) {
    throw new Error(`${e.message}; last difference: ${JSON.stringify(last)}`);
  }
}

test('the canvas ends pixel-exact, after the first picture, a change and a scroll', async () => {
  const file = path.join(dir, 'picture.rgba');
  const host = start(VANTREL_LOSSLESS_HOST, [file], process.env);
  const ctx = await tabletContext(browser, { viewport: { width: 800, height: 640 } });
  try {
    const ready = await waitFor(() => host.lines.find((l) => l.startsWith('ready ')), 'the host');
    const [, port, token] = ready.split(' ');
    const page = await ctx.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    const binaries = [];
    const texts = [];
    page.on('websocket', (ws) => ws.on('framereceived', (f) => {
      if (typeof f.payload === 'string') texts.push(f.payload);
      else binaries.push(f.payload.subarray(0, 4).toString('latin1'));
    }));
    await page.goto(`http://127.0.0.1:${port}/?t=${token}`);
    await host.waitLine('picture 800 640');
    await waitExact(page, file, 800, 640, 'the first picture, exact');
    assert.ok(binaries.some((b) => b.endsWith('PNG')), 'lossless pictures were sent');
    assert.ok(binaries.some((b) => b.startsWith('\xff\xd8')), 'the photo went out as JPEG first');

    const before = binaries.length;
    host.stdin.write('change\n');
    await waitFor(() => host.lines.filter((l) => l === 'picture 800 640').length === 2, 'the changed picture');
    await waitExact(page, file, 800, 640, 'the changed picture, exact');
    assert.ok(binaries.length > before, 'the change was sent');

    const textsBefore = texts.length;
    host.stdin.write('scroll\n');
    await waitFor(() => host.lines.filter((l) => l === 'picture 800 640').length === 3, 'the scrolled picture');
    await waitExact(page, file, 800, 640, 'the scrolled picture, exact');
    const copies = texts.slice(textsBefore).map((t) => JSON.parse(t).copy).filter(Boolean);
    assert.deepEqual(copies[0], [[0, 16, 384, 624, 0, 0]], 'the text moved as one copy');
    assert.deepEqual(errors, []);
  } finally {
    await ctx.close();
    await host.stop();
  }
});
