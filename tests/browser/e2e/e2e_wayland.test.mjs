// The whole chain on a Wayland desktop: the viewer page in Chromium as the
// tablet, the real server with the desktop's backend (e2e_host gnome|sway) and
// a headless compositor from the "mutter" or "sway" fixture, whose Wayland test
// window logs what reaches it. Everything is reached through 127.0.0.1.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { launchBrowser, tabletContext, waitFor, TouchScreen } from '../rig.mjs';
import { start, freePort } from './children.mjs';

const TOKEN = 'E2eTok3nAbcDEF456ghiJKL789mnoPQ';
const { VANTREL_E2E_DESKTOP, VANTREL_DESKTOP_ENV_FILE, VANTREL_E2E_HOST, VANTREL_WAYLAND_TEST_CLIENT } = process.env;
const gnome = VANTREL_E2E_DESKTOP === 'gnome';

let genv;
let browser;
let host;
let port;

before(async () => {
  assert.ok(['gnome', 'sway'].includes(VANTREL_E2E_DESKTOP) && VANTREL_DESKTOP_ENV_FILE && VANTREL_E2E_HOST &&
    VANTREL_WAYLAND_TEST_CLIENT, 'run through CTest: the desktop, its session file, e2e_host and wayland_test_client are needed');
  const session = Object.fromEntries(fs.readFileSync(VANTREL_DESKTOP_ENV_FILE, 'utf8').trim().split('\n')
    .map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
  // The browser stays on the test's own environment; the host and the window join the desktop's session.
  genv = { ...process.env };
  delete genv.DISPLAY;
  Object.assign(genv, session);
  port = await freePort();
  host = start(VANTREL_E2E_HOST, [VANTREL_E2E_DESKTOP, String(port), TOKEN], genv);
  await host.waitLine('ready');
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

test(`a tablet page streams a ${VANTREL_E2E_DESKTOP} virtual monitor and drives a Wayland window`, async () => {
  const ctx = await tabletContext(browser, { viewport: { width: 1024, height: 768 } });
  const page = await ctx.newPage();
  let client;
  let closedAt;
  try {
    await page.goto(`http://127.0.0.1:${port}/?t=${TOKEN}`);
    await host.waitLine('clients 1');
    await waitFor(() => page.evaluate(() => {
      const c = document.getElementById('screen');
      return c.width === 1024 && c.height === 768;
    }), 'the first picture of the new monitor', 30000).catch((e) => {
      // What the server told its window (a display that could not be made says why).
      throw new Error(`${e.message}; the server said: ${host.lines.slice(-12).join(' | ')}`);
    });

    // A green window full screen on the new monitor (a size the desktop's own
    // monitor does not have, so that its "ready" shows it found the right one).
    client = start(VANTREL_WAYLAND_TEST_CLIENT, ['20c040'], genv);
    await client.waitLine('ready 1024 768');
    const green = (p) => p.evaluate(() => {
      const c = document.getElementById('screen');
      if (c.width !== 1024 || c.height !== 768) return false;
      const [r, g, b] = c.getContext('2d').getImageData(400, 300, 1, 1).data;
      return Math.abs(r - 0x20) < 24 && Math.abs(g - 0xc0) < 24 && Math.abs(b - 0x40) < 24;
    });
    await waitFor(() => green(page), 'the green window on the canvas', 30000);

    // The welcome overlay takes the touches that arrive while it shows.
    await waitFor(() => page.evaluate(() => document.getElementById('overlay').classList.contains('hidden')),
      'the overlay to hide');

    // A tap clicks the window at the matching point of the monitor.
    const touch = await TouchScreen.attach(page);
    await touch.down(1, 400, 300);
    await touch.up(1);
    await client.waitLine('press 1 400 300');
    await client.waitLine('release 1 400 300');
    if (gnome) {
      // The pointer comes back from GNOME's stream, drawn with GNOME's own
      // image, its hot spot on the tap.
      await waitFor(() => page.evaluate(() => {
        const el = document.getElementById('cursor');
        if (!el.classList.contains('shaped')) return false;
        const r = el.getBoundingClientRect();
        return r.left + cursorShape.hx === 400 && r.top + cursorShape.hy === 300;
      }), 'the pointer overlay with GNOME\'s image at the tap');
    } else {
      // sway tells no one where its pointer is: the overlay's arrow shows
      // where the tablet put it, its tip on the tap.
      await waitFor(() => page.evaluate(() => {
        const r = document.getElementById('cursor').getBoundingClientRect();
        return r.left === 398 && r.top === 298;
      }), 'the pointer overlay at the tap');
    }

    // Typing through the keyboard button reaches the window, the first key included.
    await touch.down(2, 1024 - 38, 768 - 38);
    await touch.up(2);
    await waitFor(() => page.evaluate(() => document.activeElement.id === 'kbtrap'), 'the keyboard trap');
    await page.keyboard.type('hé');
    await client.waitLine('commit 68');
    await client.waitLine('commit e9');
  } finally {
    await client?.stop('SIGTERM');
    closedAt = host.lines.length;
    await ctx.close();
  }
  await host.waitLine('clients 0', closedAt);
});
