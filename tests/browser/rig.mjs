// Shared rig of the browser tests: Debian's Chromium driven headless by
// playwright-core, the recording test server, a multi-touch screen and JPEG frames.
import { chromium } from 'playwright-core';
import { TestServer } from './test_server.mjs';
import { waitFor } from './wait.mjs';

export { TestServer, waitFor };

const CHROMIUM = process.env.VANTREL_CHROMIUM || '/usr/bin/chromium';

// Playwright gives every launch a fresh temporary profile and removes it on close.
// Audio goes to the browser's fake output device: its clock runs like a real
// one's, and no sound server of the machine (or of another test) is involved.
export function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--disable-audio-output'],
  });
}

// A touch-screen tablet by default; options override the viewport and pixel ratio.
export function tabletContext(browser, options = {}) {
  return browser.newContext({
    viewport: { width: 800, height: 400 },
    deviceScaleFactor: 1,
    hasTouch: true,
    isMobile: false,
    ...options,
  });
}

// One viewer page on its own test server; `paused` installs a clock that moves
// only when the test runs it, for the timer-driven behaviour.
export async function openViewer(browser,
  { query = '?t=secret', context = {}, initScripts = [], paused = false, wording = 'macos' } = {}) {
  const server = await new TestServer({ wording }).start();
  const ctx = await tabletContext(browser, context);
  const page = await ctx.newPage();
  // Each init script is a function, or [function, argument].
  for (const script of initScripts) {
    if (Array.isArray(script)) await page.addInitScript(script[0], script[1]);
    else await page.addInitScript(script);
  }
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  if (paused) {
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(1000);
  }
  await page.goto(server.origin + '/' + query);
  const viewer = {
    server, ctx, page, errors,
    async close() {
      await ctx.close();
      await server.stop();
    },
  };
  return viewer;
}

// Streams one frame to the page and waits until the canvas holds it.
export async function showFrame(viewer, stream, jpeg, width, height) {
  stream.sendBinary(jpeg);
  await waitFor(() => viewer.page.evaluate(([w, h]) => {
    const c = document.getElementById('screen');
    return c.width === w && c.height === h && document.getElementById('dot').classList.contains('on');
  }, [width, height]), `a ${width}x${height} frame on the canvas`);
}

// JPEG files made by the browser's own encoder: a solid colour, optionally with
// a second colour in the right half so that orientation can be checked.
export async function makeJpeg(browser, width, height, color, rightColor = color) {
  if (!browser.jpegPage) {
    browser.jpegPage = await browser.newPage();
  }
  const bytes = await browser.jpegPage.evaluate(async ([w, h, left, right]) => {
    const c = new OffscreenCanvas(w, h);
    const g = c.getContext('2d');
    g.fillStyle = left;
    g.fillRect(0, 0, w, h);
    g.fillStyle = right;
    g.fillRect(Math.floor(w / 2), 0, w - Math.floor(w / 2), h);
    const blob = await c.convertToBlob({ type: 'image/jpeg', quality: 0.95 });
    return Array.from(new Uint8Array(await blob.arrayBuffer()));
  }, [width, height, color, rightColor]);
  return Buffer.from(bytes);
}

// Init script: counts the sockets the page opens and the messages each kind
// received, so "not yet" and "already handled" are facts, not waits.
export const instrumentSockets = () => {
  window.__opened = { stream: 0, audio: 0 };
  window.__received = { stream: 0, audio: 0 };
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(url, protocols) {
      super(url, protocols);
      const kind = new URL(url).pathname.slice(1);
      window.__opened[kind] = (window.__opened[kind] || 0) + 1;
      // Registered before the page's own handler, so both run in one task.
      this.addEventListener('message', () => { window.__received[kind] = (window.__received[kind] || 0) + 1; });
    }
  };
};

// Init script: records the audio contexts the page makes and every buffer it
// schedules (start time, the clock at that moment, format and first samples).
export const instrumentAudio = () => {
  window.__contexts = [];
  window.__starts = [];
  const Native = window.AudioContext;
  window.AudioContext = class extends Native {
    constructor(...args) {
      super(...args);
      window.__contexts.push(this);
    }
  };
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (when, ...rest) {
    const b = this.buffer;
    window.__starts.push({
      when, now: this.context.currentTime, channels: b.numberOfChannels, frames: b.length,
      sampleRate: b.sampleRate, duration: b.duration,
      left: Array.from(b.getChannelData(0)),
      right: b.numberOfChannels > 1 ? Array.from(b.getChannelData(1)) : null,
    });
    return start.call(this, when, ...rest);
  };
};

// A multi-touch screen driven through the DevTools protocol, so the page sees
// the pointer events a real touch screen produces (ids, capture, cancel).
export class TouchScreen {
  static async attach(page) {
    const cdp = await page.context().newCDPSession(page);
    return new TouchScreen(cdp);
  }

  constructor(cdp) {
    this.cdp = cdp;
    this.points = new Map();
  }

  #dispatch(type, touchPoints) {
    return this.cdp.send('Input.dispatchTouchEvent', { type, touchPoints });
  }

  #all() {
    return [...this.points].map(([id, p]) => ({ id, x: p.x, y: p.y }));
  }

  async down(id, x, y) {
    this.points.set(id, { x, y });
    await this.#dispatch('touchStart', this.#all());
  }

  async move(id, x, y) {
    this.points.set(id, { x, y });
    await this.#dispatch('touchMove', this.#all());
  }

  // Lifts one finger; the others stay down.
  async up(id) {
    const p = this.points.get(id);
    this.points.delete(id);
    await this.#dispatch('touchEnd', [{ id, x: p.x, y: p.y }]);
  }

  // The system takes every touch away (as when a gesture of the OS starts).
  async cancel() {
    this.points.clear();
    await this.#dispatch('touchCancel', []);
  }
}
