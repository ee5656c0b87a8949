// The viewer page's wake lock with the low-power banner, the full-screen
// button and the home-screen hint.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openViewer, showFrame, makeJpeg, waitFor, instrumentAudio } from './rig.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

// Init script: a wake-lock service whose answer the test sets in
// window.__wakeAnswer ("grant", or the name of the error to refuse with).
const mockWakeLock = (answer) => {
  window.__wakeAnswer = answer;
  window.__wakeRequests = [];
  window.__locks = [];
  const service = {
    request(type) {
      window.__wakeRequests.push(type);
      if (window.__wakeAnswer === 'grant') {
        const lock = new EventTarget();
        window.__locks.push(lock);
        return Promise.resolve(lock);
      }
      return Promise.reject(new DOMException('refused', window.__wakeAnswer));
    },
  };
  Object.defineProperty(Navigator.prototype, 'wakeLock', { get: () => service, configurable: true });
};

async function streaming(initScripts) {
  const v = await openViewer(browser, { initScripts });
  v.stream = await v.server.greeted(0);
  await showFrame(v, v.stream, await makeJpeg(browser, 80, 40, '#333'), 80, 40);
  return v;
}

const bannerShown = (page) => page.evaluate(() => document.getElementById('sleepwarn').classList.contains('show'));
const requests = (page) => page.evaluate(() => window.__wakeRequests.length);

// Sends a cursor message and waits until the page has asked for the lock again or not.
async function cursorMessage(v) {
  v.stream.sendJson({ x: 5, y: 5, visible: true, w: 80, h: 40 });
  await waitFor(() => v.page.evaluate(() => document.getElementById('cursor').style.opacity === '1'), 'the cursor');
}

test('a refused wake lock shows the low-power banner; a tap dismisses it', async (t) => {
  for (const [answer, shown] of [['NotAllowedError', true], ['NotSupportedError', false], ['AbortError', false]]) {
    await t.test(answer, async () => {
      const v = await streaming([[mockWakeLock, answer]]);
      try {
        await waitFor(async () => (await requests(v.page)) >= 1, 'the first request');
        await cursorMessage(v);
        assert.deepEqual(await v.page.evaluate(() => window.__wakeRequests[0]), 'screen');
        assert.equal(await bannerShown(v.page), shown);
        if (!shown) return;
        assert.equal(await v.page.evaluate(() => document.getElementById('sleepwarn').innerText),
          '⚠️ La pantalla puede apagarse sola: desactiva Ahorro de energía y pon Bloqueo automático en «Nunca».\n' +
          'Screen may sleep: turn off Low Power Mode and set Auto-Lock to Never. (toca para cerrar / tap to dismiss)');
        // It slides into view below the top edge.
        await waitFor(() => v.page.evaluate(() => document.getElementById('sleepwarn').getBoundingClientRect().top >= 0),
          'the banner in view');
        await v.page.tap('#sleepwarn');
        assert.equal(await bannerShown(v.page), false);
        // The refusals that follow each cursor message do not bring it back.
        const before = await requests(v.page);
        await cursorMessage(v);
        v.stream.sendJson({ x: 6, y: 5, visible: true, w: 80, h: 40 });
        await waitFor(async () => (await requests(v.page)) > before, 'another request');
        assert.equal(await bannerShown(v.page), false);
      } finally {
        await v.close();
      }
    });
  }
});

