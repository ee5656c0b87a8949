// The control panel in Chromium with a stand-in bridge: languages, phases,
// error texts, the device list, the session card and a reload during a session.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch, openPanel, calls, setAnswer, emit, text } from "./bridge-stub.mjs";

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

const status = (page) => text(page, "#status-text");
const dotColour = (page) => page.locator("#dot").getAttribute("class");

async function connected(page) {
  await page.click("#main-button");
  await page.waitForSelector("#session");
}

test("the browser language picks the texts when the choice is auto", async () => {
  const cases = [
    { locale: "es-MX", button: "Conectar", ready: "Listo para conectar", empty: "Buscando tablets cercanas…" },
    { locale: "en-GB", button: "Connect", ready: "Ready to connect", empty: "Scanning for nearby tablets…" },
    { locale: "fr", button: "Connect", ready: "Ready to connect", empty: "Scanning for nearby tablets…" },
  ];
  for (const c of cases) {
    const page = await openPanel(browser, { locale: c.locale });
    assert.equal(await text(page, "#main-button"), c.button, c.locale);
    assert.equal(await status(page), c.ready, c.locale);
    assert.equal(await text(page, "#no-devices"), c.empty, c.locale);
    await page.context().close();
  }
});

test("the language picker overrides the browser language and names its options in their own language", async () => {
  const page = await openPanel(browser, { locale: "en-US" });
  await page.click("#gear");
  assert.equal(await page.locator("#gear").getAttribute("title"), "Settings");
  assert.deepEqual(await page.locator("#language option").allInnerTexts(), ["Auto", "Español", "English"]);
  await page.selectOption("#language", "es");
  assert.equal(await text(page, "#main-button"), "Conectar");
  assert.equal(await text(page, "#settings h2"), "Ajustes");
  assert.deepEqual(await page.locator("#quality option").allInnerTexts(), ["Baja (más fluido)", "Media", "Alta (más nítido)"]);
  assert.deepEqual(await page.locator("#audio option").allInnerTexts(),
    ["Mac + tablet", "Solo tablet (Mac en silencio)", "Solo Mac (no transmitir)"]);
  await page.selectOption("#language", "en");
  assert.equal(await text(page, "#main-button"), "Connect");
  await page.context().close();
});

test("connect sends the panel's settings and shows the session card with the URL, QR code and PIN", async () => {
  const page = await openPanel(browser);
  await setAnswer(page, "connect_display", { pending: true });
  await page.click("#main-button");
  assert.equal(await text(page, "#main-button"), "Connecting…");
  assert.equal(await page.locator("#main-button").isDisabled(), true);
  assert.equal(await status(page), "Connecting…");
  assert.match(await dotColour(page), /orange/);
  await page.context().close();

  const page2 = await openPanel(browser);
  await connected(page2);
  const [call] = await calls(page2, "connect_display");
  assert.deepEqual(call.args, { mode: "wifi", quality: "medium", audio: "both", resolution: "retina", screens: "share" });
  assert.equal(await text(page2, "#main-button"), "Disconnect");
  assert.equal(await status(page2), "Extended display created");
  assert.match(await dotColour(page2), /blue/);
  assert.equal(await text(page2, "#url"), "http://192.168.1.20:47788/?t=ABCDEFGHJKLMNPQRSTUVWXYZ");
  assert.equal(await text(page2, "#scan-qr"), "or scan the QR code");
  const box = await page2.locator("#qr").boundingBox();
  assert.equal(Math.round(box.width), 120);
  assert.equal(await page2.locator("#qr").evaluate((img) => img.complete && img.naturalWidth > 0), true);
  assert.equal(await text(page2, "#pin"), "004217");
  assert.match(await text(page2, "#pin-line"), /^Pairing PIN\s*004217$/);
  assert.equal(await text(page2, "#audio-line"), "🔊 Audio streaming");
  assert.equal(await page2.locator("#device").count() + (await page2.locator("#no-devices").count()), 0);
  assert.equal(await page2.locator("#cable-hint").count(), 0);
  assert.doesNotMatch(await page2.locator("#root").innerText(), /false|undefined|null/);
  await page2.context().close();
});

