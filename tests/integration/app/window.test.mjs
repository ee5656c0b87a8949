// The real desktop window on the test X server: title and fixed size, Connect
// by keyboard shows the address as a QR code, Disconnect ends the session, and
// so does ending the app by a signal.
// Runs under `flock /tmp/vantrel-port-47788.lock`: the window's session uses the fixed port.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import net from "node:net";
import path from "node:path";
import { once } from "node:events";
import WebSocket from "ws";
import { waitFor } from "../../browser/wait.mjs";
import { grabWindow, savePng, readQrCodes } from "./xwd.mjs";

const APP = process.env.VANTREL_APP;
const OUT = process.env.VANTREL_TEST_OUTPUT;
const DISPLAY = readFileSync(process.env.VANTREL_X_DISPLAY_FILE, "utf8").trim();

const x = (tool, ...args) => execFileSync(tool, args, { encoding: "utf8", env: { ...process.env, DISPLAY } }).trim();

const accepts = (port) =>
  new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1");
    socket.on("connect", () => (socket.destroy(), resolve(true)));
    socket.on("error", () => resolve(false));
  });

function shot(windowId, name) {
  const picture = grabWindow(DISPLAY, windowId);
  savePng(picture, path.join(OUT, `${name}.png`));
  return { picture, codes: readQrCodes(picture, path.join(OUT, `${name}.pgm`)) };
}

const ourMonitor = () => / Vantrel \d+\//.test(x("xrandr", "--listmonitors"));

function startApp() {
  const child = spawn(APP, [], {
    env: { ...process.env, DISPLAY, WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: "1", WEBKIT_DISABLE_COMPOSITING_MODE: "1" },
    stdio: ["ignore", "inherit", "inherit"],
  });
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  return { child, exited };
}

// The window's id once it is mapped at its size and the panel has rendered.
async function panelWindow(name) {
  const windowId = await waitFor(() => {
    try {
      return x("xdotool", "search", "--onlyvisible", "--name", "^Vantrel$").split("\n")[0];
    } catch {
      return null;
    }
  }, "the Vantrel window", 60000);
  // The window maps first and takes its size as the web view lays out.
  await waitFor(() => /Geometry: 560x640/.test(x("xdotool", "getwindowgeometry", windowId)), "a 560x640 window", 30000);
  // The panel has rendered when its picture stops being one flat colour.
  await waitFor(() => {
    const { picture } = shot(windowId, name);
    return new Set(picture.rgb.subarray(0, picture.rgb.length).filter((_, i) => i % 97 === 0)).size > 8;
  }, "the control panel", 60000);
  return windowId;
}

// Connect by keyboard (Tab reaches the gear, then the main button); the
// session's address as the QR code in the window shows it.
async function connectByKeyboard(windowId, name) {
  x("xdotool", "windowfocus", "--sync", windowId);
  x("xdotool", "key", "Tab", "Tab", "Return");
  const connected = await waitFor(() => {
    const s = shot(windowId, name);
    return s.codes.length > 0 ? s : null;
  }, "the QR code in the window", 60000);
  const url = new URL(connected.codes[0]);
  await waitFor(() => accepts(47788), "the session's server", 30000);
  return url;
}

test("the window connects, shows the address's QR code and disconnects", async () => {
  const app = startApp();
  try {
    const windowId = await panelWindow("window-idle");
    const hints = x("xprop", "-id", windowId, "WM_NORMAL_HINTS");
    assert.match(hints, /minimum size: 560 by 640/);
    assert.match(hints, /maximum size: 560 by 640/);

    const url = await connectByKeyboard(windowId, "window-connected");
    assert.equal(url.port, "47788");
    assert.match(url.search, /^\?t=[A-HJ-NP-Za-km-z2-9]{24}$/);

    // The main button lost the focus while it was disabled; Tab reaches it again.
    x("xdotool", "key", "Tab", "Tab", "Return");
    await waitFor(async () => !(await accepts(47788)), "the server to stop", 30000);
    await waitFor(() => shot(windowId, "window-disconnected").codes.length === 0, "the QR code to go", 30000);
  } finally {
    app.child.kill("SIGTERM");
    await app.exited;
  }
});

test("SIGTERM during a session removes the tablet's monitor and the app exits normally", async () => {
  const app = startApp();
  try {
    const windowId = await panelWindow("window-before-signal");
    const url = await connectByKeyboard(windowId, "window-before-signal-connected");
    // A tablet greets the stream socket, which makes the virtual monitor.
    const tablet = new WebSocket(`ws://127.0.0.1:47788/stream${url.search}`);
    const tabletClosed = once(tablet, "close");
    await once(tablet, "open");
    tablet.send(JSON.stringify({ type: "hello", vw: 1024, vh: 768 }));
    await waitFor(ourMonitor, 'the "Vantrel" monitor', 30000);

    app.child.kill("SIGTERM");
    assert.deepEqual(await app.exited, { code: 0, signal: null });
    await tabletClosed;
    assert.equal(ourMonitor(), false, x("xrandr", "--listmonitors"));
    assert.equal(await accepts(47788), false);
  } finally {
    app.child.kill("SIGKILL");
    await app.exited;
  }
});
