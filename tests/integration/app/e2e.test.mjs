// The whole product: vantrel-headless --json on the test X server, Chromium as
// the tablet on 127.0.0.1, the "Vantrel" monitor, frames, the viewer count,
// and SIGTERM ending everything cleanly.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import net from "node:net";
import readline from "node:readline";
import { launchBrowser, tabletContext, waitFor, instrumentSockets } from "../../browser/rig.mjs";
import { listMonitors } from "../../browser/e2e/children.mjs";

const HEADLESS = process.env.VANTREL_HEADLESS;
const DISPLAY = readFileSync(process.env.VANTREL_X_DISPLAY_FILE, "utf8").trim();

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

// The runner's monitor: the one named "Vantrel" (later ones would be "Vantrel 2", ...).
const ourMonitor = (list) => list.match(/ Vantrel (\d+)\/\d+x(\d+)\/\d+\+(\d+)\+(\d+)/);
const monitors = () => listMonitors({ ...process.env, DISPLAY });

// The runner with its stdout read as JSON lines.
function startRunner(port) {
  const child = spawn(HEADLESS, ["--json", "--audio", "off", "--port", String(port)], {
    env: { ...process.env, DISPLAY },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const lines = [];
  const nonJson = [];
  readline.createInterface({ input: child.stdout }).on("line", (line) => {
    try {
      lines.push(JSON.parse(line));
    } catch {
      nonJson.push(line);
    }
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  return { child, lines, nonJson, exited, stderr: () => stderr };
}

test("a tablet streams the virtual monitor until the runner is stopped", async () => {
  assert.ok(HEADLESS, "VANTREL_HEADLESS names the runner");
  const port = await freePort();
  const runner = startRunner(port);
  const browser = await launchBrowser();
  try {
    const info = await waitFor(() => runner.lines[0], "the session line");
    assert.deepEqual(Object.keys(info), ["url", "qr_svg", "pin", "audio_ok"]);
    assert.match(info.pin, /^\d{6}$/);
    assert.equal(info.audio_ok, false);
    const url = new URL(info.url);
    assert.equal(url.port, String(port)); // the address names the port the server listens on

    const context = await tabletContext(browser, { viewport: { width: 1024, height: 768 } });
    await context.addInitScript(instrumentSockets);
    const page = await context.newPage();
    let socketClosed = false;
    let pictures = 0;
    page.on("websocket", (ws) => {
      if (new URL(ws.url()).pathname !== "/stream") return;
      ws.on("close", () => (socketClosed = true));
      ws.on("framereceived", (f) => typeof f.payload !== "string" && pictures++);
    });
    await page.goto(`http://127.0.0.1:${port}${url.pathname}${url.search}`);

    await waitFor(() => runner.lines.some((l) => l.event === "clients" && l.payload === 1), '"clients" 1');
    const started = await waitFor(() => runner.lines.find((l) => l.event === "streaming-started"), '"streaming-started"');
    assert.equal(typeof started.payload, "number");
    const monitor = await waitFor(() => ourMonitor(monitors()), 'the "Vantrel" monitor');
    assert.deepEqual([monitor[1], monitor[2]], ["1024", "768"]);
    await waitFor(() => pictures >= 1, "a JPEG picture on the stream socket");
    // A still screen sends nothing new; the pointer moving over the monitor does.
    const before = await page.evaluate(() => window.__received.stream);
    execFileSync("xdotool", ["mousemove", String(Number(monitor[3]) + 200), String(Number(monitor[4]) + 150)],
      { env: { ...process.env, DISPLAY } });
    await waitFor(() => page.evaluate((n) => window.__received.stream > n, before), "the stream to follow the pointer");

    runner.child.kill("SIGTERM");
    const { code } = await runner.exited;
    assert.equal(code, 0, runner.stderr());
    await waitFor(() => socketClosed, "the tablet's stream socket to close");
    await waitFor(() => !ourMonitor(monitors()), 'the "Vantrel" monitor to go');
    assert.deepEqual(runner.lines.filter((l) => l.event === "clients").map((l) => l.payload).at(-1), 0);
    assert.deepEqual(runner.nonJson, []);
    await context.close();
  } finally {
    runner.child.kill("SIGKILL");
    await browser.close();
  }
});

test("bad options print the usage and exit 2", async () => {
  const runner = spawn(HEADLESS, ["--audio", "loud"], { stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  let stdout = "";
  runner.stderr.on("data", (d) => (stderr += d));
  runner.stdout.on("data", (d) => (stdout += d));
  const code = await new Promise((resolve) => runner.on("exit", resolve));
  assert.equal(code, 2);
  assert.match(stderr, /invalid value for --audio: loud/);
  assert.match(stderr, /Usage: /);
  assert.equal(stdout, "");
});
