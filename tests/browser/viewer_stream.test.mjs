// The viewer page's stream socket: greeting, frames, connection states,
// reconnection and the pointer overlay.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openViewer, showFrame, makeJpeg, waitFor, TouchScreen, instrumentSockets } from './rig.mjs';
import { waitForValue } from './wait.mjs';

const CONNECTING = 'Conectando con tu Mac… / Connecting to your Mac…';
const CONNECTED = 'Conectado / Connected';
const LOST = 'Conexión perdida, reintentando… / Connection lost, retrying…';
const NO_DISPLAY = 'Tu Mac no pudo crear la pantalla; se intentará de nuevo. / ' +
                   'Your Mac could not make the screen; trying again.';
const NO_SCREEN = 'Ya hay 4 tablets con su propia pantalla: desconecta otra para usar esta. / ' +
                  'At most 4 tablets can each have their own screen: disconnect another to use this one.';
// As a Mac's page says it (the test server's wording).
const PAUSED = 'Tu Mac pausó la pantalla (bloqueada, o dejó de compartirla); volverá sola. / ' +
               'Your Mac paused the screen (locked, or its sharing stopped); it comes back by itself.';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

function screenState(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    return {
      msg: $('msg').textContent,
      dotOn: $('dot').classList.contains('on'),
      overlayHidden: $('overlay').classList.contains('hidden'),
      goShown: getComputedStyle($('go')).display !== 'none',
      keyboardShown: getComputedStyle($('kbtoggle')).display !== 'none',
    };
  });
}

const opened = (page) => page.evaluate(() => window.__opened.stream);

test('hello carries the window size in device pixels, or CSS pixels with res=std', async (t) => {
  const cases = [
    { name: 'ratio 2', query: '?t=secret', ratio: 2, size: [800, 600], hello: '{"type":"hello","vw":1600,"vh":1200,"caps":["regions","cursor","lossless","moves"],"tablet":' },
    { name: 'res=std', query: '?t=secret&res=std', ratio: 2, size: [800, 600], hello: '{"type":"hello","vw":800,"vh":600,"caps":["regions","cursor","lossless","moves"],"tablet":' },
    { name: 'ratio 1', query: '?t=secret', ratio: 1, size: [1024, 700], hello: '{"type":"hello","vw":1024,"vh":700,"caps":["regions","cursor","lossless","moves"],"tablet":' },
    { name: 'halves round up', query: '?t=secret', ratio: 1.5, size: [333, 201], hello: '{"type":"hello","vw":500,"vh":302,"caps":["regions","cursor","lossless","moves"],"tablet":' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const v = await openViewer(browser, {
        query: c.query,
        context: { viewport: { width: c.size[0], height: c.size[1] }, deviceScaleFactor: c.ratio },
      });
      try {
        const s = await v.server.greeted(0);
        assert.equal(s.texts.length, 1);
        // The size and what the page understands, then which tablet it is.
        assert.ok(s.texts[0].startsWith(c.hello), s.texts[0]);
        assert.match(s.messages[0].tablet, /^[0-9a-f]{32}$/);
        // The page hands its query string unchanged to both sockets.
        assert.equal(s.url, '/stream' + c.query);
        const a = await v.server.nextAudio(0);
        assert.equal(a.url, '/audio' + c.query);
      } finally {
        await v.close();
      }
    });
  }
});

test('a tablet keeps its id across reloads; another tablet has another', async () => {
  const v = await openViewer(browser, {});
  try {
    const first = (await v.server.greeted(0)).messages[0].tablet;
    await v.page.reload();
    const again = (await v.server.greeted(1)).messages[0].tablet;
    assert.equal(again, first);
    const other = await openViewer(browser, {});
    try {
      const id = (await other.server.greeted(0)).messages[0].tablet;
      assert.match(id, /^[0-9a-f]{32}$/);
      assert.notEqual(id, first);
    } finally {
      await other.close();
    }
  } finally {
    await v.close();
  }
});

// Closes that ask the tablet to wait: it says why, keeps the overlay up and
// greets again after 5 s, not as soon as after a lost connection.
const waitingCloses = [
  { why: 'turned away for want of a screen', code: 1013, reason: 'At most 4 tablets can each have their own screen at once.', text: NO_SCREEN },
  { why: 'whose screen the computer could not make', code: 1013, reason: 'could not create virtual display', text: NO_DISPLAY },
  { why: 'whose screen the computer paused', code: 4001, reason: 'The computer paused the screen.', text: PAUSED },
];
for (const c of waitingCloses) {
  test(`a tablet ${c.why} says so and tries again later`, async () => {
    const v = await openViewer(browser, { paused: true, initScripts: [instrumentSockets] });
    try {
      const s = await v.server.greeted(0);
      s.refuse(c.code, c.reason);
      await waitFor(async () => (await screenState(v.page)).msg === c.text, 'the text');
      assert.equal((await screenState(v.page)).overlayHidden, false);
      await v.page.clock.runFor(1600);
      assert.equal(await opened(v.page), 1, 'it retried as soon as after a lost connection');
      await v.page.clock.runFor(3500);
      await v.server.greeted(1);
    } finally {
      await v.close();
    }
  });
}

