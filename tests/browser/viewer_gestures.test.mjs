// The viewer page's input: the touch gesture machine, wheel, keyboard trap and
// the overlay recall, as the messages that reach the stream socket.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openViewer, showFrame, makeJpeg, waitFor, TouchScreen } from './rig.mjs';

// The window is 800 x 400 CSS px. The "full" frame (1600 x 800) covers it at
// two frame pixels per CSS px; the "letterboxed" one (1600 x 400) covers the
// band y = 100..300 at the same scale, with bars above and below.
const FRAMES = { full: [1600, 800], letterboxed: [1600, 400] };

// A wheel notch of dy 1 marks a point in the message stream: whatever the
// gesture sent before it arrives before the mark.
const MARK = { type: 'scroll', dx: 0, dy: 1 };
const down = (x, y, button = 0) => ({ type: 'down', x, y, button });
const up = (x, y, button = 0) => ({ type: 'up', x, y, button });
const move = (x, y) => ({ type: 'move', x, y });
const scroll = (dx, dy) => ({ type: 'scroll', dx, dy });

const GESTURES = [
  { name: 'tap clicks at the landing point', frame: 'full',
    steps: [['down', 1, 100, 100], ['up', 1]],
    expect: [down(200, 200), up(200, 200)] },
  { name: 'a move of exactly 8 px is still a tap at the landing point', frame: 'full',
    steps: [['down', 1, 100, 100], ['move', 1, 108, 100], ['mark'], ['up', 1]],
    expect: [MARK, down(200, 200), up(200, 200)] },
  { name: 'a diagonal move within the slop is still a tap', frame: 'full',
    steps: [['down', 1, 100, 100], ['move', 1, 105, 105], ['up', 1]],
    expect: [down(200, 200), up(200, 200)] },
  { name: 'drag beyond the slop: down at the press point, moves, up at the release', frame: 'full',
    steps: [['down', 1, 100, 100], ['move', 1, 109, 100], ['move', 1, 150, 120], ['up', 1]],
    expect: [down(200, 200), move(218, 200), move(300, 240), up(300, 240)] },
  { name: 'a still hold of 500 ms right-clicks at once and nothing follows', frame: 'full',
    steps: [['down', 1, 100, 100], ['wait', 499], ['mark'], ['wait', 1], ['mark'],
            ['move', 1, 200, 200], ['up', 1]],
    expect: [MARK, down(200, 200, 2), up(200, 200, 2), MARK] },
  { name: 'a hold that wandered within the slop right-clicks at the landing point', frame: 'full',
    steps: [['down', 1, 100, 100], ['move', 1, 104, 103], ['wait', 500], ['up', 1]],
    expect: [down(200, 200, 2), up(200, 200, 2)] },
  { name: 'a second finger before the commit points between the fingers, then scrolls with inverted, scaled deltas and no click', frame: 'full',
    steps: [['down', 1, 100, 100], ['down', 2, 200, 100], ['move', 1, 100, 80], ['move', 2, 220, 80],
            ['wait', 600], ['up', 1], ['move', 2, 300, 200], ['up', 2],
            ['mark'], ['down', 3, 50, 50], ['up', 3]],
    expect: [move(300, 200), scroll(0, 20), scroll(-20, 20), MARK, down(100, 100), up(100, 100)] },
  { name: 'a second finger during a drag is ignored', frame: 'full',
    steps: [['down', 1, 100, 100], ['move', 1, 120, 100], ['down', 2, 300, 300], ['move', 2, 310, 300],
            ['move', 1, 130, 100], ['up', 1], ['up', 2]],
    expect: [down(200, 200), move(240, 200), up(260, 200)] },
  { name: 'a cancelled press sends nothing', frame: 'full',
    steps: [['down', 1, 100, 100], ['cancel'], ['wait', 600]],
    expect: [] },
  { name: 'a cancelled drag ends with up where the finger was', frame: 'full',
    steps: [['down', 1, 100, 100], ['move', 1, 120, 100], ['cancel']],
    expect: [down(200, 200), move(240, 200), up(240, 200)] },
  { name: 'a mouse press of any button enters the same machine', frame: 'full',
    steps: [['mouse', 'right', 100, 100]],
    expect: [down(200, 200), up(200, 200)] },
  { name: 'a touch on a letterbox bar starts no press', frame: 'letterboxed',
    steps: [['down', 1, 100, 50], ['wait', 600], ['up', 1], ['down', 2, 100, 350], ['up', 2]],
    expect: [] },
  { name: 'a finger from a bar sends plain moves once over the frame', frame: 'letterboxed',
    steps: [['down', 1, 100, 50], ['move', 1, 100, 90], ['move', 1, 100, 150], ['up', 1]],
    expect: [move(200, 100)] },
  { name: 'a drag released over a bar ends at the press point', frame: 'letterboxed',
    steps: [['down', 1, 100, 150], ['move', 1, 100, 250], ['move', 1, 100, 350], ['up', 1]],
    expect: [down(200, 100), move(200, 300), up(200, 100)] },
  { name: 'the frame edges count as inside', frame: 'letterboxed',
    steps: [['down', 1, 0, 100], ['up', 1], ['down', 2, 400, 300], ['up', 2]],
    expect: [down(0, 0), up(0, 0), down(800, 400), up(800, 400)] },
];

