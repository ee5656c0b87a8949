// Pairing by PIN as a new user does it, in Chromium and in WebKit (the engine
// of every iPad browser): the bare address leads to the PIN page of the real
// server (e2e_host with the X11 backend on the "xorg" fixture's Xorg), a wrong
// code is refused with its text, the right one lands on a viewer that streams.
// The server's own headers apply, so a policy that makes the browser post the
// form without its origin shows here. A form on another site is refused.
import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import { launchBrowser, tabletContext, waitFor } from '../rig.mjs';
import { WebKitSession } from '../webkit/webdriver.mjs';
import { start, freePort } from './children.mjs';

const TOKEN = 'E2eP4irAbcDEF456ghiJKL789mnoPQ';
const PIN = '135790';  // e2e_host's
const WRONG_PIN = '246802';
const WRONG = 'Wrong code, try again. / Código incorrecto, intenta de nuevo.';
const { VANTREL_X_DISPLAY_FILE, VANTREL_E2E_HOST } = process.env;

let host;
let origin;

// A session of its own for each test: the PIN pairs one browser only.
beforeEach(async () => {
  assert.ok(VANTREL_X_DISPLAY_FILE && VANTREL_E2E_HOST,
    'run through CTest: the X display file and e2e_host are needed');
  const display = fs.readFileSync(VANTREL_X_DISPLAY_FILE, 'utf8').trim();
  const port = await freePort();
  origin = `http://127.0.0.1:${port}`;
  host = start(VANTREL_E2E_HOST, [display, String(port), TOKEN], { ...process.env, DISPLAY: display });
  await host.waitLine('ready');
});

afterEach(async () => {
  await host?.stop();
  host = null;
});

// What the viewer shows once it streams: a picture on the canvas and the
// connected dot.
function streamingState() {
  const c = document.getElementById('screen');
  return { width: c.width, height: c.height, on: document.getElementById('dot').classList.contains('on') };
}
const streaming = (s) => s && s.width > 0 && s.height > 0 && s.on;

test('Chromium: the bare address asks for the PIN, refuses a wrong one and pairs with the right one', async () => {
  const browser = await launchBrowser();
  try {
    const ctx = await tabletContext(browser, { viewport: { width: 1024, height: 768 } });
    const page = await ctx.newPage();
    await page.goto(`${origin}/`);
    assert.equal(new URL(page.url()).pathname, '/pair');

    await page.locator('input[name="pin"]').fill('');
    await page.keyboard.type(WRONG_PIN);
    await Promise.all([page.waitForURL('**/pair?err=wrong'), page.click('button[type="submit"]')]);
    await waitFor(async () => (await page.textContent('#err')) === WRONG, 'the wrong-code text');

    const closedBefore = host.lines.length;
    await page.locator('input[name="pin"]').fill('');
    await page.keyboard.type(PIN);
    await Promise.all([page.waitForURL(`**/?t=${TOKEN}`), page.click('button[type="submit"]')]);
    await waitFor(async () => streaming(await page.evaluate(streamingState)), 'a streaming viewer', 30000);
    await host.waitLine('clients 1', closedBefore);
    await ctx.close();
    await host.waitLine('clients 0', closedBefore);
  } finally {
    await browser.close();
  }
});

test('WebKit: the bare address asks for the PIN, refuses a wrong one and pairs with the right one', async () => {
  const browser = await WebKitSession.start();
  try {
    await browser.navigate(`${origin}/`);
    assert.equal(new URL(await browser.currentUrl()).pathname, '/pair');

    await browser.type('input[name="pin"]', WRONG_PIN);
    await browser.click('button[type="submit"]');
    await waitFor(async () => (await browser.currentUrl()).endsWith('/pair?err=wrong'), 'the PIN page again');
    await waitFor(async () => (await browser.execute(() => document.getElementById('err').textContent)) === WRONG,
      'the wrong-code text');

    const closedBefore = host.lines.length;
    await browser.clear('input[name="pin"]');
    await browser.type('input[name="pin"]', PIN);
    await browser.click('button[type="submit"]');
    let at = '';
    await waitFor(async () => (at = await browser.currentUrl()).endsWith(`/?t=${TOKEN}`), 'the viewer address')
      .catch((e) => { throw new Error(`${e.message}; the browser is at ${at}`); });
    await waitFor(async () => streaming(await browser.execute(streamingState)), 'a streaming viewer', 30000);
    await host.waitLine('clients 1', closedBefore);
    await browser.navigate('about:blank');
    await host.waitLine('clients 0', closedBefore);
  } finally {
    await browser.close();
  }
});

test('a PIN form on another site is refused, even with the right PIN', async () => {
  // The other site: a page of its own origin whose form posts to the computer.
  const site = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(`<!DOCTYPE html><form method="post" action="${origin}/pair">
      <input name="pin" value="${PIN}"><button type="submit">Go</button></form>`);
  });
  await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));
  const browser = await launchBrowser();
  try {
    const page = await (await tabletContext(browser)).newPage();
    await page.goto(`http://127.0.0.1:${site.address().port}/`);
    const [answer] = await Promise.all([
      page.waitForResponse((r) => r.url() === `${origin}/pair` && r.request().method() === 'POST'),
      page.click('button[type="submit"]'),
    ]);
    assert.equal(answer.status(), 403);
    assert.equal(await page.textContent('body'), 'cross-site form');
    assert.ok(!page.url().includes(TOKEN), 'the other site never reaches the token');
  } finally {
    await browser.close();
    await new Promise((resolve) => site.close(resolve));
  }
});