test('resizing sends no new hello; the next connection greets with the new size', async () => {
  const v = await openViewer(browser, { paused: true, context: { viewport: { width: 800, height: 400 } } });
  try {
    const s = await v.server.greeted(0);
    await showFrame(v, s, await makeJpeg(browser, 80, 40, '#888'), 80, 40);
    await v.page.clock.runFor(1500);
    await v.page.setViewportSize({ width: 400, height: 800 });
    await waitFor(() => v.page.evaluate(() => innerWidth === 400), 'the rotation');
    // Anything the rotation sent would arrive before this wheel's scroll.
    await v.page.mouse.move(100, 100);
    await v.page.mouse.wheel(0, 10);
    await s.waitForMessages(2);
    const tablet = s.messages[0].tablet;
    assert.deepEqual(s.messages, [{ type: 'hello', vw: 800, vh: 400, caps: ['regions', 'cursor', 'lossless', 'moves'], tablet }, { type: 'scroll', dx: 0, dy: 10 }]);
    s.drop();
    await waitFor(async () => (await screenState(v.page)).msg === LOST, 'the lost text');
    await v.page.clock.runFor(1500);
    const s2 = await v.server.greeted(1);
    // The same tablet: with a screen of its own, it finds it again.
    assert.deepEqual(s2.messages, [{ type: 'hello', vw: 400, vh: 800, caps: ['regions', 'cursor', 'lossless', 'moves'], tablet }]);
  } finally {
    await v.close();
  }
});

test('first frame, overlay timing, loss and reconnection as the user sees them', async () => {
  const v = await openViewer(browser, { paused: true, initScripts: [instrumentSockets] });
  const { page } = v;
  try {
    const s = await v.server.greeted(0);
    assert.deepEqual(await screenState(page), {
      msg: CONNECTING, dotOn: false, overlayHidden: false, goShown: false, keyboardShown: false,
    });
    await showFrame(v, s, await makeJpeg(browser, 64, 32, '#f00'), 64, 32);
    assert.deepEqual(await screenState(page), {
      msg: CONNECTED, dotOn: true, overlayHidden: false, goShown: true, keyboardShown: true,
    });
    await page.clock.runFor(1000);
    // Frames that follow do not put the hiding off.
    s.sendBinary(await makeJpeg(browser, 48, 32, '#0f0'));
    await waitFor(() => page.evaluate(() => document.getElementById('screen').width === 48), 'the second frame');
    await page.clock.runFor(499);
    assert.equal((await screenState(page)).overlayHidden, false);
    await page.clock.runFor(1);
    assert.equal((await screenState(page)).overlayHidden, true);

    s.drop();
    await waitFor(async () => (await screenState(page)).msg === LOST, 'the lost text');
    assert.deepEqual(await screenState(page), {
      msg: LOST, dotOn: false, overlayHidden: false, goShown: true, keyboardShown: false,
    });
    assert.equal(await opened(page), 1);
    await page.clock.runFor(1499);
    assert.equal(await opened(page), 1);
    await page.clock.runFor(1);
    assert.equal(await opened(page), 2);
    const s2 = await v.server.greeted(1);
    // The lost text stays until a frame arrives on the new connection.
    await page.clock.runFor(3000);
    assert.equal((await screenState(page)).msg, LOST);
    await showFrame(v, s2, await makeJpeg(browser, 64, 32, '#00f'), 64, 32);
    assert.deepEqual(await screenState(page), {
      msg: CONNECTED, dotOn: true, overlayHidden: false, goShown: true, keyboardShown: true,
    });
    await page.clock.runFor(1500);
    assert.equal((await screenState(page)).overlayHidden, true);
  } finally {
    await v.close();
  }
});

test('a loss within 1500 ms of the first frame keeps the overlay up', async () => {
  const v = await openViewer(browser, { paused: true });
  try {
    const s = await v.server.greeted(0);
    await showFrame(v, s, await makeJpeg(browser, 64, 32, '#f00'), 64, 32);
    await v.page.clock.runFor(1000);
    s.drop();
    await waitFor(async () => (await screenState(v.page)).msg === LOST, 'the lost text');
    await v.page.clock.runFor(1000);
    assert.equal((await screenState(v.page)).overlayHidden, false);
  } finally {
    await v.close();
  }
});

test('a refused socket counts as a loss and is retried after 1500 ms', async () => {
  const v = await openViewer(browser, { paused: true, initScripts: [instrumentSockets] });
  const closed = () => v.page.evaluate(() => ws.readyState === WebSocket.CLOSED);
  try {
    const s = await v.server.greeted(0);
    v.server.refuse.stream = 1;
    s.drop();
    await waitFor(closed, 'the first close');
    await v.page.clock.runFor(1500);
    assert.equal(await opened(v.page), 2);
    await waitFor(closed, 'the refusal');
    assert.equal((await screenState(v.page)).msg, LOST);
    await v.page.clock.runFor(1499);
    assert.equal(await opened(v.page), 2);
    await v.page.clock.runFor(1);
    assert.equal(await opened(v.page), 3);
    assert.deepEqual((await v.server.greeted(1)).texts.length, 1);
  } finally {
    await v.close();
  }
});

