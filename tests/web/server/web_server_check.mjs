// The viewer's web server under abuse, on 127.0.0.1: thousands of
// downloads aborted mid-file, the folder deleted and rebuilt while it
// serves, hundreds of sockets that say nothing, methods other than GET
// and HEAD, other Host names, paths outside the folder, and the headers
// the page needs.  scripts/test-web runs it:
//
//   NODE_PATH=/usr/share/nodejs node --test tests/web/server/web_server_check.mjs
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { LIMITS, startServer } from '../../../scripts/web-server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
let dir;
let server;
let port;

// A folder like build/web: a page, a module, a wasm file and a large file
// that takes many socket writes, so that an abort lands mid-download.
function fill(folder) {
  mkdirSync(path.join(folder, 'js'), { recursive: true });
  writeFileSync(path.join(folder, 'index.html'), '<!doctype html><title>t</title>\n');
  writeFileSync(path.join(folder, 'js', 'a.js'), 'export const a = 1;\n');
  writeFileSync(path.join(folder, 'm.wasm'), Buffer.from([0, 97, 115, 109, 1, 0, 0, 0]));
  writeFileSync(path.join(folder, 'big.bin'), Buffer.alloc(8 << 20, 7));
  writeFileSync(path.join(folder, '.secret'), 'hidden\n');
}

const openDescriptors = () => readdirSync('/proc/self/fd').length;

before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), 'patterna-server-'));
  fill(dir);
  server = await startServer(dir, 0);
  port = server.address().port;
  assert.equal(server.address().address, '127.0.0.1');
});

after(() => {
  server?.closeAllConnections();
  server?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// One raw request; resolves with the status line, headers and body size.
// host: the Host header (default the server's own 127.0.0.1:port); extra:
// more header lines.
function request(method, target, { abortAfterBytes = 0, host = `127.0.0.1:${port}`, extra = '' } = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    let data = Buffer.alloc(0);
    socket.setTimeout(10000, () => socket.destroy(new Error(`timeout on ${method} ${target}`)));
    socket.on('connect', () => socket.write(`${method} ${target} HTTP/1.1\r\nHost: ${host}\r\n${extra}` +
      'Connection: close\r\n\r\n'));
    socket.on('data', (chunk) => {
      data = Buffer.concat([data, chunk]);
      if (abortAfterBytes && data.length >= abortAfterBytes) {
        socket.destroy();
        resolve({ aborted: true });
      }
    });
    socket.on('error', reject);
    socket.on('end', () => {
      const split = data.indexOf('\r\n\r\n');
      const head = data.subarray(0, split).toString('latin1').split('\r\n');
      const headers = Object.fromEntries(head.slice(1).map((line) => {
        const at = line.indexOf(':');
        return [line.slice(0, at).toLowerCase(), line.slice(at + 1).trim()];
      }));
      resolve({ status: Number(head[0].split(' ')[1]), headers, bodyBytes: data.length - split - 4,
        body: data.subarray(split + 4).toString('utf8') });
    });
  });
}

async function abortMany(total, target, parallel = 50) {
  let next = 0;
  const worker = async () => {
    while (next < total) {
      ++next;
      await request('GET', target, { abortAfterBytes: 1 });
    }
  };
  await Promise.all(Array.from({ length: parallel }, worker));
}

// Waits until the server has closed what the aborted requests left.
async function settle(limit) {
  for (let i = 0; i < 200 && openDescriptors() > limit; ++i) await new Promise((r) => setTimeout(r, 25));
}

test('ten thousand aborted downloads leave the server serving and holding no more descriptors',
  { timeout: 120000 }, async () => {
    const ok = await request('GET', '/big.bin');
    assert.equal(ok.status, 200);
    assert.equal(ok.bodyBytes, 8 << 20);
    const before = openDescriptors();
    await abortMany(10000, '/big.bin');
    await settle(before + 5);
    assert.ok(openDescriptors() <= before + 5, `${openDescriptors()} descriptors open, ${before} before`);
    assert.equal((await request('GET', '/index.html')).status, 200);
  });

