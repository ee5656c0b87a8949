// The whole product on sway: vantrel-headless --json in the headless sway
// session of the "sway" fixture, a WebSocket viewer on 127.0.0.1 greeting
// with its size, and the Wayland test window (tests/platform/mutter) on the
// new monitor logging what reaches it; SIGTERM parks the monitor out of reach.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import net from "node:net";
import readline from "node:readline";
import WebSocket from "ws";

const { VANTREL_HEADLESS, VANTREL_SWAY_ENV_FILE, VANTREL_WAYLAND_TEST_CLIENT } = process.env;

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

async function waitFor(check, what, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// A child whose standard output lines are kept.
function start(program, args, env) {
  const child = spawn(program, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  const lines = [];
  readline.createInterface({ input: child.stdout }).on("line", (l) => lines.push(l));
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  return { child, lines, exited, stderr: () => stderr };
}

test("a viewer's greeting makes a sway monitor whose window its taps and typing reach", async () => {
  assert.ok(VANTREL_HEADLESS && VANTREL_SWAY_ENV_FILE && VANTREL_WAYLAND_TEST_CLIENT, "run through CTest (fixture sway)");
  const env = { ...process.env };
  for (const line of readFileSync(VANTREL_SWAY_ENV_FILE, "utf8").trim().split("\n")) {
    const eq = line.indexOf("=");
    env[line.slice(0, eq)] = line.slice(eq + 1);
  }
  delete env.DISPLAY;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const outputs = () => JSON.parse(execFileSync("swaymsg", ["-t", "get_outputs", "-r"], { env, encoding: "utf8" }));
  const reachable = () => outputs().filter((o) => o.active && o.rect.x > -1000000);

  const port = await freePort();
  const runner = start(VANTREL_HEADLESS, ["--json", "--audio", "off", "--port", String(port)], env);
  let window;
  let socket;
  try {
    const info = JSON.parse(await waitFor(() => runner.lines[0], "the session line"));
    const url = new URL(info.url);
    const before = reachable();
    const right = Math.max(...before.map((o) => o.rect.x + o.rect.width));

    socket = new WebSocket(`ws://127.0.0.1:${port}/stream${url.search}`);
    let pictures = 0;
    socket.on("message", (data, binary) => binary && pictures++);
    await new Promise((resolve, reject) => socket.once("open", resolve).once("error", reject));
    socket.send(JSON.stringify({ type: "hello", vw: 1024, vh: 768 }));
    await waitFor(() => runner.lines.some((l) => JSON.parse(l).event === "streaming-started"), '"streaming-started"');
    const made = await waitFor(() => reachable().find((o) => o.rect.x === right), "a monitor right of the desktop");
    assert.deepEqual([made.rect.width, made.rect.height, made.rect.y], [1024, 768, 0]);
    await waitFor(() => pictures >= 1, "a JPEG picture on the stream socket");

    window = start(VANTREL_WAYLAND_TEST_CLIENT, ["20c040"], env);
    await waitFor(() => window.lines.includes("ready 1024 768"), "the test window on the monitor");
    const seen = pictures;
    socket.send(JSON.stringify({ type: "down", x: 200, y: 100, button: 0 }));
    socket.send(JSON.stringify({ type: "up", x: 200, y: 100, button: 0 }));
    socket.send(JSON.stringify({ type: "text", s: "é€Ж😀" }));
    socket.send(JSON.stringify({ type: "key", key: "Backspace", down: true }));
    socket.send(JSON.stringify({ type: "key", key: "Backspace", down: false }));
    const wanted = ["press 1 200 100", "release 1 200 100", "commit e9", "commit 20ac", "commit 416", "commit 1f600",
      "key-press 8 ff08"];
    await waitFor(() => wanted.every((l) => window.lines.includes(l)), `${wanted.join(", ")} in the window`)
      .catch((e) => assert.fail(`${e.message}; it said: ${window.lines.join(" | ")}`));
    // The white square the tap drew comes back as a picture.
    await waitFor(() => pictures > seen, "a new picture after the tap");

    runner.child.kill("SIGTERM");
    const { code } = await runner.exited;
    assert.equal(code, 0, runner.stderr());
    assert.deepEqual(reachable().map((o) => o.name), before.map((o) => o.name), "the monitor is still in reach");
  } finally {
    socket?.terminate();
    window?.child.kill("SIGTERM");
    runner.child.kill("SIGKILL");
  }
});