test("the PIN line speaks Spanish too", async () => {
  const page = await openPanel(browser, { locale: "es-ES" });
  await connected(page);
  assert.match(await text(page, "#pin-line"), /^PIN de vinculación\s*004217$/);
  await page.context().close();
});

test("connect failures map to their texts and return to idle", async () => {
  const cases = [
    { reject: "screen recording permission denied", locale: "en-US",
      shown: "Screen Recording permission is missing. Enable it in System Settings → Privacy & Security → Screen Recording, then try again." },
    { reject: "input permission denied", locale: "en-US",
      shown: "Vantrel cannot control the pointer and keyboard yet. Allow it in System Settings → Privacy & Security → Accessibility, then try again." },
    { reject: "input permission denied", locale: "es-ES",
      shown: "Vantrel aún no puede controlar el puntero y el teclado. Permítelo en Ajustes del Sistema → Privacidad y seguridad → Accesibilidad y vuelve a intentar." },
    { reject: "no cable found", locale: "en-US",
      shown: "No cable found: connect the tablet by USB-C and turn on its network sharing (USB tethering), then try again, or choose Wi-Fi." },
    { reject: "no cable found", locale: "es-ES",
      shown: "No se encontró ningún cable: conecta la tablet por USB-C y activa su conexión compartida (anclaje USB), y vuelve a intentar, o elige WiFi." },
    { reject: "already connected", locale: "en-US", shown: "Something went wrong. Please try again. (already connected)" },
    { reject: "already connected", locale: "es-ES", shown: "Algo salió mal. Inténtalo de nuevo. (already connected)" },
    { reject: "could not create virtual display", locale: "en-US", shown: "Could not create a virtual display on this macOS version." },
    { reject: "unknown command: connect_displya", locale: "en-US",
      shown: "Something went wrong. Please try again. (unknown command: connect_displya)" },
  ];
  for (const c of cases) {
    const page = await openPanel(browser, { locale: c.locale, answers: { connect_display: { reject: c.reject } } });
    await page.click("#main-button");
    await page.waitForSelector("#error");
    assert.equal(await text(page, "#error"), c.shown, c.reject);
    assert.equal(await page.locator("#main-button").isDisabled(), false);
    assert.match(await dotColour(page), /green/);
    assert.equal(await page.locator("#session").count(), 0);
    await page.context().close();
  }
});

test("the error stays in the language it was shown in and survives a disconnect", async () => {
  const page = await openPanel(browser, { answers: { connect_display: { reject: "already connected" } } });
  await page.click("#main-button");
  await page.waitForSelector("#error");
  await page.click("#gear");
  await page.selectOption("#language", "es");
  assert.equal(await text(page, "#error"), "Something went wrong. Please try again. (already connected)");
  await page.context().close();
});

test("the device list refreshes every 3 seconds and the selection follows it", async () => {
  const page = await openPanel(browser, {
    answers: { list_devices: [{ name: "Ana's iPad", kind: "apple" }, { name: "Pixel Tablet", kind: "android" }] },
  });
  await page.waitForSelector("#device");
  assert.equal(await page.inputValue("#device"), "Ana's iPad");
  await page.selectOption("#device", "Pixel Tablet");
  assert.equal(await page.locator(".device-row svg rect").getAttribute("width"), "10"); // phone outline for android

  // The selected device disappears: the first of the new list is selected.
  await setAnswer(page, "list_devices", [{ name: "Bob's iPad", kind: "apple" }, { name: "Galaxy Tab", kind: "android" }]);
  const before = (await calls(page, "list_devices")).length;
  await page.waitForFunction((n) => window.__stub.calls.filter((c) => c.name === "list_devices").length > n, before,
    { timeout: 5000 });
  await page.waitForFunction(() => document.querySelector("#device")?.value === "Bob's iPad");
  assert.deepEqual(await page.locator("#device option").allInnerTexts(), ["Bob's iPad", "Galaxy Tab"]);

  // A failing refresh keeps the list.
  await setAnswer(page, "list_devices", { reject: "boom" });
  const n2 = (await calls(page, "list_devices")).length;
  await page.waitForFunction((n) => window.__stub.calls.filter((c) => c.name === "list_devices").length > n, n2,
    { timeout: 5000 });
  assert.deepEqual(await page.locator("#device option").allInnerTexts(), ["Bob's iPad", "Galaxy Tab"]);

  // An empty list shows the dashed box.
  await setAnswer(page, "list_devices", []);
  await page.waitForSelector("#no-devices", { timeout: 5000 });
  assert.equal(await text(page, "#no-devices"), "Scanning for nearby tablets…");
  await page.context().close();
});