test('the folder deleted and rebuilt while downloads run: 404 meanwhile, then the new files', { timeout: 60000 },
  async () => {
    const downloads = Array.from({ length: 40 }, () => request('GET', '/big.bin').catch((e) => ({ error: e.message })));
    rmSync(dir, { recursive: true, force: true });
    assert.equal((await request('GET', '/index.html')).status, 404);
    assert.equal((await request('GET', '/big.bin')).status, 404);
    await Promise.all(downloads);
    fill(dir);
    const page = await request('GET', '/');
    assert.equal(page.status, 200);
    assert.equal(page.headers['content-type'], 'text/html; charset=utf-8');
  });

test('methods other than GET and HEAD get 405 with Allow, before their body is sent', { timeout: 20000 }, async () => {
  for (const method of ['POST', 'PUT', 'DELETE', 'PATCH', 'OPTIONS', 'TRACE']) {
    const r = await request(method, '/index.html');
    assert.equal(r.status, 405, method);
    assert.equal(r.headers.allow, 'GET, HEAD', method);
    assert.match(r.body, new RegExp(`${method} not allowed`), method);
  }
  // A POST announcing a megabyte it never sends is answered and its
  // connection closed at once: the unread body cannot pass for a request.
  const answer = await new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    let data = '';
    socket.setTimeout(5000, () => socket.destroy(new Error('the server waited for the body')));
    socket.on('connect', () => socket.write(`POST /index.html HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n` +
      'Content-Length: 1048576\r\n\r\n'));
    socket.on('data', (chunk) => { data += chunk.toString('latin1'); });
    socket.on('error', reject);
    socket.on('close', () => resolve(data));
  });
  assert.match(answer, /^HTTP\/1\.1 405 /);
  assert.match(answer, /POST not allowed/);
  assert.doesNotMatch(answer, /<title>/);
  const head = await request('HEAD', '/js/a.js');
  assert.equal(head.status, 200);
  assert.equal(head.bodyBytes, 0);
});

test('types, isolation headers, and nothing outside the folder or hidden', { timeout: 20000 }, async () => {
  // Refused paths may be answered 403 or 404; either way nothing is read.
  const refused = [403, 404];
  const cases = [
    ['/', [200], 'text/html; charset=utf-8'],
    ['/js/a.js', [200], 'text/javascript; charset=utf-8'],
    ['/m.wasm', [200], 'application/wasm'],
    ['/missing.js', [404], null],
    ['/../' + path.basename(here), refused, null],
    ['/%2e%2e/%2e%2e/etc/passwd', refused, null],
    ['/js/..%2f..%2f..%2fetc/passwd', refused, null],
    ['/.secret', refused, null],
    ['/%00', [400, 404], null],
  ];
  for (const [target, statuses, type] of cases) {
    const r = await request('GET', target);
    assert.ok(statuses.includes(r.status), `${target}: ${r.status}, expected one of ${statuses}`);
    if (type) assert.equal(r.headers['content-type'], type, target);
    assert.equal(r.headers['cross-origin-opener-policy'], 'same-origin', target);
    assert.equal(r.headers['cross-origin-embedder-policy'], 'require-corp', target);
  }
});

test('a Host other than the server\'s own names is refused', { timeout: 20000 }, async () => {
  const cases = [
    [`127.0.0.1:${port}`, 200], [`localhost:${port}`, 200], [`LOCALHOST:${port}`, 200], [`[::1]:${port}`, 200],
    [`attacker.example:${port}`, 403], ['attacker.example', 403], [`127.0.0.1:${port + 1}`, 403],
    ['127.0.0.1', 403], [`127.0.0.1.attacker.example:${port}`, 403], [`localhost.:${port}`, 403],
    [`[::1:${port}`, 403], [`${port}`, 403],
  ];
  for (const [host, status] of cases) {
    const r = await request('GET', '/index.html', { host });
    assert.equal(r.status, status, host);
    if (status === 403) assert.doesNotMatch(r.body, /<title>/, host);
  }
});

// Opens n sockets that send nothing; resolves once all are connected,
// with a count of those the server has closed so far.
async function silentSockets(n, localAddress = undefined) {
  const sockets = [];
  let closed = 0;
  await Promise.all(Array.from({ length: n }, () => new Promise((resolve, reject) => {
    const socket = net.connect({ port, host: '127.0.0.1', localAddress });
    socket.setTimeout(30000, () => socket.destroy());
    socket.on('connect', resolve);
    socket.on('error', () => {});
    socket.on('close', () => { ++closed; resolve(); });
    socket.on('timeout', () => reject(new Error('no connection')));
    sockets.push(socket);
  })));
  return { sockets, closed: () => closed };
}