test('a granted lock hides the banner and is held until released', async () => {
  const v = await streaming([[mockWakeLock, 'NotAllowedError']]);
  try {
    await waitFor(() => bannerShown(v.page), 'the banner');
    await v.page.evaluate(() => { window.__wakeAnswer = 'grant'; });
    await cursorMessage(v);
    await waitFor(async () => !(await bannerShown(v.page)), 'the banner gone after the grant');
    const held = await requests(v.page);
    // While held, cursor messages and a return to visibility ask for nothing.
    await cursorMessage(v);
    await v.page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    await cursorMessage(v);
    assert.equal(await requests(v.page), held);
    // The tablet drops the lock when the page is hidden; coming back asks again.
    await v.page.evaluate(() => window.__locks.at(-1).dispatchEvent(new Event('release')));
    await v.page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    await waitFor(async () => (await requests(v.page)) === held + 1, 'a new request on visibility');
    // A refusal after a grant shows the banner again, even after an earlier dismissal.
    await v.page.evaluate(() => { window.__wakeAnswer = 'NotAllowedError'; });
    await v.page.evaluate(() => window.__locks.at(-1).dispatchEvent(new Event('release')));
    await cursorMessage(v);
    await waitFor(() => bannerShown(v.page), 'the banner back');
  } finally {
    await v.close();
  }
});

// Init script: replaces the full-screen requests by recorders.
const mockFullscreen = (kind) => {
  window.__fullscreen = [];
  const proto = Element.prototype;
  delete proto.webkitRequestFullscreen;
  if (kind === 'standard-refused') {
    proto.requestFullscreen = function () {
      window.__fullscreen.push('standard');
      return Promise.reject(new TypeError('refused'));
    };
  } else {
    Object.defineProperty(proto, 'requestFullscreen', { value: undefined, configurable: true });
    if (kind === 'webkit') proto.webkitRequestFullscreen = function () { window.__fullscreen.push('webkit'); };
  }
};

test('the full-screen button hides the overlay, asks for full screen, the lock and audio', async (t) => {
  for (const [kind, asked] of [['standard-refused', ['standard']], ['webkit', ['webkit']], ['none', []]]) {
    await t.test(kind, async () => {
      const v = await streaming([[mockFullscreen, kind], [mockWakeLock, 'grant'], instrumentAudio]);
      try {
        await waitFor(async () => (await requests(v.page)) === 1, 'the first-frame request');
        await v.page.evaluate(() => window.__locks[0].dispatchEvent(new Event('release')));
        // A keyboard press on the button: no pointer, so audio is unlocked by the button itself.
        await v.page.focus('#go');
        await v.page.keyboard.press('Enter');
        await waitFor(() => v.page.evaluate(() => document.getElementById('overlay').classList.contains('hidden')),
          'the overlay hidden');
        assert.deepEqual(await v.page.evaluate(() => window.__fullscreen), asked);
        assert.equal(await requests(v.page), 2);
        assert.equal(await v.page.evaluate(() => window.__contexts.length), 1);
        assert.deepEqual(v.errors, []);
        // The button stays in the overlay for later.
        assert.equal(await v.page.evaluate(() => getComputedStyle(document.getElementById('go')).display), 'block');
      } finally {
        await v.close();
      }
    });
  }
});

const HINT = 'Para pantalla completa real: Compartir → Añadir a pantalla de inicio. / ' +
             'For true fullscreen: Share → Add to Home Screen.';

test('the home-screen hint shows only in an iOS Safari tab', async (t) => {
  const setStandalone = (value) => {
    if (value !== 'absent') Object.defineProperty(Navigator.prototype, 'standalone', { get: () => value, configurable: true });
  };
  for (const [standalone, shown] of [[false, true], [true, false], ['absent', false]]) {
    await t.test(`standalone ${standalone}`, async () => {
      const v = await openViewer(browser, { initScripts: [[setStandalone, standalone]] });
      try {
        const hint = () => v.page.evaluate(() => {
          const el = document.getElementById('fshint');
          return [getComputedStyle(el).display !== 'none', el.textContent];
        });
        v.stream = await v.server.greeted(0);
        assert.deepEqual(await hint(), [false, '']);
        await showFrame(v, v.stream, await makeJpeg(browser, 80, 40, '#333'), 80, 40);
        assert.deepEqual(await hint(), shown ? [true, HINT] : [false, '']);
      } finally {
        await v.close();
      }
    });
  }
});
