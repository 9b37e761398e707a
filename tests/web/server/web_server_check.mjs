// The viewer's web server under abuse, on 127.0.0.1: thousands of
// downloads aborted mid-file, the folder deleted and rebuilt while it
// serves, methods other than GET and HEAD, paths outside the folder, and
// the headers the page needs.  scripts/test-web runs it:
//
//   NODE_PATH=/usr/share/nodejs node --test tests/web/server/web_server_check.mjs
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { startServer } from '../../../scripts/web-server.mjs';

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
function request(method, target, { abortAfterBytes = 0 } = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    let data = Buffer.alloc(0);
    socket.setTimeout(10000, () => socket.destroy(new Error(`timeout on ${method} ${target}`)));
    socket.on('connect', () => socket.write(`${method} ${target} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n`));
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
      resolve({ status: Number(head[0].split(' ')[1]), headers, bodyBytes: data.length - split - 4 });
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

test('methods other than GET and HEAD get 405 with Allow', { timeout: 20000 }, async () => {
  for (const method of ['POST', 'PUT', 'DELETE', 'PATCH', 'OPTIONS', 'TRACE']) {
    const r = await request(method, '/index.html');
    assert.equal(r.status, 405, method);
    assert.equal(r.headers.allow, 'GET, HEAD', method);
  }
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
