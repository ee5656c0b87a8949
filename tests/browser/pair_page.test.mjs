// The PIN page (web/pair.html) in Chromium: the error texts its script reads
// from the query string, and the form it posts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, tabletContext, TestServer, waitFor } from './rig.mjs';
import { webDir } from './test_server.mjs';

const WRONG = 'Wrong code, try again. / Código incorrecto, intenta de nuevo.';
const LOCKED = 'Too many attempts — wait 30 seconds. / Demasiados intentos — espera 30 segundos.';

let browser;
let server;
before(async () => {
  assert.ok(fs.existsSync(path.join(webDir, 'pair.html')), 'web/pair.html is missing');
  browser = await launchBrowser();
  server = await new TestServer().start();
});
after(async () => {
  await server?.stop();
  await browser?.close();
});

async function openPair(query) {
  const ctx = await tabletContext(browser);
  const page = await ctx.newPage();
  await page.goto(`${server.origin}/pair${query}`);
  return page;
}

test('the error block shows the text named by "err"', async (t) => {
  const cases = [
    ['?err=wrong', WRONG],
    ['?err=locked', LOCKED],
    ['', ''],
    ['?err=', ''],
    ['?err=WRONG', ''],
    ['?err=expired', ''],
    ['?x=1&err=locked', LOCKED],
  ];
  for (const [query, shown] of cases) {
    await t.test(query || '(no query)', async () => {
      const page = await openPair(query);
      try {
        assert.equal(await page.title(), 'Vantrel — Pair');
        assert.equal(await page.textContent('#err'), shown);
      } finally {
        await page.context().close();
      }
    });
  }
});

test("the instruction names the computer in the words of the server's system", async () => {
  const cases = [
    ['macos', 'Enter the 6-digit code shown on your Mac. / Ingresa el código de 6 dígitos que aparece en tu Mac.'],
    ['linux', 'Enter the 6-digit code shown on your computer. / ' +
      'Ingresa el código de 6 dígitos que aparece en tu computadora.'],
  ];
  for (const [wording, instruction] of cases) {
    const own = await new TestServer({ wording }).start();
    const ctx = await tabletContext(browser);
    try {
      const page = await ctx.newPage();
      await page.goto(`${own.origin}/pair`);
      assert.equal(await page.locator('#instruction').innerText(), instruction, wording);
    } finally {
      await ctx.close();
      await own.stop();
    }
  }
});

test('the form posts six digits as "pin" and shows the answer it is sent to', async () => {
  const page = await openPair('');
  try {
    // The field takes the focus by itself and no more than six characters.
    assert.equal(await page.evaluate(() => document.activeElement.name), 'pin');
    await page.keyboard.type('12345678');
    assert.equal(await page.inputValue('input[name="pin"]'), '123456');
    await Promise.all([page.waitForURL('**/pair?err=wrong'), page.click('button[type="submit"]')]);
    assert.deepEqual(server.pairPosts.at(-1), { type: 'application/x-www-form-urlencoded', body: 'pin=123456' });
    await waitFor(async () => (await page.textContent('#err')) === WRONG, 'the wrong-code text');
  } finally {
    await page.context().close();
  }
});