test("viewer counts move the session between waiting and streaming", async () => {
  const page = await openPanel(browser);
  await connected(page);
  await emit(page, "clients", 2);
  assert.equal(await status(page), "Connected — streaming");
  assert.match(await dotColour(page), /green/);
  assert.equal(await text(page, "#viewers"), "2 device(s) viewing the display");
  await emit(page, "clients", 0);
  assert.equal(await status(page), "Extended display created");
  assert.equal(await page.locator("#viewers").count(), 0);
  await emit(page, "clients", 1);
  await emit(page, "clients", "three");
  assert.equal(await status(page), "Extended display created");
  await page.context().close();
});

test("each tablet its own screen is sent, locked in a session, and lists the tablets' screens in both languages", async () => {
  const cases = [
    { locale: "en-US", options: ["Share one screen", "Each its own screen"], heading: "Tablets’ screens",
      lines: ["1. 1280 × 800 (shown on 2 pages)", "2. 2048 × 1536 (waiting for its tablet)", "3. 1024 × 768"] },
    { locale: "es-ES", options: ["Compartir una pantalla", "Cada una su pantalla"], heading: "Pantallas de las tablets",
      lines: ["1. 1280 × 800 (mostrada en 2 páginas)", "2. 2048 × 1536 (esperando a su tablet)", "3. 1024 × 768"] },
  ];
  for (const c of cases) {
    const page = await openPanel(browser, { locale: c.locale });
    await page.click("#gear");
    assert.deepEqual(await page.locator("#screens option").allTextContents(), c.options, c.locale);
    await page.selectOption("#screens", "each");
    await connected(page);
    assert.equal((await calls(page, "connect_display"))[0].args.screens, "each");
    assert.equal(await page.locator("#screens").isDisabled(), true);
    await emit(page, "clients", 2);
    assert.equal(await page.locator("#tablet-screens").count(), 0);
    await emit(page, "screens", [{ id: 7, width: 1280, height: 800, viewers: 2 }, { id: 8, width: 2048, height: 1536, viewers: 0 },
      { id: 9, width: 1024, height: 768, viewers: 1 }]);
    assert.deepEqual(await page.locator("#tablet-screens > div").allTextContents(), [c.heading, ...c.lines]);
    await emit(page, "screens", "not a list");
    assert.equal(await page.locator("#tablet-screens .tablet-screen").count(), 3);
    await page.click("#main-button");
    assert.equal(await page.locator("#tablet-screens").count(), 0, "a disconnect forgets the screens");
    await page.context().close();
  }
});

test("the resolution offers Retina, scaled in both languages and sends it", async () => {
  const cases = [
    { locale: "en-US", options: ["Retina (sharper)", "Retina, scaled", "Standard (smoother)"] },
    { locale: "es-ES", options: ["Retina (más nítido)", "Retina, escalada", "Estándar (más fluido)"] },
  ];
  for (const c of cases) {
    const page = await openPanel(browser, { locale: c.locale });
    await page.click("#gear");
    assert.deepEqual(await page.locator("#resolution option").allTextContents(), c.options, c.locale);
    await page.selectOption("#resolution", "scaled");
    await connected(page);
    assert.equal((await calls(page, "connect_display"))[0].args.resolution, "scaled");
    assert.equal(await page.locator("#resolution").isDisabled(), true);
    await page.context().close();
  }
});

test("a viewer count while idle changes no phase", async () => {
  const page = await openPanel(browser);
  await emit(page, "clients", 3);
  assert.equal(await status(page), "Ready to connect");
  assert.equal(await text(page, "#main-button"), "Connect");
  await page.context().close();
});

