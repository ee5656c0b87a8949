// The viewer page in the announced form: changed rectangles composed onto the
// picture in order, an update drawn whole or not at all, and the pointer's
// own image with its hot spot.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openViewer, makeJpeg, waitFor } from './rig.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const pixel = (page, x, y) => page.evaluate(([px, py]) =>
  Array.from(document.getElementById('screen').getContext('2d').getImageData(px, py, 1, 1).data.slice(0, 3)), [x, y]);
const near = (got, want) => got.every((c, i) => Math.abs(c - want[i]) < 40);
const cursor = (x, y, w, h, rects, extra = {}) => JSON.stringify({ x, y, visible: true, w, h, rects, ...extra });

// Sends one update: its text, then its binary messages.
function sendUpdate(s, text, binaries) {
  s.sendText(text);
  for (const b of binaries) s.sendBinary(b);
}

test('rectangles are composed onto the whole picture in order', async () => {
  const v = await openViewer(browser);
  try {
    const s = await v.server.greeted(0);
    assert.deepEqual(s.messages[0].caps, ['regions', 'cursor', 'lossless', 'moves']);
    sendUpdate(s, cursor(0, 0, 160, 80, [[0, 0, 160, 80]]), [await makeJpeg(browser, 160, 80, '#808080')]);
    await waitFor(async () => near(await pixel(v.page, 100, 60), [128, 128, 128]), 'the whole picture');

    sendUpdate(s, cursor(0, 0, 160, 80, [[0, 0, 32, 16], [64, 32, 32, 16]]),
      [await makeJpeg(browser, 32, 16, '#f00'), await makeJpeg(browser, 32, 16, '#00f')]);
    await waitFor(async () => near(await pixel(v.page, 80, 40), [0, 0, 255]), 'the second rectangle');
    assert.ok(near(await pixel(v.page, 10, 8), [255, 0, 0]), 'the first rectangle');
    assert.ok(near(await pixel(v.page, 40, 8), [128, 128, 128]), 'beside it, the picture as it was');
    assert.ok(near(await pixel(v.page, 150, 70), [128, 128, 128]));

    // A later update over an earlier one wins, whichever decodes first.
    sendUpdate(s, cursor(0, 0, 160, 80, [[0, 0, 160, 80]]), [await makeJpeg(browser, 160, 80, '#ff0')]);
    sendUpdate(s, cursor(0, 0, 160, 80, [[0, 0, 8, 8]]), [await makeJpeg(browser, 8, 8, '#0f0')]);
    await waitFor(async () => near(await pixel(v.page, 4, 4), [0, 255, 0]), 'the small later update');
    await waitFor(async () => near(await pixel(v.page, 100, 60), [255, 255, 0]), 'the large earlier one');
    await new Promise((r) => setTimeout(r, 300));
    assert.ok(near(await pixel(v.page, 4, 4), [0, 255, 0]), 'the earlier update never paints over the later');
    assert.deepEqual(v.errors, []);
  } finally {
    await v.close();
  }
});

test('an update is drawn only once all its pictures arrived', async () => {
  const v = await openViewer(browser);
  try {
    const s = await v.server.greeted(0);
    sendUpdate(s, cursor(0, 0, 160, 80, [[0, 0, 160, 80]]), [await makeJpeg(browser, 160, 80, '#808080')]);
    await waitFor(async () => near(await pixel(v.page, 100, 60), [128, 128, 128]), 'the whole picture');
    const red = await makeJpeg(browser, 32, 16, '#f00');
    const blue = await makeJpeg(browser, 32, 16, '#00f');
    sendUpdate(s, cursor(0, 0, 160, 80, [[0, 0, 32, 16], [64, 32, 32, 16]]), [red]);
    await new Promise((r) => setTimeout(r, 500));
    assert.ok(near(await pixel(v.page, 10, 8), [128, 128, 128]), 'half an update is not shown');
    s.sendBinary(blue);
    await waitFor(async () => near(await pixel(v.page, 10, 8), [255, 0, 0]), 'the whole update');
    assert.ok(near(await pixel(v.page, 80, 40), [0, 0, 255]));
  } finally {
    await v.close();
  }
});