test('frames are drawn at their own size; broken messages are dropped', async () => {
  const v = await openViewer(browser);
  const pixel = (x, y) => v.page.evaluate(([px, py]) =>
    Array.from(document.getElementById('screen').getContext('2d').getImageData(px, py, 1, 1).data.slice(0, 3)), [x, y]);
  const near = (got, want) => got.every((c, i) => Math.abs(c - want[i]) < 40);
  try {
    const s = await v.server.greeted(0);
    s.sendBinary(Buffer.from('not a jpeg'));
    s.sendText('{not json');
    await showFrame(v, s, await makeJpeg(browser, 120, 60, '#f00', '#00f'), 120, 60);
    assert.ok(near(await pixel(2, 30), [255, 0, 0]), 'left half red');
    assert.ok(near(await pixel(117, 30), [0, 0, 255]), 'right half blue');
    s.sendBinary(await makeJpeg(browser, 40, 50, '#0f0'));
    await waitFor(() => v.page.evaluate(() => document.getElementById('screen').width === 40), 'the resize');
    assert.equal(await v.page.evaluate(() => document.getElementById('screen').height), 50);
    assert.ok(near(await pixel(20, 25), [0, 255, 0]), 'green frame');
  } finally {
    await v.close();
  }
});

test('input while the stream is down is dropped, not queued', async () => {
  const v = await openViewer(browser, { paused: true });
  try {
    const s = await v.server.greeted(0);
    await showFrame(v, s, await makeJpeg(browser, 800, 400, '#888'), 800, 400);
    await v.page.clock.runFor(1500);
    s.drop();
    await waitFor(async () => (await screenState(v.page)).msg === LOST, 'the lost text');
    // The overlay is up now; the wheel still reaches the canvas beneath it only
    // through the page's own handler, so drive the canvas directly.
    await v.page.evaluate(() => {
      document.getElementById('screen').dispatchEvent(new WheelEvent('wheel', { deltaY: 5, cancelable: true }));
    });
    await v.page.clock.runFor(1500);
    const s2 = await v.server.greeted(1);
    await showFrame(v, s2, await makeJpeg(browser, 800, 400, '#888'), 800, 400);
    await v.page.clock.runFor(1500);
    const touch = await TouchScreen.attach(v.page);
    await touch.down(1, 10, 10);
    await touch.up(1);
    await s2.waitForMessages(3);
    assert.deepEqual(s2.messages.map((m) => m.type), ['hello', 'down', 'up']);
  } finally {
    await v.close();
  }
});

test('pointer overlay follows cursor messages through the content rectangle', async () => {
  const v = await openViewer(browser, { context: { viewport: { width: 1000, height: 500 } } });
  const { page } = v;
  const cursorAt = async () => page.evaluate(() => {
    const el = document.getElementById('cursor');
    const r = el.getBoundingClientRect();
    return { left: r.left, top: r.top, opacity: el.style.opacity };
  });
  const expectCursor = (left, top, opacity) => waitForValue(cursorAt,
    (c) => Math.abs(c.left - left) < 0.01 && Math.abs(c.top - top) < 0.01 && c.opacity === opacity,
    `the pointer overlay at ${left},${top} with opacity ${opacity}`);
  try {
    const s = await v.server.greeted(0);
    // Before any frame the canvas bitmap is 300 x 150, the same shape as the window.
    s.sendJson({ x: 150, y: 75, visible: true, w: 300, h: 150 });
    await expectCursor(498, 248, '1');

    // A square frame in a 2:1 window is pillarboxed: 500 px wide from x = 250.
    await showFrame(v, s, await makeJpeg(browser, 400, 400, '#444'), 400, 400);
    await expectCursor(498, 248, '1');   // frames alone do not move it
    s.sendJson({ x: 100, y: 200, visible: true, w: 400, h: 400 });
    await expectCursor(250 + 125 - 2, 250 - 2, '1');

    // A 4:1 frame is letterboxed: 250 px high from y = 125.
    s.sendBinary(await makeJpeg(browser, 800, 200, '#444'));
    await waitFor(() => page.evaluate(() => document.getElementById('screen').width === 800), 'the wide frame');
    s.sendJson({ x: 200, y: 40, visible: true, w: 800, h: 200 });
    await expectCursor(250 - 2, 125 + 50 - 2, '1');

    // Off the display: hidden where it was.
    s.sendJson({ x: -15, y: -240, visible: false, w: 800, h: 200 });
    await expectCursor(248, 173, '0');
    s.sendJson({ x: 800, y: 0, visible: true, w: 800, h: 200 });
    await expectCursor(1000 - 2, 125 - 2, '1');
  } finally {
    await v.close();
  }
});
