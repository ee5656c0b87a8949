// A stand-in for the desktop's HTTP server: serves the built-in pages from web/,
// records every message a page sends on "/stream" and lets a test push cursor
// messages, frames and audio to the page. Listens on 127.0.0.1 only.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebSocketServer } from 'ws';
import { waitFor } from './wait.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const webDir = path.join(root, 'web');

// The words the desktop's server fills into its pages, by system.
export const WORDINGS = {
  macos: { computer_en: 'Mac', computer_es: 'Mac' },
  linux: { computer_en: 'computer', computer_es: 'computadora' },
};

// One WebSocket connection as the server sees it.
class Connection {
  constructor(socket, url) {
    this.socket = socket;
    this.url = url;
    this.texts = [];       // raw text messages, in arrival order
    this.closed = false;
    socket.on('message', (data, isBinary) => {
      if (!isBinary) this.texts.push(data.toString('utf8'));
    });
    socket.on('close', () => { this.closed = true; });
  }

  get messages() { return this.texts.map((t) => JSON.parse(t)); }

  sendText(text) { this.socket.send(text, { binary: false }); }
  sendJson(obj) { this.sendText(JSON.stringify(obj)); }
  sendBinary(bytes) { this.socket.send(bytes, { binary: true }); }

  async waitForMessages(count, what = 'messages') {
    await waitFor(() => this.texts.length >= count, `${count} ${what} on ${this.url}`);
    return this.messages;
  }

  // Ends the connection the way a vanished server does: no close handshake.
  drop() { this.socket.terminate(); }
  // Closes as the server does when it turns the tablet away.
  refuse(code, reason) { this.socket.close(code, reason); }
}

export class TestServer {
  constructor({ wording = 'macos' } = {}) {
    this.words = WORDINGS[wording];
    this.streams = [];
    this.audios = [];
    this.requests = [];           // "METHOD url" of every plain HTTP request
    this.pairPosts = [];          // bodies posted to /pair
    this.refuse = { stream: 0, audio: 0 };  // how many coming upgrades to answer 401
    this.manifestToken = 'secret';
    this.wss = new WebSocketServer({ noServer: true });
    this.http = http.createServer((req, res) => this.#serve(req, res));
    this.http.on('upgrade', (req, sock, head) => this.#upgrade(req, sock, head));
  }

  async start() {
    await new Promise((resolve) => this.http.listen(0, '127.0.0.1', resolve));
    this.port = this.http.address().port;
    this.origin = `http://127.0.0.1:${this.port}`;
    return this;
  }

  async stop() {
    for (const c of [...this.streams, ...this.audios]) c.socket.terminate();
    this.wss.close();
    this.http.closeAllConnections();
    await new Promise((resolve) => this.http.close(resolve));
  }

  async nextStream(index) {
    await waitFor(() => this.streams.length > index, `stream connection #${index + 1}`);
    return this.streams[index];
  }

  async nextAudio(index) {
    await waitFor(() => this.audios.length > index, `audio connection #${index + 1}`);
    return this.audios[index];
  }

  // The first stream connection after its hello has arrived.
  async greeted(index = 0) {
    const c = await this.nextStream(index);
    await c.waitForMessages(1, 'hello');
    return c;
  }

  #serve(req, res) {
    this.requests.push(`${req.method} ${req.url}`);
    const url = new URL(req.url, 'http://127.0.0.1');
    if (req.method === 'GET' && url.pathname === '/') return this.#file(res, 'viewer.html');
    if (req.method === 'GET' && url.pathname === '/pair') return this.#file(res, 'pair.html');
    if (req.method === 'POST' && url.pathname === '/pair') {
      let body = '';
      req.on('data', (d) => { body += d; });
      req.on('end', () => {
        this.pairPosts.push({ type: req.headers['content-type'], body });
        res.writeHead(303, { Location: '/pair?err=wrong' }).end();
      });
      return;
    }
    if (req.method === 'GET' && url.pathname === '/manifest.json') {
      if (url.searchParams.get('t') !== this.manifestToken) return res.writeHead(401).end();
      res.writeHead(200, { 'Content-Type': 'application/manifest+json' });
      return res.end(JSON.stringify({ name: 'Vantrel', short_name: 'Vantrel', start_url: '/' }));
    }
    res.writeHead(404).end();
  }

  #file(res, name) {
    let body;
    try {
      body = fs.readFileSync(path.join(webDir, name));
    } catch {
      return res.writeHead(404).end();
    }
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(body.toString('utf8').replace(/\{\{(computer_en|computer_es)\}\}/g, (_, key) => this.words[key]));
  }

  #upgrade(req, sock, head) {
    const url = new URL(req.url, 'http://127.0.0.1');
    const kind = url.pathname.slice(1);
    const list = kind === 'stream' ? this.streams : kind === 'audio' ? this.audios : null;
    if (!list || this.refuse[kind] > 0) {
      if (list) this.refuse[kind]--;
      sock.end('HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
      return;
    }
    this.wss.handleUpgrade(req, sock, head, (ws) => list.push(new Connection(ws, req.url)));
  }
}
