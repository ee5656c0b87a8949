// The page side of the command bridge, injected before the page's own scripts.
// invoke() posts [name, args] as JSON and settles with the envelope the native
// side replies; listen() keeps handlers that native emits reach; system names
// the host system. The text is a function of that name: the shell appends
// the call, ("linux") for example.
#pragma once

namespace vantrel::linux_gtk {

inline constexpr const char* bridge_script = R"js(
((system) => {
  if (window.__vantrel) return;
  const channel = window.webkit.messageHandlers.vantrel;
  const listeners = new Map();
  const invoke = (name, args) => {
    let message;
    try {
      message = JSON.stringify([String(name), args === undefined ? {} : args]);
    } catch (e) {
      return Promise.reject("arguments are not JSON: " + e);
    }
    return channel.postMessage(message).then((answer) => {
      const envelope = JSON.parse(answer);
      if (envelope.ok) return envelope.result;
      throw envelope.error;
    });
  };
  const listen = (event, handler) => {
    const key = String(event);
    if (!listeners.has(key)) listeners.set(key, new Set());
    const entry = (e) => handler(e);
    listeners.get(key).add(entry);
    return Promise.resolve(() => { listeners.get(key).delete(entry); });
  };
  const deliver = (event, payloadText) => {
    let payload = null;
    try { payload = JSON.parse(payloadText); } catch (e) { payload = null; }
    for (const handler of [...(listeners.get(event) || [])]) {
      try { handler({ event, payload }); } catch (e) { console.error(e); }
    }
  };
  Object.defineProperty(window, "__vantrel", { value: Object.freeze({ invoke, listen, system: String(system) }) });
  Object.defineProperty(window, "__vantrelDeliver", { value: deliver });
})
)js";

}  // namespace vantrel::linux_gtk