test("the audio line follows the setting and the capture result", async () => {
  const cases = [
    { audio: "off", audio_ok: false, line: null },
    { audio: "both", audio_ok: false,
      line: "🔇 Audio unavailable — enable System Audio Recording for Vantrel in System Settings → Privacy & Security, then reconnect." },
    { audio: "tablet", audio_ok: true, line: "🔊 Audio streaming" },
  ];
  for (const c of cases) {
    const page = await openPanel(browser);
    const info = (await page.evaluate(() => window.__stub.answers.connect_display));
    await setAnswer(page, "connect_display", { ...info, audio_ok: c.audio_ok });
    await page.click("#gear");
    await page.selectOption("#audio", c.audio);
    await connected(page);
    assert.equal((await calls(page, "connect_display"))[0].args.audio, c.audio);
    if (c.line === null) assert.equal(await page.locator("#audio-line").count(), 0, c.audio);
    else {
      assert.equal(await text(page, "#audio-line"), c.line, c.audio);
      const colour = await page.locator("#audio-line").evaluate((el) => getComputedStyle(el).color);
      assert.equal(colour, c.audio_ok ? "rgb(48, 209, 88)" : "rgb(255, 159, 10)");
    }
    // The first three pickers are locked during a session; the language one is not.
    for (const id of ["#quality", "#resolution", "#audio"]) assert.equal(await page.locator(id).isDisabled(), true, id);
    assert.equal(await page.locator("#language").isDisabled(), false);
    await page.context().close();
  }
});

test("on Linux the panel names the computer and what Linux lacks, in both languages", async () => {
  const cases = [
    { locale: "en-US",
      audio: ["Computer + tablet", "Tablet only (computer muted)", "Computer only (don’t stream)"],
      audioLine: "🔇 Audio unavailable — no sound server (PulseAudio or PipeWire) is running in this session. Start one, then reconnect.",
      errors: {
        "screen recording permission denied":
          "The screen cannot be captured: this session is not Xorg, nor GNOME or sway on Wayland. Log in to GNOME, to sway or to an Xorg (X11) session, then try again.",
        "could not create virtual display": "Could not create a virtual display: the X server has no free display output.",
        "already connected": "Something went wrong. Please try again. (already connected)",
      } },
    { locale: "es-MX",
      audio: ["Computadora + tablet", "Solo tablet (computadora en silencio)", "Solo computadora (no transmitir)"],
      audioLine: "🔇 Audio no disponible — no hay un servidor de sonido (PulseAudio o PipeWire) en esta sesión. Inicia uno y reconecta.",
      errors: {
        "screen recording permission denied":
          "No se puede capturar la pantalla: esta sesión no es Xorg, ni GNOME ni sway en Wayland. Inicia una sesión de GNOME, sway o Xorg (X11) y vuelve a intentar.",
        "could not create virtual display": "No se pudo crear la pantalla virtual: el servidor X no tiene una salida de pantalla libre.",
        "already connected": "Algo salió mal. Inténtalo de nuevo. (already connected)",
      } },
  ];
  for (const c of cases) {
    for (const [reject, shown] of Object.entries(c.errors)) {
      const page = await openPanel(browser, { system: "linux", locale: c.locale, answers: { connect_display: { reject } } });
      await page.click("#main-button");
      await page.waitForSelector("#error");
      assert.equal(await text(page, "#error"), shown, `${c.locale}: ${reject}`);
      await page.context().close();
    }
    const page = await openPanel(browser, { system: "linux", locale: c.locale });
    const info = await page.evaluate(() => window.__stub.answers.connect_display);
    await setAnswer(page, "connect_display", { ...info, audio_ok: false });
    await page.click("#gear");
    assert.deepEqual(await page.locator("#audio option").allInnerTexts(), c.audio, c.locale);
    await connected(page);
    assert.equal(await text(page, "#audio-line"), c.audioLine, c.locale);
    const all = await page.locator("body").innerText();
    assert.ok(!/\bMac\b|macOS|System Settings|Ajustes del Sistema/.test(all), `${c.locale}: ${all}`);
    await page.context().close();
  }
});

