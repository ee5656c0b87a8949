// The viewer page as a document: self-contained, its head, its elements and
// their stacking, and the manifest that the browser can fetch.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, openViewer, showFrame, makeJpeg, waitFor } from './rig.mjs';
import { webDir } from './test_server.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

test('the page is one self-contained document with the banner written as character references', () => {
  const source = fs.readFileSync(path.join(webDir, 'viewer.html'), 'utf8');
  assert.ok(!/<script[^>]*\ssrc=/i.test(source), 'no script file');
  assert.ok(!/rel="stylesheet"/i.test(source), 'no style sheet file');
  const style = source.match(/<style>(.*?)<\/style>/s)[1];
  assert.ok(!/@import|url\(/i.test(style), 'nothing loaded by the style');
  const banner = source.match(/<div id="sleepwarn">(.*?)<\/div>/s)[1];
  for (const ref of ['&#9888;&#65039;', '&iacute;', '&aacute;', '&laquo;', '&raquo;']) {
    assert.ok(banner.includes(ref), `banner source has ${ref}`);
  }
  assert.ok(!/[^\x00-\x7f]/.test(banner), 'banner source is plain ASCII');
});

test('head, elements and their order', async () => {
  const v = await openViewer(browser);
  try {
    const head = await v.page.evaluate(() => {
      const meta = (name) => document.querySelector(`meta[name="${name}"]`)?.content;
      return {
        charset: document.characterSet,
        viewport: meta('viewport'),
        capable: meta('apple-mobile-web-app-capable'),
        statusBar: meta('apple-mobile-web-app-status-bar-style'),
        icon: document.querySelector('link[rel="apple-touch-icon"]')?.getAttribute('href'),
        title: document.title,
      };
    });
    assert.deepEqual(head, {
      charset: 'UTF-8',
      viewport: 'width=device-width, initial-scale=1, maximum-scale=1, user-scalable=no, viewport-fit=cover',
      capable: 'yes',
      statusBar: 'black-translucent',
      icon: '/apple-touch-icon.png',
      title: 'Vantrel',
    });
    const body = await v.page.evaluate(() => ({
      order: Array.from(document.body.children).filter((e) => e.tagName !== 'SCRIPT')
        .map((e) => `${e.tagName.toLowerCase()}#${e.id}`),
      overlay: Array.from(document.getElementById('overlay').children)
        .map((e) => `${e.tagName.toLowerCase()}#${e.id}:${e.textContent}`),
      trap: ['autocapitalize', 'autocomplete', 'autocorrect', 'spellcheck']
        .map((a) => document.getElementById('kbtrap').getAttribute(a)),
      keyboard: [document.getElementById('kbtoggle').textContent, document.getElementById('kbtoggle').getAttribute('aria-label')],
      arrow: document.querySelector('#cursor svg path').getAttribute('d'),
    }));
    assert.deepEqual(body, {
      order: ['canvas#screen', 'div#cursor', 'input#kbtrap', 'div#sleepwarn', 'button#kbtoggle', 'div#overlay'],
      overlay: ['div#dot:', 'h1#:Vantrel', 'p#msg:Conectando con tu Mac… / Connecting to your Mac…',
                'button#go:Pantalla completa · Full Screen', 'p#fshint:'],
      trap: ['off', 'off', 'off', 'false'],
      keyboard: ['\u2328', 'Keyboard'],
      arrow: 'M0 0L0 10L2.5 7.5L5 12L7 10.5L4.5 6L7 6L0 0Z',
    });
  } finally {
    await v.close();
  }
});

test("the status text names the computer in the words of the server's system", async () => {
  const cases = [
    ['macos', 'Conectando con tu Mac… / Connecting to your Mac…'],
    ['linux', 'Conectando con tu computadora… / Connecting to your computer…'],
  ];
  for (const [wording, connecting] of cases) {
    const v = await openViewer(browser, { wording });
    try {
      assert.equal(await v.page.locator('#msg').innerText(), connecting, wording);
      assert.ok(!(await v.page.content()).includes('{{'), `${wording}: no placeholder left`);
    } finally {
      await v.close();
    }
  }
});

test('stacking: buttons above the overlay, the overlay above the canvas until it hides', async () => {
  const v = await openViewer(browser, { paused: true });
  const topAt = (x, y) => v.page.evaluate(([px, py]) => {
    const el = document.elementFromPoint(px, py);
    return el.id || el.parentElement.id;
  }, [x, y]);
  try {
    const s = await v.server.greeted(0);
    await showFrame(v, s, await makeJpeg(browser, 800, 400, '#333'), 800, 400);
    s.sendJson({ x: 760, y: 360, visible: true, w: 800, h: 400 });
    await waitFor(() => v.page.evaluate(() => document.getElementById('cursor').style.opacity === '1'), 'the cursor');
    // The pointer overlay lies over the keyboard button but lets touches through.
    assert.equal(await topAt(762, 362), 'kbtoggle');
    assert.equal(await topAt(20, 200), 'overlay');
    await v.page.clock.runFor(1500);
    assert.equal(await topAt(20, 200), 'screen');
    const z = await v.page.evaluate(() => ['cursor', 'kbtoggle', 'sleepwarn']
      .map((id) => getComputedStyle(document.getElementById(id)).zIndex));
    assert.deepEqual(z, ['999', '998', '997']);
  } finally {
    await v.close();
  }
});

test('the manifest link carries the page query so the browser may fetch the manifest', async (t) => {
  for (const [query, href, fetched] of [['?t=secret', '/manifest.json?t=secret', true],
                                        ['', '/manifest.json', false]]) {
    await t.test(query || '(no query)', async () => {
      const v = await openViewer(browser, { query });
      try {
        assert.equal(await v.page.evaluate(() => document.querySelector('link[rel="manifest"]').getAttribute('href')), href);
        const cdp = await v.ctx.newCDPSession(v.page);
        const manifest = await cdp.send('Page.getAppManifest', {});
        assert.equal(new URL(manifest.url).pathname + new URL(manifest.url).search, href);
        if (fetched) assert.equal(JSON.parse(manifest.data).name, 'Vantrel');
        else assert.equal(manifest.data ?? '', '');
      } finally {
        await v.close();
      }
    });
  }
});
