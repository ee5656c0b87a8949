// The viewer page in WebKit, the engine of every browser on an iPad: the
// greeting and the tablet's id, a whole picture, and an update of PNG and JPEG
// rectangles composed onto it, seen in WebKitGTK's MiniBrowser.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import zlib from 'node:zlib';
import { TestServer } from '../test_server.mjs';
import { waitFor, waitForValue } from '../wait.mjs';
import { WebKitSession } from './webdriver.mjs';

const CAPS = ['regions', 'cursor', 'lossless', 'moves'];

let browser;
before(async () => { browser = await WebKitSession.start(); });
after(async () => { await browser?.close(); });

// One viewer page on its own test server (so its own origin and storage).
async function openViewer(query = '?t=secret') {
  const server = await new TestServer({ wording: 'macos' }).start();
  await browser.navigate(server.origin + '/' + query);
  return server;
}

// JPEG files made by WebKit's own encoder, as the Chromium tests use Chromium's:
// a solid colour, another in the right half so that orientation shows.
async function makeJpeg(width, height, left, right = left) {
  await browser.navigate('about:blank');
  const base64 = await browser.executeAsync((w, h, l, r) => new Promise((resolve, reject) => {
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    const g = c.getContext('2d');
    g.fillStyle = l;
    g.fillRect(0, 0, w, h);
    g.fillStyle = r;
    g.fillRect(Math.floor(w / 2), 0, w - Math.floor(w / 2), h);
    const url = c.toDataURL('image/jpeg', 0.95);
    if (!url.startsWith('data:image/jpeg;base64,')) reject(new Error('no JPEG encoder: ' + url.slice(0, 30)));
    resolve(url.slice(url.indexOf(',') + 1));
  }), width, height, left, right);
  return Buffer.from(base64, 'base64');
}

// A PNG file as the server writes it: 8-bit RGB, or a palette of 1 to 8 bits
// a pixel; no colour-space chunks. `colour(x, y)` gives [r, g, b].
function makePng(width, height, depth, colour, palette = null) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(Buffer.concat([head.subarray(4), data])) >>> 0);
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = depth;
  ihdr[9] = palette ? 3 : 2;
  const rowBytes = palette ? Math.ceil(width * depth / 8) : width * 3;
  const raw = Buffer.alloc(height * (1 + rowBytes));
  for (let y = 0; y < height; ++y) {
    const row = raw.subarray(y * (1 + rowBytes) + 1, (y + 1) * (1 + rowBytes));
    for (let x = 0; x < width; ++x) {
      const c = colour(x, y);
      if (!palette) {
        row.set(c, x * 3);
        continue;
      }
      const index = palette.findIndex((p) => p.every((v, i) => v === c[i]));
      const bit = x * depth;
      row[bit >> 3] |= index << (8 - depth - (bit & 7));
    }
  }
  const parts = [Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr)];
  if (palette) parts.push(chunk('PLTE', Buffer.from(palette.flat())));
  parts.push(chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0)));
  return Buffer.concat(parts);
}

const canvasSize = () => browser.execute(() => {
  const c = document.getElementById('screen');
  return { width: c.width, height: c.height, dot: document.getElementById('dot').classList.contains('on') };
});

// The canvas's pixels as RGB rows, from base64 (a plain array of bytes is slow to pass).
async function canvasPixels() {
  const { width, height, data } = await browser.execute(() => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let text = '';
    for (let i = 0; i < d.length; i += 0x8000) text += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
    return { width: c.width, height: c.height, data: btoa(text) };
  });
  const bytes = Buffer.from(data, 'base64');
  return { width, height, at: (x, y) => [...bytes.subarray((y * width + x) * 4, (y * width + x) * 4 + 3)] };
}

const near = (got, want) => got.every((c, i) => Math.abs(c - want[i]) < 40);

test('the greeting names the window size, what the page understands and the tablet, which a reload keeps', async () => {
  await browser.setWindowRect({ width: 800, height: 600 });
  const server = await openViewer();
  try {
    const s = await server.greeted(0);
    const [w, h] = await browser.execute(() => [Math.round(innerWidth * devicePixelRatio), Math.round(innerHeight * devicePixelRatio)]);
    assert.equal(s.texts.length, 1);
    const tablet = s.messages[0].tablet;
    assert.match(tablet, /^[0-9a-f]{32}$/);
    assert.deepEqual(s.messages[0], { type: 'hello', vw: w, vh: h, caps: CAPS, tablet });
    assert.equal(s.url, '/stream?t=secret');

    // Turned to portrait, then reloaded: the new size, the same tablet.
    await browser.setWindowRect({ width: 500, height: 700 });
    await waitFor(() => browser.execute(() => innerWidth === 500), 'the narrower window');
    await browser.refresh();
    const again = await server.greeted(1);
    const [w2, h2] = await browser.execute(() => [Math.round(innerWidth * devicePixelRatio), Math.round(innerHeight * devicePixelRatio)]);
    assert.notDeepEqual([w2, h2], [w, h]);
    assert.deepEqual(again.messages, [{ type: 'hello', vw: w2, vh: h2, caps: CAPS, tablet }]);
  } finally {
    await server.stop();
  }
});

