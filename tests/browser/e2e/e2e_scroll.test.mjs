// What scrolls and what is dragged ends exact on the tablet: the real server
// with the X11 backend (e2e_host) on the Xorg of the "xorg" fixture, real
// xterm windows, and the viewer page in Chromium and in WebKitGTK. Once the
// monitor stands still for a second, every pixel of the page's canvas equals
// the monitor's pixel (read from the X server with xwd). Copies of moved
// content that land on what did not move, or pictures the server counts as
// sent that the page never drew, leave stale pixels here.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import { launchBrowser, tabletContext, waitFor } from '../rig.mjs';
import { WebKitSession } from '../webkit/webdriver.mjs';
import { start, freePort } from './children.mjs';

const TOKEN = 'E2eScr0llAbcDEF456ghiJKL789mnoP';
const { VANTREL_X_DISPLAY_FILE, VANTREL_E2E_HOST } = process.env;
// How long the monitor must stand still before the canvas must equal it.
const STILL_MS = 1000;

let xenv;
let host;
let port;

before(async () => {
  assert.ok(VANTREL_X_DISPLAY_FILE && VANTREL_E2E_HOST,
    'run through CTest: the X display file and e2e_host are needed');
  const display = fs.readFileSync(VANTREL_X_DISPLAY_FILE, 'utf8').trim();
  xenv = { ...process.env, DISPLAY: display };
  port = await freePort();
  host = start(VANTREL_E2E_HOST, [display, String(port), TOKEN], xenv);
  await host.waitLine('ready');
});

after(async () => {
  await host?.stop();
});

// The "Vantrel" RandR monitor as [width, height, x, y], or null. xrandr
// fails now and then while a monitor's mode is being made: asked again later.
function vantrelMonitor() {
  let out;
  try {
    out = execFileSync('xrandr', ['--listmonitors'], { env: xenv, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  } catch {
    return null;
  }
  const m = out.match(/Vantrel\s+(\d+)\/\d+x(\d+)\/\d+\+(-?\d+)\+(-?\d+)/);
  return m ? m.slice(1).map(Number) : null;
}

// The monitor's picture as packed RGB rows, read from the root window with
// xwd (32-bit TrueColor, the only kind the dummy server runs).
function xPicture([width, height, ox, oy]) {
  const dump = execFileSync('xwd', ['-root', '-silent'], { env: xenv, maxBuffer: 1 << 29 });
  const field = (i) => dump.readUInt32BE(i * 4);
  const headerSize = field(0);
  const bytesPerLine = field(12);
  const littleEndian = field(7) === 0;
  const data = headerSize + field(19) * 12;
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const at = data + (oy + y) * bytesPerLine + (ox + x) * 4;
      const v = littleEndian ? dump.readUInt32LE(at) : dump.readUInt32BE(at);
      rgb[(y * width + x) * 3] = (v >> 16) & 0xff;
      rgb[(y * width + x) * 3 + 1] = (v >> 8) & 0xff;
      rgb[(y * width + x) * 3 + 2] = v & 0xff;
    }
  return rgb;
}

// Waits until the monitor's picture has not changed for STILL_MS and returns it.
async function stillPicture(monitor, what) {
  let last = null;
  let since = 0;
  let picture = null;
  await waitFor(() => {
    picture = xPicture(monitor);
    const hash = crypto.createHash('sha1').update(picture).digest('hex');
    if (hash !== last) {
      last = hash;
      since = Date.now();
      return false;
    }
    return Date.now() - since >= STILL_MS;
  }, `the monitor to stand still (${what})`, 60000);
  return picture;
}

// The canvas as RGBA bytes, base64, when it holds a picture of the given size.
function canvasScript([w, h]) {
  const c = document.getElementById('screen');
  if (c.width !== w || c.height !== h) return null;
  const d = c.getContext('2d').getImageData(0, 0, w, h).data;
  let s = '';
  for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
  return btoa(s);
}

// Where canvas and monitor differ: the count, the box around them and a few of them.
function differences(canvasBase64, rgb, width, height) {
  const rgba = Buffer.from(canvasBase64, 'base64');
  let count = 0;
  let left = width, top = height, right = -1, bottom = -1;
  const some = [];
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const i = y * width + x;
      if (rgba[i * 4] === rgb[i * 3] && rgba[i * 4 + 1] === rgb[i * 3 + 1] && rgba[i * 4 + 2] === rgb[i * 3 + 2]) continue;
      ++count;
      left = Math.min(left, x), top = Math.min(top, y), right = Math.max(right, x), bottom = Math.max(bottom, y);
      if (some.length < 5) {
        some.push(`(${x},${y}) page ${[...rgba.subarray(i * 4, i * 4 + 3)]} monitor ${[...rgb.subarray(i * 3, i * 3 + 3)]}`);
      }
    }
  return { count, box: count ? [left, top, right - left + 1, bottom - top + 1] : null, some };
}

