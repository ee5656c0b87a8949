// A W3C WebDriver client for WebKitGTK: Debian's WebKitWebDriver driving its
// MiniBrowser on an X server of its own (Xvfb), so nothing shows on a desktop
// and parallel tests never share a display. Plain fetch on loopback.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { freePort } from '../e2e/children.mjs';
import { waitFor } from '../wait.mjs';

const DRIVER = process.env.VANTREL_WEBKIT_DRIVER || '/usr/bin/WebKitWebDriver';
const XVFB = process.env.VANTREL_XVFB || '/usr/bin/Xvfb';

function requireProgram(file, pkg) {
  try {
    fs.accessSync(file, fs.constants.X_OK);
  } catch {
    throw new Error(`${file} is missing: install Debian's ${pkg} (scripts/install-deps does)`);
  }
}

// Xvfb picks a free display itself and writes its number to the given fd.
async function startXvfb() {
  const child = spawn(XVFB, ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  let exited = null;
  child.stdio[3].on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { err += d; });
  child.on('exit', (code) => { exited = code; });
  try {
    await waitFor(() => /\n/.test(out) || exited !== null, 'Xvfb to name its display');
  } catch (e) {
    child.kill('SIGKILL');
    throw e;
  }
  if (exited !== null) throw new Error(`Xvfb exited with ${exited}: ${err}`);
  return { child, display: ':' + out.trim() };
}


function stop(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    child.once('exit', resolve);
    child.kill('SIGTERM');
    setTimeout(() => child.kill('SIGKILL'), 5000).unref();
  });
}

class WebDriverError extends Error {}

export class WebKitSession {
  // Starts the display, the driver and one MiniBrowser window.
  static async start() {
    requireProgram(DRIVER, 'webkit2gtk-driver');
    requireProgram(XVFB, 'xvfb');
    const x = await startXvfb();
    const session = new WebKitSession(x);
    try {
      await session.#startDriver();
      await session.#newSession();
    } catch (e) {
      await session.close();
      throw e;
    }
    return session;
  }

  constructor(x) {
    this.x = x;
    this.driver = null;
    this.log = '';
    this.id = null;
  }

  async #startDriver() {
    // Another program may take the port between looking and listening: try again then.
    for (let attempt = 0; ; ++attempt) {
      const port = await freePort();
      const child = spawn(DRIVER, [`--port=${port}`, '--host=local'], {
        stdio: ['ignore', 'pipe', 'pipe'],
        env: { ...process.env, DISPLAY: this.x.display, WAYLAND_DISPLAY: '', GDK_BACKEND: 'x11',
               // Software drawing: no GPU on a virtual display.
               LIBGL_ALWAYS_SOFTWARE: '1' },
      });
      child.stdout.on('data', (d) => { this.log += d; });
      child.stderr.on('data', (d) => { this.log += d; });
      this.driver = child;
      this.base = `http://127.0.0.1:${port}`;
      try {
        await waitFor(async () => {
          if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited: ${this.log}`);
          let ready = false;
          try {
            const r = await fetch(`${this.base}/status`);
            ready = r.ok && (await r.json()).value.ready;
          } catch {
            return false;
          }
          // A driver that lost the port exits at once; the answer was another's.
          return ready && child.exitCode === null;
        }, 'WebKitWebDriver to listen');
        return;
      } catch (e) {
        await stop(child);
        if (attempt >= 2) throw e;
      }
    }
  }

  async #newSession() {
    const value = await this.#request('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          // The driver's own browser (MiniBrowser, from libwebkit2gtk) unless told
          // otherwise; it accepts automation only when started for it.
          'webkitgtk:browserOptions': {
            ...(process.env.VANTREL_WEBKIT_BROWSER ? { binary: process.env.VANTREL_WEBKIT_BROWSER } : {}),
            args: ['--automation'],
          },
        },
      },
    });
    this.id = value.sessionId;
    this.capabilities = value.capabilities;
  }

  async #request(method, path, body) {
    const r = await fetch(this.base + path, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await r.text();
    let json;
    try {
      json = JSON.parse(text);
    } catch {
      throw new WebDriverError(`${method} ${path}: HTTP ${r.status}: ${text}`);
    }
    if (!r.ok || (json.value && json.value.error)) {
      throw new WebDriverError(`${method} ${path}: ${json.value?.error}: ${json.value?.message}`);
    }
    return json.value;
  }

  #command(method, path, body) {
    return this.#request(method, `/session/${this.id}${path}`, body);
  }

  navigate(url) { return this.#command('POST', '/url', { url }); }
  currentUrl() { return this.#command('GET', '/url'); }

  // An element by CSS selector, handled as the user handles it: keys typed
  // into it and clicks through the browser's own input path.
  async element(selector) {
    const value = await this.#command('POST', '/element', { using: 'css selector', value: selector });
    return Object.values(value)[0];
  }
  async type(selector, text) {
    const id = await this.element(selector);
    return this.#command('POST', `/element/${id}/value`, { text });
  }
  async click(selector) {
    const id = await this.element(selector);
    return this.#command('POST', `/element/${id}/click`, {});
  }
  async clear(selector) {
    const id = await this.element(selector);
    return this.#command('POST', `/element/${id}/clear`, {});
  }
  refresh() { return this.#command('POST', '/refresh', {}); }
  setWindowRect(rect) { return this.#command('POST', '/window/rect', rect); }

  // Runs a function's source in the page; arguments go as JSON.
  execute(fn, ...args) {
    return this.#command('POST', '/execute/sync', { script: `return (${fn}).apply(null, arguments);`, args });
  }

  // Like execute, for a function that returns a promise.
  executeAsync(fn, ...args) {
    return this.#command('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
               Promise.resolve((${fn}).apply(null, Array.from(arguments).slice(0, -1)))
                 .then(done, (e) => done({ __error: String(e) }));`,
      args,
    }).then((v) => {
      if (v && v.__error) throw new WebDriverError(v.__error);
      return v;
    });
  }

  async close() {
    if (this.id) {
      try { await this.#request('DELETE', `/session/${this.id}`); } catch { /* the driver went first */ }
      this.id = null;
    }
    await stop(this.driver);
    await stop(this.x.child);
  }
}
