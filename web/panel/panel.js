// The control panel of the desktop window. It talks to the application only
// through the bridge the window injects: window.__vantrel.invoke / listen, and
// window.__vantrel.system, the system the computer runs.
"use strict";

(() => {
  const TEXTS = {
    en: {
      connect: "Connect",
      connecting: "Connecting…",
      disconnect: "Disconnect",
      selectDevice: "Select Device",
      noDevices: "Scanning for nearby tablets…",
      connectionMode: "Connection Mode",
      wifi: "WiFi",
      cable: "Cable",
      ready: "Ready to connect",
      waitingTablet: "Extended display created",
      openOnTablet: "Open this address in your tablet’s browser:",
      cableHint: "Plug the tablet in via USB-C, enable network tethering, then open the address.",
      streaming: "Connected — streaming",
      clients: "device(s) viewing the display",
      settings: "Settings",
      resolution: "Resolution",
      quality: "Image quality",
      qLow: "Low (smoother)",
      qMed: "Medium",
      qHigh: "High (sharper)",
      rRetina: "Retina (sharper)",
      rScaled: "Retina, scaled",
      rStd: "Standard (smoother)",
      screens: "Tablets",
      sShare: "Share one screen",
      sEach: "Each its own screen",
      tabletScreens: "Tablets’ screens",
      screenWaiting: "waiting for its tablet",
      screenPages: "shown on {n} pages",
      audioRoute: "Audio",
      aBoth: "Mac + tablet",
      aTablet: "Tablet only (Mac muted)",
      aOff: "Mac only (don’t stream)",
      audioOn: "Audio streaming",
      audioUnavailable:
        "Audio unavailable — enable System Audio Recording for Vantrel in System Settings → Privacy & Security, then reconnect.",
      language: "Language",
      auto: "Auto",
      errPermission:
        "Screen Recording permission is missing. Enable it in System Settings → Privacy & Security → Screen Recording, then try again.",
      errDisplay: "Could not create a virtual display on this macOS version.",
      errInput:
        "Vantrel cannot control the pointer and keyboard yet. Allow it in System Settings → Privacy & Security → Accessibility, then try again.",
      errNoCable:
        "No cable found: connect the tablet by USB-C and turn on its network sharing (USB tethering), then try again, or choose Wi-Fi.",
      errGeneric: "Something went wrong. Please try again.",
      scanQr: "or scan the QR code",
      pin: "Pairing PIN",
      restoredHint: "Disconnect and connect again to show the QR code and the PIN.",
    },
    es: {
      connect: "Conectar",
      connecting: "Conectando…",
      disconnect: "Desconectar",
      selectDevice: "Seleccionar dispositivo",
      noDevices: "Buscando tablets cercanas…",
      connectionMode: "Modo de conexión",
      wifi: "WiFi",
      cable: "Cable",
      ready: "Listo para conectar",
      waitingTablet: "Pantalla extendida creada",
      openOnTablet: "Abre esta dirección en el navegador de tu tablet:",
      cableHint: "Conecta la tablet por USB-C y activa la conexión de red, luego abre la dirección.",
      streaming: "Conectado — transmitiendo",
      clients: "dispositivo(s) viendo la pantalla",
      settings: "Ajustes",
      resolution: "Resolución",
      quality: "Calidad de imagen",
      qLow: "Baja (más fluido)",
      qMed: "Media",
      qHigh: "Alta (más nítido)",
      rRetina: "Retina (más nítido)",
      rScaled: "Retina, escalada",
      rStd: "Estándar (más fluido)",
      screens: "Tablets",
      sShare: "Compartir una pantalla",
      sEach: "Cada una su pantalla",
      tabletScreens: "Pantallas de las tablets",
      screenWaiting: "esperando a su tablet",
      screenPages: "mostrada en {n} páginas",
      audioRoute: "Audio",
      aBoth: "Mac + tablet",
      aTablet: "Solo tablet (Mac en silencio)",
      aOff: "Solo Mac (no transmitir)",
      audioOn: "Audio transmitiéndose",
      audioUnavailable:
        "Audio no disponible — activa «Grabación de audio del sistema» para Vantrel en Ajustes del Sistema → Privacidad y Seguridad, y reconecta.",
      language: "Idioma",
      auto: "Auto",
      errPermission:
        "Falta el permiso de Grabación de Pantalla. Actívalo en Ajustes del Sistema → Privacidad y Seguridad → Grabación de pantalla, y vuelve a intentar.",
      errDisplay: "No se pudo crear la pantalla virtual en esta versión de macOS.",
      errInput:
        "Vantrel aún no puede controlar el puntero y el teclado. Permítelo en Ajustes del Sistema → Privacidad y seguridad → Accesibilidad y vuelve a intentar.",
      errNoCable:
        "No se encontró ningún cable: conecta la tablet por USB-C y activa su conexión compartida (anclaje USB), y vuelve a intentar, o elige WiFi.",
      errGeneric: "Algo salió mal. Inténtalo de nuevo.",
      scanQr: "o escanea el código QR",
      pin: "PIN de vinculación",
      restoredHint: "Desconecta y vuelve a conectar para ver el código QR y el PIN.",
    },
  };

  // On Linux the computer is no Mac and a failure is no macOS setting: the
  // same sentences name the computer, and the hints name what Linux lacks.
  const LINUX_TEXTS = {
    en: {
      aBoth: "Computer + tablet",
      aTablet: "Tablet only (computer muted)",
      aOff: "Computer only (don’t stream)",
      audioUnavailable:
        "Audio unavailable — no sound server (PulseAudio or PipeWire) is running in this session. Start one, then reconnect.",
      errPermission:
        "The screen cannot be captured: this session is not Xorg, nor GNOME or sway on Wayland. Log in to GNOME, to sway or to an Xorg (X11) session, then try again.",
      errDisplay: "Could not create a virtual display: the X server has no free display output.",
    },
    es: {
      aBoth: "Computadora + tablet",
      aTablet: "Solo tablet (computadora en silencio)",
      aOff: "Solo computadora (no transmitir)",
      audioUnavailable:
        "Audio no disponible — no hay un servidor de sonido (PulseAudio o PipeWire) en esta sesión. Inicia uno y reconecta.",
      errPermission:
        "No se puede capturar la pantalla: esta sesión no es Xorg, ni GNOME ni sway en Wayland. Inicia una sesión de GNOME, sway o Xorg (X11) y vuelve a intentar.",
      errDisplay: "No se pudo crear la pantalla virtual: el servidor X no tiene una salida de pantalla libre.",
    },
  };

  const REFRESH_MS = 3000;

  // Shown when a tablet greeted but its display could not be made, with the system's reason.
  const DISPLAY_FAILED = {
    en: "The tablet's display could not be created",
    es: "No se pudo crear la pantalla de la tableta",
  };

  const state = {
    language: "auto",
    devices: [],
    selected: "",
    mode: "wifi",
    phase: "idle",
    session: null, // ConnectInfo, or {url, restored: true} after a reload during a session
    viewers: 0,
    error: null,
    settingsOpen: false,
    quality: "medium",
    audio: "both",
    resolution: "retina",
    screens: "share",
    tabletScreens: [], // with "each": [{id, width, height, viewers}]
  };

  const bridge = () => window.__vantrel;

  function effectiveLanguage() {
    if (state.language === "es") return "es";
    if (state.language === "en") return "en";
    const browser = (navigator.language || "en").toLowerCase();
    return browser.startsWith("es") ? "es" : "en";
  }
  const onLinux = () => Boolean(window.__vantrel) && window.__vantrel.system === "linux";
  const t = (key) => {
    const language = effectiveLanguage();
    const linux = onLinux() ? LINUX_TEXTS[language] : null;
    return linux && key in linux ? linux[key] : TEXTS[language][key];
  };
  const inSession = () => state.phase === "waiting" || state.phase === "streaming";

  function update(changes) {
    Object.assign(state, changes);
    render();
  }

  // ---- commands and events ----

  async function refreshDevices() {
    let devices;
    try {
      devices = await bridge().invoke("list_devices", {});
    } catch {
      return; // the previous list stays
    }
    if (!Array.isArray(devices)) return;
    const keep = state.selected !== "" && devices.some((d) => d.name === state.selected);
    const selected = keep ? state.selected : devices.length > 0 ? devices[0].name : "";
    if (JSON.stringify(devices) === JSON.stringify(state.devices) && selected === state.selected) return;
    update({ devices, selected });
  }

  async function connect() {
    if (state.phase !== "idle") return;
    update({ error: null, phase: "connecting" });
    try {
      const info = await bridge().invoke("connect_display", {
        mode: state.mode,
        quality: state.quality,
        audio: state.audio,
        resolution: state.resolution,
        screens: state.screens,
      });
      update({ session: info, phase: "waiting" });
    } catch (rejection) {
      update({ error: errorText(rejection), phase: "idle" });
    }
  }

  function errorText(rejection) {
    const text = rejection instanceof Error ? rejection.message : String(rejection);
    if (text.includes("no cable")) return t("errNoCable");
    if (text.includes("input permission")) return t("errInput");
    if (text.includes("permission")) return t("errPermission");
    if (text.includes("virtual display")) return t("errDisplay");
    return `${t("errGeneric")} (${text})`;
  }

  async function disconnect() {
    try {
      await bridge().invoke("disconnect_display", {});
    } catch {
      // the page returns to idle whatever the answer
    }
    update({ session: null, viewers: 0, phase: "idle", error: null, tabletScreens: [] });
  }

  function onScreens(event) {
    const payload = event && typeof event === "object" && "payload" in event ? event.payload : event;
    if (!Array.isArray(payload) || !inSession()) return;
    const size = (n) => (Number.isInteger(n) && n > 0 ? n : 0);
    const tabletScreens = payload
      .filter((s) => s && typeof s === "object")
      .map((s) => ({ id: size(s.id), width: size(s.width), height: size(s.height), viewers: Number.isInteger(s.viewers) ? s.viewers : 0 }));
    update({ tabletScreens });
  }

  function onClients(event) {
    const payload = event && typeof event === "object" && "payload" in event ? event.payload : event;
    const viewers = typeof payload === "number" && Number.isFinite(payload) ? payload : 0;
    const changes = { viewers };
    if (inSession()) changes.phase = viewers > 0 ? "streaming" : "waiting";
    update(changes);
  }

  function onDisplayError(event) {
    const payload = event && typeof event === "object" && "payload" in event ? event.payload : event;
    if (!inSession()) return;
    const reason = typeof payload === "string" && payload !== "" ? ` (${payload})` : "";
    update({ error: DISPLAY_FAILED[effectiveLanguage()] + reason });
  }

  function onStreamingStarted() {
    if (state.error) update({ error: null });
  }

  // A panel reloaded during a session shows that session instead of "idle".
  // The status carries the URL and the count only: the QR code and the PIN are
  // not kept by the application, so the card says how to get them again.
  async function restoreSession() {
    let status;
    try {
      status = await bridge().invoke("get_status", {});
    } catch {
      return;
    }
    if (!status || status.connected !== true || typeof status.url !== "string") return;
    if (state.phase !== "idle" || state.session) return; // the user acted meanwhile
    const viewers = typeof status.clients === "number" ? status.clients : 0;
    update({
      session: { url: status.url, qr_svg: "", pin: "", audio_ok: false, restored: true },
      viewers,
      phase: viewers > 0 ? "streaming" : "waiting",
    });
  }

  // ---- rendering ----

  function h(tag, props, ...children) {
    const el = document.createElement(tag);
    for (const [key, value] of Object.entries(props || {})) {
      if (value === undefined || value === null || value === false) continue;
      if (key.startsWith("on")) el.addEventListener(key.slice(2), value);
      else if (key === "className") el.className = value;
      else if (key === "value") el.value = value;
      else el.setAttribute(key, value === true ? "" : value);
    }
    for (const child of children.flat()) {
      if (child === null || child === undefined || child === false) continue;
      el.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
    return el;
  }

  function svgIcon(markup, size) {
    const span = document.createElement("span");
    span.innerHTML = `<svg width="${size}" height="${size}" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round">${markup}</svg>`;
    return span.firstChild;
  }
  const gearIcon = () =>
    svgIcon(
      '<circle cx="12" cy="12" r="3"/><path d="M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1z"/>',
      20,
    );
  const phoneIcon = () => svgIcon('<rect x="7" y="2.5" width="10" height="19" rx="2"/><path d="M11 18.5h2"/>', 18);
  const tabletIcon = () => svgIcon('<rect x="4" y="2.5" width="16" height="19" rx="2"/><path d="M11 18.5h2"/>', 18);

  function picker(labelKey, id, value, options, disabled, onChange) {
    return h(
      "label",
      { className: "field" },
      h("span", { className: "label" }, t(labelKey)),
      h(
        "select",
        { id, disabled, onchange: (e) => onChange(e.target.value) },
        options.map(([v, text]) => h("option", { value: v, selected: v === value }, text)),
      ),
    );
  }

  function settingsPanel() {
    const locked = inSession();
    return h(
      "div",
      { className: "settings", id: "settings" },
      h("h2", null, t("settings")),
      picker("quality", "quality", state.quality, [["low", t("qLow")], ["medium", t("qMed")], ["high", t("qHigh")]], locked,
        (v) => update({ quality: v })),
      picker("resolution", "resolution", state.resolution, [["retina", t("rRetina")], ["scaled", t("rScaled")], ["standard", t("rStd")]], locked,
        (v) => update({ resolution: v })),
      picker("screens", "screens", state.screens, [["share", t("sShare")], ["each", t("sEach")]], locked,
        (v) => update({ screens: v })),
      picker("audioRoute", "audio", state.audio, [["both", t("aBoth")], ["tablet", t("aTablet")], ["off", t("aOff")]], locked,
        (v) => update({ audio: v })),
      picker("language", "language", state.language, [["auto", t("auto")], ["es", "Español"], ["en", "English"]], false,
        (v) => update({ language: v })),
    );
  }

  function devicePicker() {
    if (state.devices.length === 0) return h("div", { className: "empty-devices", id: "no-devices" }, t("noDevices"));
    const current = state.devices.find((d) => d.name === state.selected);
    return h(
      "div",
      { className: "device-row" },
      current && current.kind === "android" ? phoneIcon() : tabletIcon(),
      h(
        "select",
        { id: "device", onchange: (e) => update({ selected: e.target.value }) },
        state.devices.map((d) => h("option", { value: d.name, selected: d.name === state.selected }, d.name)),
      ),
    );
  }

  function modeToggle() {
    const side = (mode) =>
      h("button", { type: "button", id: `mode-${mode}`, className: state.mode === mode ? "active" : "",
        onclick: () => update({ mode }) }, t(mode));
    return h("div", { className: "toggle" }, side("wifi"), side("cable"));
  }

  function sessionCard() {
    const info = state.session;
    const qr = typeof info.qr_svg === "string" && info.qr_svg !== "";
    return h(
      "div",
      { className: "card", id: "session" },
      h("div", { className: "hint" }, t("openOnTablet")),
      h("div", { className: "url", id: "url" }, info.url),
      state.mode === "cable" && h("div", { className: "hint", id: "cable-hint" }, t("cableHint")),
      qr && h("div", { className: "hint", id: "scan-qr" }, t("scanQr")),
      qr && h("div", { className: "qr" },
        h("img", { id: "qr", alt: "QR", src: "data:image/svg+xml;charset=utf-8," + encodeURIComponent(info.qr_svg) })),
      info.pin && h("div", { className: "pin-line", id: "pin-line" }, t("pin"), h("span", { className: "pin", id: "pin" }, info.pin)),
      info.restored && h("div", { className: "hint", id: "restored-hint" }, t("restoredHint")),
      state.phase === "streaming" && h("div", { className: "viewers", id: "viewers" }, `${state.viewers} ${t("clients")}`),
      state.tabletScreens.length > 0 && h("div", { className: "hint", id: "tablet-screens" },
        h("div", null, t("tabletScreens")),
        state.tabletScreens.map((s, i) => h("div", { className: "tablet-screen" },
          `${i + 1}. ${s.width} × ${s.height}` +
            (s.viewers === 0 ? ` (${t("screenWaiting")})` : s.viewers > 1 ? ` (${t("screenPages").replace("{n}", s.viewers)})` : "")))),
      !info.restored && state.audio !== "off" &&
        (info.audio_ok === true
          ? h("div", { className: "audio-on", id: "audio-line" }, `🔊 ${t("audioOn")}`)
          : h("div", { className: "audio-off", id: "audio-line" }, `🔇 ${t("audioUnavailable")}`)),
    );
  }

  const STATUS = {
    idle: ["green", "ready"],
    connecting: ["orange", "connecting"],
    waiting: ["blue", "waitingTablet"],
    streaming: ["green", "streaming"],
  };

  function render() {
    const root = document.getElementById("root");
    const focused = document.activeElement && document.activeElement.id;
    const session = inSession();
    const [dot, statusKey] = STATUS[state.phase];
    const column = h(
      "div",
      { className: "column" },
      session
        ? h("button", { type: "button", id: "main-button", className: "main-button disconnect", onclick: disconnect }, t("disconnect"))
        : h("button", { type: "button", id: "main-button", className: "main-button connect", disabled: state.phase === "connecting",
            onclick: connect }, state.phase === "connecting" ? t("connecting") : t("connect")),
      !session && h("div", { className: "field" }, h("span", { className: "label" }, t("selectDevice")), devicePicker()),
      !session && h("div", { className: "field" }, h("span", { className: "label" }, t("connectionMode")), modeToggle()),
      session && state.session && sessionCard(),
      h("div", { className: "status", id: "status" }, h("span", { className: `dot ${dot}`, id: "dot" }), h("span", { id: "status-text" }, t(statusKey))),
      state.error && h("div", { className: "error", id: "error" }, state.error),
    );
    const gear = h("button", { type: "button", className: "gear", id: "gear", title: t("settings"),
      onclick: () => update({ settingsOpen: !state.settingsOpen }) }, gearIcon());
    root.replaceChildren(...[gear, state.settingsOpen && settingsPanel(), column].filter(Boolean));
    if (focused) document.getElementById(focused)?.focus();
  }

  // ---- life of the panel ----

  let timer = null;
  let unlisten = [];

  function start() {
    render();
    refreshDevices();
    timer = setInterval(refreshDevices, REFRESH_MS);
    for (const [event, handler] of [["clients", onClients], ["display-error", onDisplayError],
      ["streaming-started", onStreamingStarted], ["screens", onScreens]]) {
      Promise.resolve(bridge().listen(event, handler)).then((stop) => {
        if (typeof stop === "function") unlisten.push(stop);
      }, () => {});
    }
    restoreSession();
  }

  window.addEventListener("pagehide", () => {
    clearInterval(timer);
    for (const stop of unlisten) stop();
  });

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
})();
