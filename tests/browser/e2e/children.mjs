// What the end-to-end tests run beside the browser: child processes whose
// output lines are kept for the test to wait on, and a free loopback port.
import { execFileSync, spawn } from 'node:child_process';
import net from 'node:net';
import readline from 'node:readline';
import { waitFor } from '../rig.mjs';

// A child process whose output lines are kept for the test to wait on.
export function start(program, args, env) {
  const child = spawn(program, args, { env, stdio: ['pipe', 'pipe', 'inherit'] });
  child.lines = [];
  readline.createInterface({ input: child.stdout }).on('line', (l) => child.lines.push(l));
  child.exited = new Promise((resolve) => child.on('exit', resolve));
  child.waitLine = (line, from = 0) => waitFor(() => {
    if (child.lines.indexOf(line, from) >= 0) return true;
    if (child.exitCode !== null || child.signalCode !== null) {
      throw new Error(`${program} ended (${child.exitCode ?? child.signalCode}) before "${line}"`);
    }
    return false;
  }, `"${line}" from ${program}`, 30000).catch((e) => {
    throw new Error(`${e.message}; it said: ${child.lines.slice(-12).join(' | ')}`);
  });
  child.stop = async (signal) => {
    if (signal) child.kill(signal);
    else child.stdin.end();
    const timer = setTimeout(() => child.kill('SIGKILL'), 15000);
    await child.exited;
    clearTimeout(timer);
  };
  return child;
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// `xrandr --listmonitors` on the display of env. xrandr fails now and then
// while a monitor's mode is being made ("server did not report mode"): it
// asks again a moment later.
export function listMonitors(env) {
  for (let attempt = 1; ; ++attempt) {
    try {
      return execFileSync('xrandr', ['--listmonitors'], { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
    } catch (e) {
      if (attempt >= 20 || !/did not report mode/.test(String(e.stderr))) throw e;
      Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 50);
    }
  }
}