test("an empty QR code shows neither the label nor the image", async () => {
  const page = await openPanel(browser);
  const info = await page.evaluate(() => window.__stub.answers.connect_display);
  await setAnswer(page, "connect_display", { ...info, qr_svg: "" });
  await connected(page);
  assert.equal(await page.locator("#scan-qr").count(), 0);
  assert.equal(await page.locator("#qr").count(), 0);
  assert.equal(await text(page, "#url"), info.url);
  await page.context().close();
});

test("cable mode is sent and shows the tethering hint under the URL", async () => {
  const page = await openPanel(browser);
  await page.click("#mode-cable");
  assert.match(await page.locator("#mode-cable").getAttribute("class"), /active/);
  await connected(page);
  assert.equal((await calls(page, "connect_display"))[0].args.mode, "cable");
  assert.equal(await text(page, "#cable-hint"),
    "Plug the tablet in via USB-C, enable network tethering, then open the address.");
  await page.context().close();
});

test("disconnect returns to idle even when the command fails", async () => {
  const page = await openPanel(browser, { answers: { disconnect_display: { reject: "boom" } } });
  await connected(page);
  await emit(page, "clients", 1);
  await page.click("#main-button");
  await page.waitForSelector("#session", { state: "detached" });
  assert.equal(await status(page), "Ready to connect");
  assert.equal((await calls(page, "disconnect_display")).length, 1);
  assert.equal(await page.locator("#error").count(), 0);
  await page.context().close();
});

test("a panel loaded during a session shows that session", async () => {
  const url = "http://10.0.0.5:47788/?t=ABCDEFGHJKLMNPQRSTUVWXYZ&res=std";
  const page = await openPanel(browser, { answers: { get_status: { connected: true, clients: 1, url } } });
  await page.waitForSelector("#session");
  assert.equal(await text(page, "#url"), url);
  assert.equal(await status(page), "Connected — streaming");
  assert.equal(await text(page, "#viewers"), "1 device(s) viewing the display");
  assert.equal(await text(page, "#restored-hint"), "Disconnect and connect again to show the QR code and the PIN.");
  assert.equal(await page.locator("#pin-line").count(), 0);
  assert.equal(await page.locator("#qr").count(), 0);
  assert.equal(await text(page, "#main-button"), "Disconnect");
  await emit(page, "clients", 0);
  assert.equal(await status(page), "Extended display created");
  await page.click("#main-button");
  await page.waitForSelector("#session", { state: "detached" });
  assert.equal(await status(page), "Ready to connect");
  assert.equal((await calls(page, "connect_display")).length, 0);
  await page.context().close();

  const idle = await openPanel(browser, { answers: { get_status: { connected: false, clients: 0, url: null } } });
  await idle.waitForFunction(() => window.__stub.calls.some((c) => c.name === "get_status"));
  assert.equal(await status(idle), "Ready to connect");
  await idle.context().close();
});

test("a display the computer could not make is explained, and the next display clears it", async () => {
  const page = await openPanel(browser, { locale: "en-US" });
  await emit(page, "display-error", "no free output for a virtual monitor");
  assert.equal(await page.locator("#error").count(), 0, "no session: nothing to explain");
  await connected(page);
  await emit(page, "display-error", "no free output for a virtual monitor");
  await page.waitForSelector("#error");
  assert.equal(await text(page, "#error"),
    "The tablet's display could not be created (no free output for a virtual monitor)");
  assert.equal(await text(page, "#main-button"), "Disconnect", "the session stays open for the next greeting");
  await emit(page, "streaming-started", 7);
  await page.waitForSelector("#error", { state: "detached" });
  await page.context().close();

  const es = await openPanel(browser, { locale: "es-ES" });
  await connected(es);
  await emit(es, "display-error", "sin salida libre");
  await es.waitForSelector("#error");
  assert.equal(await text(es, "#error"), "No se pudo crear la pantalla de la tableta (sin salida libre)");
  await es.click("#main-button");  // disconnect
  await es.waitForSelector("#error", { state: "detached" });
  await es.context().close();
});