test(`${LIMITS.connections} silent sockets lock no one out, and the server closes them itself`,
  { timeout: 30000 }, async () => {
    const silent = await silentSockets(LIMITS.connections);
    await new Promise((r) => setTimeout(r, 300));
    // One address holds at most its share; the rest were closed at once.
    const open = LIMITS.connections - silent.closed();
    assert.ok(open <= LIMITS.perClient, `${open} silent sockets from one address held open`);
    const started = Date.now();
    const page = await request('GET', '/index.html');
    assert.equal(page.status, 200);
    assert.ok(Date.now() - started < 3000, `another client waited ${Date.now() - started} ms`);
    // Those that stay silent are let go after the idle time.
    const deadline = Date.now() + LIMITS.idleMs + 4000;
    while (silent.closed() < LIMITS.connections && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
    assert.equal(silent.closed(), LIMITS.connections, 'silent sockets still open after the idle time');
    for (const s of silent.sockets) s.destroy();
  });

test('silent sockets from many local addresses: the server holds at most its total', { timeout: 30000 }, async () => {
  const addresses = Math.ceil((LIMITS.connections + 64) / LIMITS.perClient);
  const crowds = [];
  for (let i = 0; i < addresses; ++i) crowds.push(await silentSockets(LIMITS.perClient, `127.0.0.${i + 2}`));
  await new Promise((r) => setTimeout(r, 300));
  const open = crowds.reduce((n, c) => n + c.sockets.length - c.closed(), 0);
  assert.ok(open <= LIMITS.connections, `${open} silent sockets held open`);
  assert.equal((await request('GET', '/index.html')).status, 200);
  for (const c of crowds) for (const s of c.sockets) s.destroy();
});

test('a download in progress keeps its socket while others crowd in', { timeout: 30000 }, async () => {
  // The reader pauses after the first bytes, so the download is still
  // being sent while the crowd arrives.
  const socket = net.connect(port, '127.0.0.1');
  let bytes = 0;
  const first = new Promise((resolve) => socket.once('data', resolve));
  const ended = new Promise((resolve, reject) => {
    socket.on('error', reject);
    socket.on('close', resolve);
  });
  socket.on('data', (chunk) => { bytes += chunk.length; });
  socket.write(`GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nConnection: close\r\n\r\n`);
  await first;
  socket.pause();
  const silent = await silentSockets(LIMITS.perClient + 16);
  await new Promise((r) => setTimeout(r, 200));
  socket.resume();
  await ended;
  assert.ok(bytes > 8 << 20, `${bytes} bytes of the download arrived`);
  for (const s of silent.sockets) s.destroy();
});

test('a download whose reader has stopped is let go after the stalled time', { timeout: 30000 }, async () => {
  // The server's own limits, shortened so that the test takes seconds; a
  // file larger than the loopback buffers take, so that the server's
  // writes stall while the reader does not read.
  const limits = { ...LIMITS, idleMs: 300, stalledMs: 1500 };
  writeFileSync(path.join(dir, 'huge.bin'), Buffer.alloc(96 << 20, 1));
  const quick = await startServer(dir, 0, { limits });
  const connections = () => new Promise((resolve) => quick.getConnections((e, n) => resolve(n)));
  const socket = net.connect(quick.address().port, '127.0.0.1');
  try {
    const first = new Promise((resolve) => socket.once('data', resolve));
    socket.on('error', () => {});
    socket.write(`GET /huge.bin HTTP/1.1\r\nHost: 127.0.0.1:${quick.address().port}\r\nConnection: close\r\n\r\n`);
    await first;
    socket.pause();
    const stalled = Date.now();
    assert.equal(await connections(), 1);
    while (await connections() > 0 && Date.now() - stalled < limits.stalledMs + 3000) await new Promise((r) => setTimeout(r, 100));
    assert.equal(await connections(), 0, 'the stalled download still holds its socket');
    assert.ok(Date.now() - stalled >= limits.stalledMs - limits.idleMs, `let go after ${Date.now() - stalled} ms`);
  } finally {
    socket.destroy();
    quick.closeAllConnections();
    quick.close();
    rmSync(path.join(dir, 'huge.bin'), { force: true });
  }
});