// Once the monitor stood still for a second, the canvas must equal it pixel for pixel.
async function expectCanvasEqualsMonitor(tablet, monitor, what) {
  const [width, height] = monitor;
  const rgb = await stillPicture(monitor, what);
  const canvas = await tablet.run(canvasScript, [width, height]);
  assert.ok(canvas, `${what}: the canvas holds a ${width}×${height} picture`);
  // The monitor must still show what was compared: a change in between proves nothing.
  assert.ok(xPicture(monitor).equals(rgb), `${what}: the monitor changed while the canvas was read`);
  const d = differences(canvas, rgb, width, height);
  assert.equal(d.count, 0, `${what}: ${d.count} pixels differ, within [x, y, w, h] ${JSON.stringify(d.box)}, ` +
    `such as ${d.some.join('; ')}`);
}

// An xterm at a place of the root window running a shell command, then
// staying as it is; its title names it, and done() waits for the command's end.
function xterm(title, geometry, command) {
  const dir = fs.mkdtempSync('/tmp/vantrel-scroll-');
  const marker = `${dir}/done`;
  const child = spawn('xterm', ['-T', title, '-geometry', geometry, '-e', 'sh', '-c',
    `${command}; : > ${marker}; exec sleep 600`], { env: xenv, stdio: 'ignore' });
  child.exited = new Promise((resolve) => child.on('exit', resolve));
  child.done = () => waitFor(() => {
    if (child.exitCode !== null) throw new Error(`xterm ${title} ended (${child.exitCode})`);
    return fs.existsSync(marker);
  }, `xterm ${title} to finish its command`, 60000);
  child.stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    await child.exited;
    fs.rmSync(dir, { recursive: true, force: true });
  };
  return child;
}

