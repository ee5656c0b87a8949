// Each tablet its own screen, end to end: two Chromium tablets of different
// sizes against the real server with the X11 backend (e2e_host "each") on the
// Xorg of the "xorg" fixture. Each tablet gets a RandR monitor of its own size,
// sees only its own monitor's picture, and its taps land on its own monitor.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { launchBrowser, tabletContext, waitFor, TouchScreen } from '../rig.mjs';
import { start, freePort } from './children.mjs';

const TOKEN = 'E2eScr33nsAbcDEF456ghiJKL789mno';
const { VANTREL_X_DISPLAY_FILE, VANTREL_E2E_HOST, VANTREL_X_PROBE } = process.env;

let xenv;
let browser;
let host;
let port;

before(async () => {
  assert.ok(VANTREL_X_DISPLAY_FILE && VANTREL_E2E_HOST && VANTREL_X_PROBE,
    'run through CTest: the X display file, e2e_host and x_probe_window are needed');
  const display = fs.readFileSync(VANTREL_X_DISPLAY_FILE, 'utf8').trim();
  xenv = { ...process.env, DISPLAY: display };
  port = await freePort();
  host = start(VANTREL_E2E_HOST, [display, String(port), TOKEN, 'each'], xenv);
  await host.waitLine('ready');
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

// The Vantrel RandR monitors as {name: [width, height, x, y]}. xrandr fails
// now and then while a monitor's mode is being made ("server did not report
// mode"): it asks again a moment later.
function vantrelMonitors() {
  let out;
  for (let attempt = 1; out === undefined; ++attempt) {
    try {
      out = execFileSync('xrandr', ['--listmonitors'], { env: xenv, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
    } catch (e) {
      if (attempt >= 20 || !/did not report mode/.test(String(e.stderr))) throw e;
      Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 50);
    }
  }
  const found = {};
  for (const m of out.matchAll(/(Vantrel(?: \d+)?)\s+(\d+)\/\d+x(\d+)\/\d+\+(-?\d+)\+(-?\d+)/g)) {
    found[m[1]] = m.slice(2).map(Number);
  }
  return found;
}

// The monitor of a given size, once it exists.
const monitorOfSize = (width, height) => waitFor(() => Object.values(vantrelMonitors())
  .find(([w, h]) => w === width && h === height), `a ${width}×${height} monitor`, 30000);

const pixel = (page, x, y) => page.evaluate(([px, py]) => {
  const c = document.getElementById('screen');
  if (!c.width || !c.height) return null;
  return Array.from(c.getContext('2d').getImageData(px, py, 1, 1).data.slice(0, 3));
}, [x, y]);
const near = (rgb, want) => rgb !== null && rgb.every((v, i) => Math.abs(v - want[i]) < 24);

test('two tablets of different sizes each see their own monitor and tap on it', async () => {
  const sizes = [[1280, 800], [1024, 768]];
  const colours = [[255, 128, 0], [0, 96, 255]];
  const tablets = [];
  const probes = [];
  try {
    for (const [width, height] of sizes) {
      const ctx = await tabletContext(browser, { viewport: { width, height } });
      const page = await ctx.newPage();
      await page.goto(`http://127.0.0.1:${port}/?t=${TOKEN}`);
      const monitor = await monitorOfSize(width, height);
      tablets.push({ ctx, page, monitor });
    }
    const [a, b] = tablets;
    assert.equal(Object.keys(vantrelMonitors()).length, 2);
    // The second monitor goes right of the first.
    assert.ok(b.monitor[2] >= a.monitor[2] + a.monitor[0], `${b.monitor} beside ${a.monitor}`);
    await host.waitLine('screens [1280x800,1024x768]');

    // A window of its own colour in the middle of each monitor.
    for (const [i, t] of tablets.entries()) {
      const [width, height, ox, oy] = t.monitor;
      const hex = colours[i].map((v) => v.toString(16).padStart(2, '0')).join('');
      const probe = start(VANTREL_X_PROBE, [String(ox + width / 4), String(oy + height / 4), String(width / 2),
        String(height / 2), hex], xenv);
      await probe.waitLine('mapped');
      probes.push(probe);
    }
    for (const [i, t] of tablets.entries()) {
      const [width, height] = t.monitor;
      await waitFor(async () => near(await pixel(t.page, width / 2, height / 2), colours[i]),
        `tablet ${i + 1}'s own window on its canvas`, 30000);
      assert.deepEqual(await t.page.evaluate(() => {
        const c = document.getElementById('screen');
        return [c.width, c.height];
      }), [width, height], `tablet ${i + 1} streams its own monitor's size`);
      assert.ok(!near(await pixel(t.page, width / 2, height / 2), colours[1 - i]));
      await waitFor(() => t.page.evaluate(() => document.getElementById('overlay').classList.contains('hidden')),
        `tablet ${i + 1}'s overlay to hide`);
    }

    // A tap on each tablet clicks its own monitor's window at the matching point.
    for (const [i, t] of tablets.entries()) {
      const [width, height, ox, oy] = t.monitor;
      const touch = await TouchScreen.attach(t.page);
      const [x, y] = [Math.round(width / 2) + 10, Math.round(height / 2) + 20];
      await touch.down(1, x, y);
      await touch.up(1);
      await probes[i].waitLine(`button 1 ${ox + x} ${oy + y}`);
    }

    // The pointer is on the second monitor now: only that tablet draws it.
    const pointerShown = (t) => t.page.evaluate(() => document.getElementById('cursor').style.opacity !== '0');
    await waitFor(async () => !(await pointerShown(a)) && (await pointerShown(b)),
      'the pointer on the second tablet only', 30000);

    // The first tablet reloads its page: the same tablet, so the same monitor.
    await a.page.reload();
    await waitFor(async () => near(await pixel(a.page, a.monitor[0] / 2, a.monitor[1] / 2), colours[0]),
      'the first tablet\'s own window again after the reload', 30000);
    assert.deepEqual(Object.values(vantrelMonitors()).sort(), [a.monitor, b.monitor].sort());
  } finally {
    for (const p of probes) await p.stop();
    for (const t of tablets) await t.ctx.close();
  }
  await host.waitLine('clients 0');
  // Gone tablets' monitors wait for them to come back (the session's end removes them).
  assert.equal(Object.keys(vantrelMonitors()).length, 2);
});

// A tablet's screen is its own: a page that copies the tablet's id (but cannot
// know the secret the computer gave the tablet) gets a monitor of its own; a
// second page of the tablet itself joins its monitor, and the first page is
// told that another page shows it; a reload finds the monitor again.
test("a page with another tablet's id gets a screen of its own, the tablet's own pages share theirs", async () => {
  const contexts = [];
  const count = () => Object.keys(vantrelMonitors()).length;
  try {
    const tablet = await tabletContext(browser, { viewport: { width: 1280, height: 800 } });
    contexts.push(tablet);
    const first = await tablet.newPage();
    // Monitors of the test before may still wait for their tablets: count from here.
    const streaming = (page, what) => waitFor(() => page.evaluate(() =>
      document.getElementById('dot').classList.contains('on')), what, 30000);
    const before = count();
    await first.goto(`http://127.0.0.1:${port}/?t=${TOKEN}`);
    await streaming(first, 'the tablet streaming');
    assert.equal(count(), before + 1);
    const kept = await waitFor(() => first.evaluate(() => {
      const id = localStorage.getItem('vantrel-tablet');
      const secret = localStorage.getItem('vantrel-tablet-secret');
      return secret ? { id, secret } : null;
    }), 'the id and secret the computer gave the page', 30000);

    // Another browser that copied the id: a monitor of its own size, not the tablet's.
    const copier = await tabletContext(browser, { viewport: { width: 1024, height: 768 } });
    contexts.push(copier);
    await copier.addInitScript((id) => localStorage.setItem('vantrel-tablet', id), kept.id);
    const intruder = await copier.newPage();
    await intruder.goto(`http://127.0.0.1:${port}/?t=${TOKEN}`);
    await streaming(intruder, 'the copier streaming');
    assert.equal(count(), before + 2);
    const given = await waitFor(() => intruder.evaluate(() => localStorage.getItem('vantrel-tablet-secret')),
      'a secret of its own', 30000);
    assert.notEqual(given, kept.secret);
    assert.notEqual(await intruder.evaluate(() => localStorage.getItem('vantrel-tablet')), kept.id);

    // A second page of the tablet itself joins its monitor; the first is told.
    const second = await tablet.newPage();
    await second.goto(`http://127.0.0.1:${port}/?t=${TOKEN}`);
    await streaming(second, 'the second page streaming');
    assert.equal(count(), before + 2, 'the second page of the tablet made a monitor');
    await waitFor(() => first.evaluate(() => document.getElementById('msg').textContent.includes('another page')),
      'the first page told of the second', 30000);
    await second.close();

    // A reload takes the tablet back to its monitor.
    await first.reload();
    await streaming(first, 'the reloaded page streaming');
    assert.equal(count(), before + 2, 'the reload made a monitor');
  } finally {
    for (const c of contexts) await c.close();
  }
});
