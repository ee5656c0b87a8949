// A stand-in for the desktop window's bridge, injected before the panel loads.
// Each command answers from a table the test sets (a value resolves, {reject}
// rejects, {pending: true} never settles); calls and listeners are recorded.
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
export const panelUrl = "file://" + path.resolve(here, "../../../web/panel/index.html");

function installBridge({ answers, system }) {
  const stub = {
    answers,
    calls: [],
    listeners: {},
    setAnswer(name, answer) {
      stub.answers[name] = answer;
    },
    emit(event, payload) {
      for (const handler of stub.listeners[event] || []) handler({ event, payload });
    },
  };
  window.__stub = stub;
  window.__vantrel = {
    invoke(name, args) {
      stub.calls.push({ name, args });
      const answer = stub.answers[name];
      if (answer && answer.pending) return new Promise(() => {});
      if (answer && "reject" in answer) return Promise.reject(answer.reject);
      return Promise.resolve(answer === undefined ? null : answer);
    },
    listen(event, handler) {
      (stub.listeners[event] ||= []).push(handler);
      return Promise.resolve(() => {
        stub.listeners[event] = stub.listeners[event].filter((h) => h !== handler);
      });
    },
    system,
  };
}

export const defaultAnswers = () => ({
  list_devices: [],
  get_status: { connected: false, clients: 0, url: null },
  connect_display: {
    url: "http://192.168.1.20:47788/?t=ABCDEFGHJKLMNPQRSTUVWXYZ",
    qr_svg: '<?xml version="1.0" standalone="yes"?><svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="21" height="21" viewBox="0 0 21 21"><rect width="21" height="21" fill="#fff"/><path d="M0,0h7v7h-7z" fill="#000"/></svg>',
    pin: "004217",
    audio_ok: true,
  },
  disconnect_display: null,
});

export async function launch() {
  return chromium.launch({
    executablePath: process.env.VANTREL_CHROMIUM || "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--allow-file-access-from-files"],
  });
}

// Opens the panel with the stand-in bridge; answers override the defaults;
// system is what the window tells the page ("macos", "linux").
export async function openPanel(browser, { answers = {}, locale = "en-US", system = "macos" } = {}) {
  const context = await browser.newContext({ locale, viewport: { width: 560, height: 640 } });
  const page = await context.newPage();
  await page.addInitScript(installBridge, { answers: { ...defaultAnswers(), ...answers }, system });
  await page.goto(panelUrl);
  await page.waitForSelector("#status-text");
  return page;
}

export const calls = (page, name) =>
  page.evaluate((n) => window.__stub.calls.filter((c) => c.name === n), name);
export const setAnswer = (page, name, answer) =>
  page.evaluate(([n, a]) => window.__stub.setAnswer(n, a), [name, answer]);
export const emit = (page, event, payload) =>
  page.evaluate(([e, p]) => window.__stub.emit(e, p), [event, payload]);
export const text = (page, selector) => page.locator(selector).innerText();
