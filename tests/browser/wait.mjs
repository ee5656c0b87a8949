// Polling wait with a generous limit: tests wait for effects, they never time them.
// The error names what was awaited and the last value seen.
export async function waitFor(probe, what, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// Waits until probe() gives a value accepted by check(); fails showing the last value.
export async function waitForValue(probe, check, what, timeoutMs = 15000) {
  let last;
  try {
    await waitFor(async () => check((last = await probe())), what, timeoutMs);
  } catch (e) {
    throw new Error(`${e.message}; last seen: ${JSON.stringify(last)}`);
  }
  return last;
}