test('a whole picture is drawn at its size, the right way round', async (t) => {
  const jpeg = await makeJpeg(96, 48, '#ff0000', '#0000ff');
  const cases = [
    // What the server sends this page, which announces its capabilities.
    { name: 'as one rectangle of an update', send: (s) => {
      s.sendText(JSON.stringify({ x: 0, y: 0, visible: true, w: 96, h: 48, rects: [[0, 0, 96, 48, 'jpeg']] }));
      s.sendBinary(jpeg);
    } },
    // What a server that ignores the capabilities sends: the picture alone.
    { name: 'as a picture alone', send: (s) => s.sendBinary(jpeg) },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const server = await openViewer();
      try {
        const s = await server.greeted(0);
        const blank = await canvasSize();
        assert.ok(!blank.dot && blank.width !== 96, `nothing drawn before the picture: ${JSON.stringify(blank)}`);
        c.send(s);
        await waitForValue(canvasSize, (v) => v.width === 96 && v.height === 48 && v.dot, 'the picture on the canvas');
        const p = await canvasPixels();
        for (const [x, y] of [[2, 2], [20, 40], [45, 24]]) assert.ok(near(p.at(x, y), [255, 0, 0]), `red at ${x},${y}: ${p.at(x, y)}`);
        for (const [x, y] of [[51, 2], [93, 45], [70, 24]]) assert.ok(near(p.at(x, y), [0, 0, 255]), `blue at ${x},${y}: ${p.at(x, y)}`);
      } finally {
        await server.stop();
      }
    });
  }
});

test('an update of PNG and JPEG rectangles is composed onto the picture, the PNG ones pixel-exact', async () => {
  const grey = [128, 128, 128];
  const base = await makeJpeg(160, 80, '#808080');
  const yellow = await makeJpeg(16, 16, '#ffff00');
  const palette = [[0, 0, 0], [255, 255, 255], [200, 30, 60], [10, 120, 250], [17, 34, 51], [250, 240, 1],
                   [90, 91, 92], [1, 2, 3], [128, 0, 128], [0, 128, 0], [64, 200, 200], [255, 128, 0],
                   [3, 250, 7], [99, 66, 33], [180, 180, 10], [33, 66, 99], [7, 8, 9]];
  // Colours that vary along rows and columns, so a shifted, mirrored or
  // mis-packed row shows.
  const pick = (n) => (x, y) => palette[(x * 3 + y * 5 + ((x * y) >> 2)) % n];
  const rects = [
    // [x, y, width, height], bits a pixel, colours (null: RGB, every pixel its own)
    { at: [3, 5, 13, 7], depth: 1, colour: pick(2) },
    { at: [20, 5, 11, 9], depth: 2, colour: pick(4) },
    { at: [40, 5, 9, 10], depth: 4, colour: pick(16) },
    { at: [60, 5, 21, 12], depth: 8, colour: pick(17) },
    { at: [90, 40, 37, 23], depth: 8, colour: (x, y) => [x * 7 & 255, y * 11 & 255, (x * y) & 255], rgb: true },
  ];
  const server = await openViewer();
  try {
    const s = await server.greeted(0);
    s.sendText(JSON.stringify({ x: 0, y: 0, visible: true, w: 160, h: 80, rects: [[0, 0, 160, 80, 'jpeg']] }));
    s.sendBinary(base);
    await waitForValue(canvasSize, (v) => v.width === 160 && v.dot, 'the whole picture');

    const jpegAt = [130, 2, 16, 16];
    s.sendText(JSON.stringify({ x: 0, y: 0, visible: true, w: 160, h: 80,
      rects: [...rects.map((r) => [...r.at, 'png']), [...jpegAt, 'jpeg']] }));
    for (const r of rects) {
      const colours = r.rgb ? null : palette.slice(0, 1 << r.depth);
      s.sendBinary(makePng(r.at[2], r.at[3], r.rgb ? 8 : r.depth, r.colour, colours));
    }
    s.sendBinary(yellow);
    await waitFor(async () => near((await canvasPixels()).at(138, 10), [255, 255, 0]), 'the update');

    const p = await canvasPixels();
    const inside = (x, y, [rx, ry, rw, rh]) => x >= rx && y >= ry && x < rx + rw && y < ry + rh;
    for (const r of rects) {
      const [rx, ry, rw, rh] = r.at;
      let wrong = null;
      let count = 0;
      for (let y = 0; y < rh; ++y) {
        for (let x = 0; x < rw; ++x) {
          const got = p.at(rx + x, ry + y);
          const want = r.colour(x, y);
          if (got.some((v, i) => v !== want[i])) {
            count++;
            wrong ??= { x, y, got, want };
          }
        }
      }
      assert.equal(count, 0, `${r.rgb ? 'RGB' : r.depth + '-bit palette'} PNG at ${r.at}: ${count} pixels differ, first ${JSON.stringify(wrong)}`);
    }
    // Beside the rectangles the picture stays as it was.
    for (let y = 0; y < 80; ++y) {
      for (let x = 0; x < 160; ++x) {
        if (inside(x, y, jpegAt)) {
          assert.ok(near(p.at(x, y), [255, 255, 0]), `the JPEG rectangle at ${x},${y}: ${p.at(x, y)}`);
        } else if (!rects.some((r) => inside(x, y, r.at))) {
          assert.ok(near(p.at(x, y), grey), `the picture at ${x},${y}: ${p.at(x, y)}`);
        }
      }
    }
  } finally {
    await server.stop();
  }
});

test('a screen the computer paused is said in both languages, and the page greets again later', async () => {
  const server = await openViewer();
  try {
    const s = await server.greeted(0);
    s.refuse(4001, 'The computer paused the screen.');
    const said = await waitForValue(() => browser.execute(() => document.getElementById('msg').textContent),
                                    (text) => text.startsWith('Tu Mac pausó'), 'the pause text');
    assert.equal(said, 'Tu Mac pausó la pantalla (bloqueada, o dejó de compartirla); volverá sola. / ' +
                       'Your Mac paused the screen (locked, or its sharing stopped); it comes back by itself.');
    await server.greeted(1);
  } finally {
    await server.stop();
  }
});