// Frame coordinates are fractional by design; compare them to a millionth.
const tidy = (messages) => messages.map((m) => Object.fromEntries(Object.entries(m).map(
  ([k, val]) => [k, typeof val === 'number' ? Math.round(val * 1e6) / 1e6 : val])));

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

// One viewer per frame shape, streaming, overlay gone, clock paused.
async function streamingViewer(frame) {
  const v = await openViewer(browser, { paused: true });
  const stream = await v.server.greeted(0);
  const [w, h] = FRAMES[frame];
  await showFrame(v, stream, await makeJpeg(browser, w, h, '#333'), w, h);
  await v.page.clock.runFor(1500);
  await waitFor(() => v.page.evaluate(() => document.getElementById('overlay').classList.contains('hidden')),
    'the overlay to hide');
  await v.page.mouse.move(400, 200);
  v.stream = stream;
  v.touch = await TouchScreen.attach(v.page);
  return v;
}

async function mark(v) {
  await v.page.mouse.wheel(0, 1);
}

// Runs the steps and returns what the stream received meanwhile, up to a final mark.
async function perform(v, steps) {
  const from = v.stream.texts.length;
  for (const [what, ...args] of steps) {
    if (what === 'down') await v.touch.down(...args);
    else if (what === 'move') await v.touch.move(...args);
    else if (what === 'up') await v.touch.up(...args);
    else if (what === 'cancel') await v.touch.cancel();
    else if (what === 'wait') await v.page.clock.runFor(args[0]);
    else if (what === 'mark') await mark(v);
    else if (what === 'mouse') {
      const [button, x, y] = args;
      await v.page.mouse.move(x, y);
      await v.page.mouse.down({ button });
      await v.page.mouse.up({ button });
    }
  }
  // A forgotten long-press timer would speak up here.
  await v.page.clock.runFor(1000);
  await mark(v);
  // Every mark of the steps, then the final one: a mark of the steps arriving
  // last must not pass for the final one.
  const marks = steps.filter(([what]) => what === 'mark').length + 1;
  const isMark = (t) => t === JSON.stringify(MARK);
  await waitFor(() => {
    const seen = v.stream.texts.slice(from);
    return seen.filter(isMark).length >= marks && isMark(seen.at(-1));
  }, 'the final mark');
  return tidy(v.stream.messages.slice(from, -1));
}

test('gesture machine', async (t) => {
  for (const frame of Object.keys(FRAMES)) {
    const v = await streamingViewer(frame);
    try {
      for (const g of GESTURES.filter((row) => row.frame === frame)) {
        await t.test(g.name, async () => {
          assert.deepEqual(await perform(v, g.steps), g.expect);
        });
      }
    } finally {
      await v.close();
    }
  }
});

test('wheel sends the raw deltas', async () => {
  const v = await streamingViewer('full');
  try {
    const from = v.stream.texts.length;
    await v.page.mouse.wheel(30, -45);
    // Line-mode deltas travel unchanged too: the delta mode is ignored.
    const prevented = await v.page.evaluate(() => !document.getElementById('screen').dispatchEvent(
      new WheelEvent('wheel', { deltaX: 3, deltaY: -2.5, deltaMode: 1, cancelable: true })));
    assert.equal(prevented, true);
    await v.stream.waitForMessages(from + 2);
    assert.deepEqual(v.stream.messages.slice(from), [scroll(30, -45), scroll(3, -2.5)]);
  } finally {
    await v.close();
  }
});