function windowOf(title) {
  try {
    const out = execFileSync('xdotool', ['search', '--name', `^${title}$`], { env: xenv, encoding: 'utf8' }).trim();
    return out ? out.split('\n')[0] : null;
  } catch {
    return null;
  }
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The three scenes, each on a black desktop with nothing else on the monitor.
// Windows are placed off the 64-pixel grid, as a user's are.
const scenes = [
  {
    name: 'a terminal with a margin above and beside it scrolls and stops',
    async play([, , ox, oy]) {
      // Numbered lines alike in between: the tiles of their middle stay as
      // they were while those of the numbers change around them.
      const term = xterm('vantrel-scroll', `80x24+${ox + 37}+${oy + 5}`,
        'i=1; while [ $i -le 60 ]; do printf "%02d line of the terminal, the same on every line %02d\\n" $i $i; ' +
        'i=$((i + 1)); sleep 0.02; done');
      await term.done();
      return [term];
    },
  },
  {
    name: 'a text window scrolls beside a still panel',
    async play(monitor) {
      const [, , ox, oy] = monitor;
      // The panel: text up to its right edge, standing still before the other window moves.
      const panel = xterm('vantrel-panel', `34x30+${ox + 40}+${oy + 70}`,
        'i=1; while [ $i -le 29 ]; do printf "panel %02d abcdefghijklmnopqrstuvwxyz\\n" $i; i=$((i + 1)); done');
      await panel.done();
      await stillPicture(monitor, 'the panel drawn');
      const geometry = execFileSync('xdotool', ['getwindowgeometry', windowOf('vantrel-panel')],
        { env: xenv, encoding: 'utf8' });
      const panelWidth = Number(geometry.match(/Geometry:\s*(\d+)x\d+/)[1]);
      // Right beside it, a few pixels apart (past both borders): the same tiles hold both.
      const text = xterm('vantrel-text', `60x30+${ox + 40 + panelWidth + 6}+${oy + 70}`,
        'for i in $(seq 1 90); do echo "text line $i of the scrolling window"; sleep 0.02; done');
      await text.done();
      return [panel, text];
    },
  },
  {
    name: 'a window is dragged over text',
    async play(monitor) {
      const [, , ox, oy] = monitor;
      const below = xterm('vantrel-below', `100x40+${ox + 21}+${oy + 13}`,
        'i=1; while [ $i -le 39 ]; do printf "below %02d the quick brown fox jumps over the lazy dog %02d\\n" $i $i; ' +
        'i=$((i + 1)); done');
      const moving = xterm('vantrel-moving', `40x12+${ox + 100}+${oy + 60}`,
        'i=1; while [ $i -le 11 ]; do printf "moving %02d over the text\\n" $i; i=$((i + 1)); done');
      await below.done();
      await moving.done();
      const id = await waitFor(() => windowOf('vantrel-moving'), 'the dragged window', 30000);
      await stillPicture(monitor, 'both windows drawn');
      // Down, then right and up, in steps a hand makes, a frame or so apart.
      for (let step = 1; step <= 60; ++step) {
        const x = step <= 30 ? 100 : 100 + (step - 30) * 9;
        const y = step <= 30 ? 60 + step * 11 : 60 + 330 - (step - 30) * 7;
        execFileSync('xdotool', ['windowmove', id, String(ox + x), String(oy + y)], { env: xenv });
        await pause(25);
      }
      return [below, moving];
    },
  },
];

// One tablet in each engine, on the same server and monitor; `run` runs a
// function in its page with one JSON argument.
const engines = [
  {
    name: 'Chromium',
    async open(url) {
      const browser = await launchBrowser();
      const ctx = await tabletContext(browser, { viewport: { width: 1280, height: 800 } });
      const page = await ctx.newPage();
      await page.goto(url);
      return { run: (fn, arg) => page.evaluate(fn, arg), close: () => browser.close() };
    },
  },
  {
    name: 'WebKitGTK',
    async open(url) {
      const browser = await WebKitSession.start();
      try {
        await browser.setWindowRect({ width: 1280, height: 900 });
        await browser.navigate(url);
      } catch (e) {
        await browser.close();
        throw e;
      }
      return { run: (fn, arg) => browser.execute(fn, arg), close: () => browser.close() };
    },
  },
];

for (const engine of engines) {
  describe(`${engine.name}: the canvas ends equal to the monitor`, () => {
    let tablet;
    let monitor;
    before(async () => {
      // The pointer rests on the main screen: no window takes focus or changes its cursor.
      execFileSync('xdotool', ['mousemove', '5', '5'], { env: xenv });
      tablet = await engine.open(`http://127.0.0.1:${port}/?t=${TOKEN}`);
      monitor = await waitFor(vantrelMonitor, 'the Vantrel monitor', 30000);
      await waitFor(() => tablet.run(([w, h]) => {
        const c = document.getElementById('screen');
        return c.width === w && c.height === h;
      }, [monitor[0], monitor[1]]), 'the first picture on the canvas', 30000);
      await expectCanvasEqualsMonitor(tablet, monitor, 'the empty monitor');
    });
    after(async () => {
      await tablet?.close();
    });

    for (const scene of scenes) {
      it(scene.name, async () => {
        const windows = await scene.play(monitor);
        try {
          await expectCanvasEqualsMonitor(tablet, monitor, scene.name);
        } finally {
          for (const w of windows) await w.stop();
        }
        await expectCanvasEqualsMonitor(tablet, monitor, `${scene.name}, its windows closed`);
      });
    }
  });
}