test('a picture that will not decode asks for a whole one, and the next update is still drawn', async () => {
  const v = await openViewer(browser);
  try {
    const s = await v.server.greeted(0);
    sendUpdate(s, cursor(0, 0, 160, 80, [[0, 0, 160, 80]]), [await makeJpeg(browser, 160, 80, '#808080')]);
    await waitFor(async () => near(await pixel(v.page, 100, 60), [128, 128, 128]), 'the whole picture');
    const from = s.texts.length;
    // Bytes that are no picture at all, where a rectangle was announced.
    sendUpdate(s, cursor(0, 0, 160, 80, [[0, 0, 32, 16]]), [Buffer.from('not a picture')]);
    await s.waitForMessages(from + 1, 'the request for a whole picture');
    assert.deepEqual(s.messages.slice(from), [{ type: 'refresh' }]);
    sendUpdate(s, cursor(0, 0, 160, 80, [[64, 32, 32, 16]]), [await makeJpeg(browser, 32, 16, '#00f')]);
    await waitFor(async () => near(await pixel(v.page, 80, 40), [0, 0, 255]), 'the update after the failed one');
    // A whole picture (not in the announced form) that fails asks too.
    s.sendBinary(Buffer.from('nor this'));
    await s.waitForMessages(from + 2, 'the second request');
    assert.deepEqual(s.messages.slice(from + 1), [{ type: 'refresh' }]);
    assert.deepEqual(v.errors, []);
  } finally {
    await v.close();
  }
});

test('the pointer shape replaces the arrow, placed by its hot spot', async () => {
  const v = await openViewer(browser, { context: { viewport: { width: 320, height: 160 } } });
  try {
    const s = await v.server.greeted(0);
    sendUpdate(s, cursor(0, 0, 160, 80, [[0, 0, 160, 80]]), [await makeJpeg(browser, 160, 80, '#808080')]);
    await waitFor(async () => near(await pixel(v.page, 100, 60), [128, 128, 128]), 'the whole picture');
    // A 4 x 4 opaque red shape whose hot spot is (1, 2), at frame point (40, 20).
    const rgba = Buffer.alloc(4 * 4 * 4);
    for (let i = 0; i < 16; ++i) rgba.set([255, 0, 0, 255], i * 4);
    sendUpdate(s, cursor(40, 20, 160, 80, [], { shape: [1, 2, 4, 4] }), [rgba]);
    const placed = await waitFor(() => v.page.evaluate(() => {
      const el = document.getElementById('cursor');
      if (!el.classList.contains('shaped')) return null;
      const r = el.getBoundingClientRect();
      const c = el.querySelector('canvas');
      return { left: r.left, top: r.top, width: r.width, height: r.height,
        rgba: Array.from(c.getContext('2d').getImageData(0, 0, 1, 1).data) };
    }), 'the shaped pointer');
    // The frame fills the 320 x 160 window at twice its size.
    assert.deepEqual(placed, { left: 80 - 2, top: 40 - 4, width: 8, height: 8, rgba: [255, 0, 0, 255] });
    // Pointer moves without a shape keep it.
    s.sendText(cursor(60, 30, 160, 80, []));
    await waitFor(() => v.page.evaluate(() => document.getElementById('cursor').getBoundingClientRect().left === 118),
      'the moved pointer');
    // A shape whose bytes do not match its size is ignored.
    sendUpdate(s, cursor(60, 30, 160, 80, [], { shape: [0, 0, 5, 5] }), [Buffer.alloc(7)]);
    s.sendText(cursor(61, 30, 160, 80, []));
    await waitFor(() => v.page.evaluate(() => document.getElementById('cursor').getBoundingClientRect().left === 120),
      'the next move');
    assert.equal(await v.page.evaluate(() => document.querySelector('#cursor canvas').width), 4);
  } finally {
    await v.close();
  }
});
