// The whole chain: the viewer page in Chromium as the tablet, the real server
// with the X11 backend (e2e_host) and Xorg with the dummy driver. Everything
// is reached through 127.0.0.1; the X display comes from the "xorg" fixture.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { launchBrowser, tabletContext, waitFor, TouchScreen } from '../rig.mjs';
import { start, freePort, listMonitors } from './children.mjs';

const TOKEN = 'E2eTok3nAbcDEF456ghiJKL789mnoPQ';
const { VANTREL_X_DISPLAY_FILE, VANTREL_E2E_HOST, VANTREL_X_PROBE } = process.env;

let display;
let xenv;
let browser;
let host;
let port;

before(async () => {
  assert.ok(VANTREL_X_DISPLAY_FILE && VANTREL_E2E_HOST && VANTREL_X_PROBE,
    'run through CTest: the X display file, e2e_host and x_probe_window are needed');
  display = fs.readFileSync(VANTREL_X_DISPLAY_FILE, 'utf8').trim();
  xenv = { ...process.env, DISPLAY: display };
  port = await freePort();
  host = start(VANTREL_E2E_HOST, [display, String(port), TOKEN], xenv);
  await host.waitLine('ready');
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

// The "Vantrel" RandR monitor as [width, height, x, y], or null.
function vantrelMonitor() {
  const out = listMonitors(xenv);
  const m = out.match(/Vantrel\s+(\d+)\/\d+x(\d+)\/\d+\+(-?\d+)\+(-?\d+)/);
  return m ? m.slice(1).map(Number) : null;
}

function pointer() {
  const out = execFileSync('xdotool', ['getmouselocation', '--shell'], { env: xenv, encoding: 'utf8' });
  const get = (k) => Number(out.match(new RegExp(`^${k}=(-?\\d+)`, 'm'))[1]);
  return [get('X'), get('Y')];
}

test('a tablet page streams the virtual monitor and drives the X pointer and keyboard', async () => {
  const ctx = await tabletContext(browser, { viewport: { width: 1280, height: 800 } });
  const page = await ctx.newPage();
  let probe;
  let closedAt;
  try {
    await page.goto(`http://127.0.0.1:${port}/?t=${TOKEN}`);
    await host.waitLine('clients 1');
    const monitor = await waitFor(vantrelMonitor, 'the Vantrel monitor', 30000);
    const [width, height, ox, oy] = monitor;
    assert.deepEqual([width, height], [1280, 800]);

    // The monitor is still, yet its picture must come: a tablet never waits on a blank page.
    await waitFor(() => page.evaluate(() => {
      const c = document.getElementById('screen');
      return c.width === 1280 && c.height === 800;
    }), 'the first picture of the still monitor', 30000);

    // An orange window over the middle part of the new monitor.
    probe = start(VANTREL_X_PROBE, [String(ox + 200), String(oy + 150), '400', '300', 'ff8000'], xenv);
    await probe.waitLine('mapped');
    const pixel = (p) => p.evaluate(() => {
      const c = document.getElementById('screen');
      if (c.width !== 1280 || c.height !== 800) return null;
      return Array.from(c.getContext('2d').getImageData(400, 300, 1, 1).data.slice(0, 3));
    });
    const orange = async (p) => {
      const rgb = await pixel(p);
      return rgb && Math.abs(rgb[0] - 255) < 24 && Math.abs(rgb[1] - 128) < 24 && rgb[2] < 24;
    };
    await waitFor(() => orange(page), 'the orange window on the canvas', 30000);

    // A second tablet joining the now still monitor gets its picture too.
    const second = await tabletContext(browser, { viewport: { width: 1280, height: 800 } });
    try {
      const other = await second.newPage();
      await other.goto(`http://127.0.0.1:${port}/?t=${TOKEN}`);
      await waitFor(() => orange(other), 'the orange window on the second canvas', 30000);
    } finally {
      await second.close();
    }
    await waitFor(() => page.evaluate(() => document.getElementById('overlay').classList.contains('hidden')),
      'the overlay to hide');

    // A tap clicks the window at the matching point of the monitor.
    const touch = await TouchScreen.attach(page);
    await touch.down(1, 400, 300);
    await touch.up(1);
    await probe.waitLine(`button 1 ${ox + 400} ${oy + 300}`);
    assert.deepEqual(pointer(), [ox + 400, oy + 300]);
    // The pointer comes back in the cursor messages and is drawn there.
    // The page draws the X pointer's own image: its hot spot lies on the tap.
    await waitFor(() => page.evaluate(() => {
      const r = document.getElementById('cursor').getBoundingClientRect();
      const hot = cursorShape ? [cursorShape.hx, cursorShape.hy] : [2, 2];
      return r.left + hot[0] === 400 && r.top + hot[1] === 300;
    }), 'the pointer overlay at the tap');

    // Typing through the keyboard button reaches the focused window.
    await touch.down(2, 1280 - 38, 800 - 38);
    await touch.up(2);
    await waitFor(() => page.evaluate(() => document.activeElement.id === 'kbtrap'), 'the keyboard trap');
    await page.keyboard.type('hi');
    await probe.waitLine('key h h');
    await probe.waitLine('key i i');
  } finally {
    await probe?.stop();
    closedAt = host.lines.length;
    await ctx.close();
  }
  // Closing the page ends its connection: no viewer left.
  await host.waitLine('clients 0', closedAt);
});

test("a two-finger scroll lands on the tablet's monitor after the user's mouse went elsewhere", async () => {
  const ctx = await tabletContext(browser, { viewport: { width: 1280, height: 800 } });
  const page = await ctx.newPage();
  let probe;
  try {
    await page.goto(`http://127.0.0.1:${port}/?t=${TOKEN}`);
    const [, , ox, oy] = await waitFor(vantrelMonitor, 'the Vantrel monitor', 30000);
    probe = start(VANTREL_X_PROBE, [String(ox + 200), String(oy + 150), '400', '300', '40a0ff'], xenv);
    await probe.waitLine('mapped');
    await waitFor(() => page.evaluate(() => document.getElementById('dot').classList.contains('on')),
      'a picture on the canvas', 30000);
    await waitFor(() => page.evaluate(() => document.getElementById('overlay').classList.contains('hidden')),
      'the overlay to hide');
    const touch = await TouchScreen.attach(page);
    await touch.down(1, 400, 300);
    await touch.up(1);
    await probe.waitLine(`button 1 ${ox + 400} ${oy + 300}`);

    // The user takes the mouse to the computer's own screen.
    execFileSync('xdotool', ['mousemove', '10', '10'], { env: xenv });
    await waitFor(() => pointer()[0] === 10, 'the pointer on the main screen');

    // Two fingers between 380 and 420 push the content up by 200 pixels: the
    // window under them scrolls down, with the pointer back between them.
    const from = probe.lines.length;
    await touch.down(1, 380, 350);
    await touch.down(2, 420, 350);
    for (let y = 330; y >= 150; y -= 20) {
      await touch.move(1, 380, y);
      await touch.move(2, 420, y);
    }
    await touch.up(1);
    await touch.up(2);
    await probe.waitLine(`button 5 ${ox + 400} ${oy + 350}`, from);
    const wheels = probe.lines.slice(from).filter((l) => /^button [4-7] /.test(l));
    assert.ok(wheels.every((l) => l === `button 5 ${ox + 400} ${oy + 350}`), wheels.join(' | '));
  } finally {
    await probe?.stop();
    await ctx.close();
  }
});

// The root window's picture of an area as rows of [r, g, b], read with xwd
// (32-bit TrueColor, the only kind the dummy server runs).
function xPicture(ox, oy, width, height) {
  const dump = execFileSync('xwd', ['-root', '-silent'], { env: xenv, maxBuffer: 1 << 28 });
  const field = (i) => dump.readUInt32BE(i * 4);
  const headerSize = field(0);
  const bytesPerLine = field(12);
  const littleEndian = field(7) === 0;
  const ncolors = field(19);
  const data = headerSize + ncolors * 12;
  return (x, y) => {
    const at = data + (oy + y) * bytesPerLine + (ox + x) * 4;
    const v = littleEndian ? dump.readUInt32LE(at) : dump.readUInt32BE(at);
    return [(v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff];
  };
}

// Largest and mean channel difference between the canvas and the X screen
// over a grid of points; JPEG leaves small differences, a wrong or torn
// composition large ones.
async function differenceFromX(page, monitor) {
  const [width, height, ox, oy] = monitor;
  const step = 8;
  const canvasPixels = await page.evaluate(([w, h, s]) => {
    const c = document.getElementById('screen');
    if (c.width !== w || c.height !== h) return null;
    const d = c.getContext('2d').getImageData(0, 0, w, h).data;
    const out = [];
    for (let y = s / 2; y < h; y += s)
      for (let x = s / 2; x < w; x += s) out.push(d[(y * w + x) * 4], d[(y * w + x) * 4 + 1], d[(y * w + x) * 4 + 2]);
    return out;
  }, [width, height, step]);
  if (!canvasPixels) return { max: Infinity, mean: Infinity };
  const x = xPicture(ox, oy, width, height);
  let max = 0, sum = 0, n = 0, i = 0;
  for (let y = step / 2; y < height; y += step)
    for (let px = step / 2; px < width; px += step) {
      const rgb = x(px, y);
      for (let c = 0; c < 3; ++c, ++i) {
        const d = Math.abs(rgb[c] - canvasPixels[i]);
        max = Math.max(max, d);
        sum += d;
        ++n;
      }
    }
  return { max, mean: sum / n };
}

// The text messages a page receives on its stream socket.
function recordStreamTexts(page) {
  const texts = [];
  page.on('websocket', (ws) => {
    if (!ws.url().includes('/stream')) return;
    ws.on('framereceived', (f) => { if (typeof f.payload === 'string') texts.push(f.payload); });
  });
  return texts;
}

async function matchesX(page, monitor) {
  const d = await differenceFromX(page, monitor);
  return d.max < 64 && d.mean < 4;
}

test('a page that announced regions composes partial updates into exactly the monitor\'s picture', async () => {
  const ctx = await tabletContext(browser, { viewport: { width: 1280, height: 800 } });
  const page = await ctx.newPage();
  const texts = recordStreamTexts(page);
  const probes = [];
  try {
    await page.goto(`http://127.0.0.1:${port}/?t=${TOKEN}`);
    const monitor = await waitFor(vantrelMonitor, 'the Vantrel monitor', 30000);
    const [, , ox, oy] = monitor;
    await waitFor(() => matchesX(page, monitor), 'the first picture', 30000);

    // Windows come and go one after another: each change is a few rectangles.
    const steps = [
      [60, 40, 90, 70, 'ff2020'], [700, 500, 130, 90, '20c040'], [300, 260, 64, 64, '2040ff'],
      [1180, 700, 100, 100, 'ffff00'],
    ];
    for (const [x, y, w, h, colour] of steps) {
      const probe = start(VANTREL_X_PROBE, [String(ox + x), String(oy + y), String(w), String(h), colour], xenv);
      probes.push(probe);
      await probe.waitLine('mapped');
      await waitFor(() => matchesX(page, monitor), `the canvas with the ${colour} window`, 30000);
    }
    // Windows that close uncover what was beneath them.
    while (probes.length) {
      await probes.shift().stop();
      await waitFor(() => matchesX(page, monitor), 'the canvas after a window closed', 30000);
    }
    const updates = texts.map((t) => JSON.parse(t)).filter((m) => Array.isArray(m.rects));
    assert.ok(updates.length > 0, 'the server answers in the announced form');
    const partial = updates.filter((m) => m.rects.length > 0 &&
      !(m.rects.length === 1 && m.rects[0][2] === m.w && m.rects[0][3] === m.h));
    assert.ok(partial.length >= steps.length, `partial updates: ${partial.length}`);
  } finally {
    for (const p of probes) await p.stop();
    await ctx.close();
  }
});

test('a picture the page cannot decode is asked for again, and the canvas comes back to the monitor', async () => {
  const ctx = await tabletContext(browser, { viewport: { width: 1280, height: 800 } });
  // The browser fails one decode when told to, as it may on a picture it cannot read.
  await ctx.addInitScript(() => {
    const decode = window.createImageBitmap;
    window.failNextDecode = false;
    window.createImageBitmap = function (...args) {
      if (window.failNextDecode) {
        window.failNextDecode = false;
        return Promise.reject(new DOMException('The source image could not be decoded.', 'InvalidStateError'));
      }
      return decode.apply(this, args);
    };
  });
  const page = await ctx.newPage();
  const sent = [];
  page.on('websocket', (ws) => {
    if (ws.url().includes('/stream')) ws.on('framesent', (f) => sent.push(String(f.payload)));
  });
  let probe;
  try {
    await page.goto(`http://127.0.0.1:${port}/?t=${TOKEN}`);
    const monitor = await waitFor(vantrelMonitor, 'the Vantrel monitor', 30000);
    const [, , ox, oy] = monitor;
    await waitFor(() => matchesX(page, monitor), 'the first picture', 30000);
    await page.evaluate(() => { window.failNextDecode = true; });
    probe = start(VANTREL_X_PROBE, [String(ox + 300), String(oy + 200), '240', '160', '00c0c0'], xenv);
    await probe.waitLine('mapped');
    await waitFor(() => matchesX(page, monitor), 'the canvas with the window after the failed picture', 30000);
    assert.equal(await page.evaluate(() => window.failNextDecode), false, 'no picture failed');
    assert.ok(sent.includes('{"type":"refresh"}'), `the page asked for a whole picture: ${sent.slice(-5).join(' ')}`);
  } finally {
    await probe?.stop();
    await ctx.close();
  }
});

test('a page without capabilities still gets whole pictures in the original messages', async () => {
  const ctx = await tabletContext(browser, { viewport: { width: 1280, height: 800 } });
  // The same page, its greeting stripped of the capabilities.
  await ctx.addInitScript(() => {
    const send = WebSocket.prototype.send;
    WebSocket.prototype.send = function (data) {
      if (typeof data === 'string' && data.includes('"hello"')) {
        const m = JSON.parse(data);
        delete m.caps;
        data = JSON.stringify(m);
      }
      return send.call(this, data);
    };
  });
  const page = await ctx.newPage();
  const texts = recordStreamTexts(page);
  let probe;
  try {
    await page.goto(`http://127.0.0.1:${port}/?t=${TOKEN}`);
    const monitor = await waitFor(vantrelMonitor, 'the Vantrel monitor', 30000);
    const [, , ox, oy] = monitor;
    await waitFor(() => matchesX(page, monitor), 'the first picture', 30000);
    probe = start(VANTREL_X_PROBE, [String(ox + 500), String(oy + 300), '80', '60', 'ff00ff'], xenv);
    await probe.waitLine('mapped');
    await waitFor(() => matchesX(page, monitor), 'the canvas with the window', 30000);
    assert.ok(texts.length > 0);
    for (const t of texts) assert.match(t, /^\{"x":-?\d+,"y":-?\d+,"visible":(true|false),"w":\d+,"h":\d+\}$/);
  } finally {
    await probe?.stop();
    await ctx.close();
  }
});

test('the pointer drawn on the page takes the shape of the X cursor', async () => {
  const ctx = await tabletContext(browser, { viewport: { width: 1280, height: 800 } });
  const page = await ctx.newPage();
  let probe;
  const shape = () => page.evaluate(() => {
    const el = document.getElementById('cursor');
    const c = el.querySelector('canvas');
    if (!el.classList.contains('shaped') || !c.width) return null;
    return { w: c.width, h: c.height, pixels: Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data).join() };
  });
  try {
    await page.goto(`http://127.0.0.1:${port}/?t=${TOKEN}`);
    const monitor = await waitFor(vantrelMonitor, 'the Vantrel monitor', 30000);
    const [, , ox, oy] = monitor;
    execFileSync('xdotool', ['mousemove', String(ox + 50), String(oy + 700)], { env: xenv });
    const before = await waitFor(shape, 'a pointer shape on the page', 30000);
    // XC_xterm (152): the text I-beam, over a window of its own.
    probe = start(VANTREL_X_PROBE, [String(ox + 600), String(oy + 400), '200', '100', 'ffffff', '152'], xenv);
    await probe.waitLine('mapped');
    execFileSync('xdotool', ['mousemove', String(ox + 700), String(oy + 450)], { env: xenv });
    const after = await waitFor(async () => {
      const s = await shape();
      return s && s.pixels !== before.pixels ? s : null;
    }, 'the I-beam on the page', 30000);
    assert.ok(after.w > 0 && after.h > 0);
    // Back over the root window: the first shape returns.
    execFileSync('xdotool', ['mousemove', String(ox + 50), String(oy + 700)], { env: xenv });
    await waitFor(async () => (await shape())?.pixels === before.pixels, 'the first shape again', 30000);
  } finally {
    await probe?.stop();
    await ctx.close();
  }
});
