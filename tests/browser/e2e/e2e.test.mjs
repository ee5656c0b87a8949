// The whole chain: the viewer page in Chromium as the tablet, the real server
// with the X11 backend (e2e_host) and Xorg with the dummy driver. Everything
// is reached through 127.0.0.1; the X display comes from the "xorg" fixture.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import readline from 'node:readline';
import { launchBrowser, tabletContext, waitFor, TouchScreen } from '../rig.mjs';

const TOKEN = 'E2eTok3nAbcDEF456ghiJKL789mnoPQ';
const { VANTREL_X_DISPLAY_FILE, VANTREL_E2E_HOST, VANTREL_X_PROBE } = process.env;

// A child process whose output lines are kept for the test to wait on.
function start(program, args, env) {
  const child = spawn(program, args, { env, stdio: ['pipe', 'pipe', 'inherit'] });
  child.lines = [];
  readline.createInterface({ input: child.stdout }).on('line', (l) => child.lines.push(l));
  child.exited = new Promise((resolve) => child.on('exit', resolve));
  // Waits for a line printed at or after index `from`; a child that has ended fails at once.
  child.waitLine = (line, from = 0) => waitFor(() => {
    if (child.lines.indexOf(line, from) >= 0) return true;
    if (child.exitCode !== null || child.signalCode !== null) {
      throw new Error(`${program} ended (${child.exitCode ?? child.signalCode}) before "${line}"`);
    }
    return false;
  }, `"${line}" from ${program}`, 30000);
  child.stop = async () => {
    child.stdin.end();
    const timer = setTimeout(() => child.kill('SIGKILL'), 15000);
    await child.exited;
    clearTimeout(timer);
  };
  return child;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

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
  const out = execFileSync('xrandr', ['--listmonitors'], { env: xenv, encoding: 'utf8' });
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
    await waitFor(() => page.evaluate(() => {
      const r = document.getElementById('cursor').getBoundingClientRect();
      return r.left === 398 && r.top === 298;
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