test('keyboard trap relays special keys and typed text', async () => {
  const v = await openViewer(browser);
  try {
    const s = await v.server.greeted(0);
    await showFrame(v, s, await makeJpeg(browser, 800, 400, '#333'), 800, 400);
    const touch = await TouchScreen.attach(v.page);
    // The keyboard button sits 16 px from the bottom-right corner, 44 px wide.
    await touch.down(1, 800 - 16 - 22, 400 - 16 - 22);
    await touch.up(1);
    await waitFor(() => v.page.evaluate(() => document.activeElement.id === 'kbtrap'), 'the keyboard trap focused');
    const kb = v.page.keyboard;
    await kb.press('Enter');
    await kb.press('ArrowLeft');
    await kb.press('a');
    await kb.insertText('héllo wörld ✓');
    await kb.type('ok');
    await kb.press('Tab');
    await kb.press('Backspace');
    const expected = [
      { type: 'key', key: 'Enter', down: true }, { type: 'key', key: 'Enter', down: false },
      { type: 'key', key: 'ArrowLeft', down: true }, { type: 'key', key: 'ArrowLeft', down: false },
      { type: 'text', s: 'a' }, { type: 'text', s: 'héllo wörld ✓' },
      { type: 'text', s: 'o' }, { type: 'text', s: 'k' },
      { type: 'key', key: 'Tab', down: true }, { type: 'key', key: 'Tab', down: false },
      { type: 'key', key: 'Backspace', down: true }, { type: 'key', key: 'Backspace', down: false },
    ];
    await s.waitForMessages(1 + expected.length);
    assert.deepEqual(s.messages.slice(1), expected);
    // Tab's default was prevented: the trap keeps the focus and stays empty.
    assert.deepEqual(await v.page.evaluate(() => [document.activeElement.id, document.getElementById('kbtrap').value]),
      ['kbtrap', '']);
  } finally {
    await v.close();
  }
});

// Two taps at one point. Whether they make a dblclick is the browser's call,
// made against the wall clock: on a loaded machine the taps can arrive too far
// apart. So the taps are repeated until the page has seen a dblclick, which
// lets each case assert on a double tap that really happened.
async function doubleTap(v, x, y) {
  const at = [x * 2, y * 2];
  for (let attempt = 1; ; attempt++) {
    const from = v.stream.texts.length;
    const seen = await v.page.evaluate(() => window.dblclicks);
    for (let i = 0; i < 2; i++) {
      await v.touch.down(1, x, y);
      await v.touch.up(1);
    }
    // Both taps still click; the dblclick follows the second one.
    await v.stream.waitForMessages(from + 4);
    assert.deepEqual(v.stream.messages.slice(from), [down(...at), up(...at), down(...at), up(...at)]);
    try {
      await waitFor(async () => (await v.page.evaluate(() => window.dblclicks)) > seen, 'a dblclick', 3000);
      return;
    } catch (e) {
      if (attempt === 5) throw e;
    }
  }
}

test('a double tap in the top-left corner recalls the overlay', async (t) => {
  const v = await streamingViewer('full');
  const overlayHidden = () => v.page.evaluate(() => document.getElementById('overlay').classList.contains('hidden'));
  await v.page.evaluate(() => {
    window.dblclicks = 0;
    document.getElementById('screen').addEventListener('dblclick', () => { window.dblclicks++; });
  });
  try {
    for (const [x, y, recalled] of [[79, 79, true], [80, 10, false], [10, 80, false]]) {
      await t.test(`at ${x},${y}`, async () => {
        await doubleTap(v, x, y);
        if (recalled) {
          await waitFor(async () => !(await overlayHidden()), 'the overlay back');
          // The full-screen button sends it away again.
          await v.page.click('#go');
          assert.equal(await overlayHidden(), true);
        } else {
          assert.equal(await overlayHidden(), true);
        }
      });
    }
  } finally {
    await v.close();
  }
});
