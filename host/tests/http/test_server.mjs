// A local HTTP server for the host's HTTP service tests and benchmark, on 127.0.0.1 only (plus a
// listener on 127.0.0.2, an address the service must refuse without connecting).
// Run directly it prints {"port": P, "other_port": Q} on one line and serves until stdin closes; given a
// folder with server.key and server.crt it also serves https on 127.0.0.1 ("tls_port").
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createServer as createTlsServer } from 'node:https';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const gates = new Map(); // id -> resolve, for answers that wait for the test
const closed = new Set(); // ids of requests whose connection the client dropped
const arrived = new Set(); // ids of requests that reached the server

function gate(id) {
  return new Promise((resolve) => gates.set(id, resolve));
}

// Deterministic, incompressible-looking bytes: byte i of a /bytes answer is patternByte(i % PERIOD).
// The period is prime, so a lost or repeated block shows as wrong bytes after it.
export const PERIOD = 1048583;
export function patternByte(i) {
  return (Math.imul(i, 2654435761) >>> 24) & 0xff;
}
const periodBytes = Buffer.allocUnsafe(PERIOD * 2);
for (let i = 0; i < periodBytes.length; i++) periodBytes[i] = patternByte(i % PERIOD);

function readBody(req) {
  return new Promise((resolve) => {
    const parts = [];
    req.on('data', (d) => parts.push(d));
    req.on('end', () => resolve(Buffer.concat(parts)));
  });
}

async function handle(req, res, counters) {
  const url = new URL(req.url, 'http://127.0.0.1');
  const q = url.searchParams;
  const watch = () => {
    const id = q.get('id');
    if (!id) return;
    arrived.add(id);
    res.on('close', () => !res.writableFinished && closed.add(id));
  };
  switch (url.pathname) {
    case '/echo': {
      const body = await readBody(req);
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ method: req.method, url: req.url, headers: req.headers, body: body.toString('utf8'), length: body.length }));
      return;
    }
    case '/status': {
      const code = Number(q.get('code'));
      res.writeHead(code, { 'x-status': String(code), 'content-length': '9' });
      res.end(code === 204 || code === 304 || req.method === 'HEAD' ? undefined : 'not empty');
      return;
    }
    case '/redirect': {
      res.writeHead(Number(q.get('code') ?? 302), { location: q.get('to') });
      res.end('moving');
      return;
    }
    case '/loop':
      res.writeHead(302, { location: '/loop' });
      res.end();
      return;
    case '/set-cookie':
      res.writeHead(200, {
        'set-cookie': ['kept=p1; Max-Age=3600; Path=/', 'session=s1; Path=/; HttpOnly'],
      });
      res.end('set');
      return;
    case '/cookies':
      res.writeHead(200, { 'content-type': 'text/plain' });
      res.end(req.headers.cookie ?? '');
      return;
    case '/gate': {
      // The first chunk, then nothing until the test opens the gate: whoever reads the first chunk
      // before the gate opens got it while the answer was still under way.
      watch();
      res.writeHead(200, { 'content-type': 'text/plain' });
      res.write('first-chunk;');
      await gate(q.get('id'));
      res.end('last-chunk');
      return;
    }
    case '/open': {
      const resolve = gates.get(q.get('id'));
      gates.delete(q.get('id'));
      resolve?.();
      res.end(resolve ? 'opened' : 'no such gate');
      return;
    }
    case '/hang':
      watch();
      return; // never answers
    case '/arrived':
      res.end(arrived.has(q.get('id')) ? 'yes' : 'no');
      return;
    case '/closed':
      res.end(closed.has(q.get('id')) ? 'closed' : 'open');
      return;
    case '/bytes': {
      const size = Number(q.get('size'));
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': String(size) });
      const block = 256 * 1024;
      let sent = 0;
      const send = () => {
        while (sent < size) {
          const n = Math.min(block, size - sent);
          const start = sent % PERIOD;
          sent += n;
          if (!res.write(periodBytes.subarray(start, start + n))) return void res.once('drain', send);
        }
        res.end();
      };
      send();
      return;
    }
    case '/connections':
      res.end(JSON.stringify(counters));
      return;
    default:
      res.writeHead(404);
      res.end('not found');
  }
}

export async function startServer({ tlsDir = null } = {}) {
  const counters = { main: 0, other: 0, tls: 0 };
  const listen = (host, name, tls) =>
    new Promise((resolve) => {
      const onRequest = (req, res) => handle(req, res, counters).catch(() => res.destroy());
      const server = tls ? createTlsServer(tls, onRequest) : createServer(onRequest);
      server.keepAliveTimeout = 60000;
      server.on(tls ? 'secureConnection' : 'connection', () => counters[name]++);
      server.listen(0, host, () => resolve(server));
    });
  const servers = [await listen('127.0.0.1', 'main'), await listen('127.0.0.2', 'other')];
  if (tlsDir) {
    const tls = { key: readFileSync(join(tlsDir, 'server.key')), cert: readFileSync(join(tlsDir, 'server.crt')) };
    servers.push(await listen('127.0.0.1', 'tls', tls));
  }
  return {
    port: servers[0].address().port,
    otherPort: servers[1].address().port,
    tlsPort: servers[2]?.address().port ?? null,
    close() {
      for (const resolve of gates.values()) resolve();
      for (const server of servers) {
        server.closeAllConnections();
        server.close();
      }
    },
  };
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const server = await startServer({ tlsDir: process.argv[2] ?? null });
  process.stdout.write(JSON.stringify({ port: server.port, other_port: server.otherPort, tls_port: server.tlsPort }) + '\n');
  process.stdin.resume();
  process.stdin.on('end', () => {
    server.close();
    process.exit(0);
  });
}
