// The viewer page's audio socket: header, unlock by the first touch, buffer
// layout and back-to-back scheduling on the audio clock.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openViewer, waitFor, TouchScreen, instrumentSockets, instrumentAudio } from './rig.mjs';

const JITTER_SEC = 0.12;

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const f32 = (values) => Buffer.from(new Float32Array(values).buffer);
const fround = (values) => values.map(Math.fround);
const ramp = (n, scale) => Array.from({ length: n }, (_, i) => (i + 1) * scale);

async function audioViewer(options = {}) {
  const v = await openViewer(browser, { initScripts: [instrumentSockets, instrumentAudio], ...options });
  v.audio = await v.server.nextAudio(0);
  v.touch = await TouchScreen.attach(v.page);
  v.received = () => v.page.evaluate(() => window.__received.audio);
  v.starts = () => v.page.evaluate(() => window.__starts);
  // Sends messages on the current audio socket and waits until the page has handled them.
  v.deliver = async (...messages) => {
    const before = await v.received();
    for (const m of messages) {
      if (typeof m === 'string') v.audio.sendText(m);
      else v.audio.sendBinary(m);
    }
    await waitFor(async () => (await v.received()) >= before + messages.length, 'the audio messages handled');
  };
  v.unlock = async () => {
    await v.touch.down(9, 400, 200);
    await v.touch.up(9);
    await waitFor(() => v.page.evaluate(() => window.__contexts.length === 1 &&
                                              window.__contexts[0].state === 'running'), 'a running audio context');
  };
  return v;
}

test('chunks before the first touch are dropped; stereo plays back to back from then on', async () => {
  const v = await audioViewer();
  try {
    await v.deliver('{"channels":2,"sampleRate":48000.0}', f32(ramp(960, 0.001)));
    assert.deepEqual(await v.starts(), []);
    assert.equal(await v.page.evaluate(() => window.__contexts.length), 0);

    // The first touch lands on the overlay, which is enough.
    await v.unlock();
    const first = ramp(960, 0.001).map((x, i) => (i % 2 ? -x : x));
    await v.deliver(f32(first), f32([0.5, -0.5, 0.25]));
    const starts = await v.starts();
    assert.equal(starts.length, 2);
    const [a, b] = starts;
    assert.deepEqual([a.channels, a.frames, a.sampleRate], [2, 480, 48000]);
    assert.deepEqual(a.left, fround(first.filter((_, i) => i % 2 === 0)));
    assert.deepEqual(a.right, fround(first.filter((_, i) => i % 2 === 1)));
    // A trailing odd sample is dropped.
    assert.deepEqual([b.channels, b.frames, b.left, b.right], [2, 1, [0.5], [-0.5]]);

    // Playback starts one cushion after the clock read at scheduling time...
    const lead = a.when - a.now;
    assert.ok(lead <= JITTER_SEC + 1e-9 && lead > JITTER_SEC - 0.05, `lead ${lead}`);
    // ...and the next chunk follows exactly where the first ends.
    assert.equal(b.when, a.when + 480 / 48000);

    // Once playback has run dry, the next chunk re-primes the cushion.
    const end = b.when + b.duration;
    await waitFor(() => v.page.evaluate((t) => window.__contexts[0].currentTime > t + 0.02, end), 'the playback to run dry');
    await v.deliver(f32([0.1, 0.2]));
    const c = (await v.starts())[2];
    assert.ok(c.when > end, 'a fresh start after the underrun');
    const relead = c.when - c.now;
    assert.ok(relead <= JITTER_SEC + 1e-9 && relead > JITTER_SEC - 0.05, `lead ${relead}`);
  } finally {
    await v.close();
  }
});

test('header values decide channels and rate; bad chunks are dropped', async () => {
  const v = await audioViewer();
  try {
    await v.unlock();
    // Each row: messages to deliver, then the buffer expected from a 4-sample chunk.
    const rows = [
      { header: null, channels: 1, frames: 4, rate: 48000 },
      { header: '{"channels":2,"sampleRate":24000.0}', channels: 2, frames: 2, rate: 24000 },
      { header: 'not json', channels: 2, frames: 2, rate: 24000 },
      { header: '{"channels":2}', channels: 2, frames: 2, rate: 24000 },
      { header: '{"channels":3,"sampleRate":44100.0}', channels: 1, frames: 4, rate: 44100 },
      { header: '{"channels":2,"sampleRate":44100.0}', channels: 2, frames: 2, rate: 44100 },
      { header: '{"sampleRate":32000.0}', channels: 1, frames: 4, rate: 32000 },
      { header: '{"channels":0,"sampleRate":0.0}', channels: 1, frames: 4, rate: 32000 },
      { header: '{"channels":2,"sampleRate":null}', channels: 2, frames: 2, rate: 32000 },
    ];
    for (const row of rows) {
      const count = (await v.starts()).length;
      await v.deliver(...(row.header ? [row.header] : []), f32([0.1, 0.2, 0.3, 0.4]));
      const starts = await v.starts();
      assert.equal(starts.length, count + 1, `one buffer after ${row.header}`);
      const s = starts.at(-1);
      assert.deepEqual([s.channels, s.frames, s.sampleRate], [row.channels, row.frames, row.rate],
        `buffer after header ${row.header}`);
    }
    // Stereo now: a lone sample makes no frame, an empty chunk none either, and
    // six bytes are not whole samples.
    const count = (await v.starts()).length;
    await v.deliver(f32([0.7]), Buffer.alloc(0), Buffer.alloc(6));
    assert.equal((await v.starts()).length, count);
  } finally {
    await v.close();
  }
});

test('the audio socket reconnects after 1500 ms on its own, keeping the header', async () => {
  const v = await audioViewer({ paused: true });
  try {
    await v.unlock();
    await v.deliver('{"channels":2,"sampleRate":24000.0}');
    v.audio.drop();
    await waitFor(() => v.page.evaluate(() => audioWs === null), 'the audio close');
    await v.page.clock.runFor(1499);
    assert.equal(await v.page.evaluate(() => window.__opened.audio), 1);
    await v.page.clock.runFor(1);
    v.audio = await v.server.nextAudio(1);
    await v.deliver(f32([0.1, 0.2, 0.3, 0.4]));
    const s = (await v.starts()).at(-1);
    assert.deepEqual([s.channels, s.frames, s.sampleRate], [2, 2, 24000]);
    // Nothing of it shows: the stream side is untouched.
    assert.equal(await v.page.evaluate(() => window.__opened.stream), 1);
    assert.equal(await v.page.evaluate(() => document.getElementById('msg').textContent),
      'Conectando con tu Mac… / Connecting to your Mac…');
  } finally {
    await v.close();
  }
});

test('a later touch resumes a suspended audio context', async () => {
  const v = await audioViewer();
  try {
    await v.unlock();
    await v.page.evaluate(() => window.__contexts[0].suspend());
    await v.deliver(f32([0.1]));
    assert.equal((await v.starts()).length, 0, 'no playback while suspended');
    await v.unlock();
    await v.deliver(f32([0.1]));
    assert.equal((await v.starts()).length, 1);
  } finally {
    await v.close();
  }
});
