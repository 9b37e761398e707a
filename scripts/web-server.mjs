// The viewer's static file server: one folder, GET and HEAD only, on
// 127.0.0.1 unless asked otherwise.  The files go out through Debian's
// serve-static (send underneath), which handles ranges, aborted
// downloads and read errors per request; this file adds the headers that
// make the page cross-origin isolated (so that the threaded module may
// use a SharedArrayBuffer), the types of ES modules and wasm, and bounds
// on what one client may hold.
//
//   node scripts/web-server.mjs DIR [PORT] [--host ADDRESS]
//
// Needs NODE_PATH=/usr/share/nodejs (scripts/web sets it).  Prints
// "http://HOST:PORT/" once it listens (PORT 0 picks a free port).  Stops
// on SIGINT or SIGTERM.
import { createServer } from 'node:http';
import net from 'node:net';
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(import.meta.url);
let serveStatic;
try {
  serveStatic = require('serve-static');
} catch (error) {
  throw new Error('scripts/web-server.mjs needs Debian\'s node-serve-static and NODE_PATH=/usr/share/nodejs ' +
    `(${error.message.split('\n')[0]})`);
}

// send's table calls .js and .mjs application/javascript, which browsers
// accept for modules; the charset is added for the text types.
const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.webp': 'image/webp',
  '.webm': 'video/webm',
};

// What one server holds at most: connections in all and from one
// address, time for a request's headers and for the whole request, idle
// keep-alive time, and how long a connection may sit silent (no request
// in progress, or one whose client has stopped reading) before it is
// closed.
export const LIMITS = {
  connections: 256, perClient: 64, headersMs: 10000, requestMs: 30000, keepAliveMs: 5000, idleMs: 4000,
  stalledMs: 30000,
};

const isIpLiteral = (name) => net.isIP(name.replace(/^\[(.*)\]$/, '$1')) !== 0;

// The Host header's name and port, or null for one that does not parse.
function hostOf(header) {
  const m = /^(\[[0-9a-fA-F:.]+\]|[^:[\]]+)(?::(\d{1,5}))?$/.exec(header);
  return m ? { name: m[1].toLowerCase(), port: m[2] === undefined ? 80 : Number(m[2]) } : null;
}

// Whether a request names this server: a page fetched through another
// name (a DNS name that an attacker's site points at 127.0.0.1) must not
// read these files.  IP literals and localhost are this machine's own
// names, and so is the address the server was told to bind.
function namesThisServer(header, port, boundHost) {
  if (header === undefined) return true;  // HTTP/1.0; node refuses HTTP/1.1 without one
  const host = hostOf(header);
  if (host === null || host.port !== port) return false;
  return host.name === 'localhost' || isIpLiteral(host.name) || host.name === boundHost.toLowerCase();
}

// Connections are counted here rather than by server.maxConnections, which
// refuses the newcomer: a client that opens sockets and sends nothing
// would then lock every other client out.  At a limit the longest-held
// connection with no request in progress gives way instead.
function holdConnections(server, limits) {
  const held = new Map();   // socket -> { address, busy, silentSince }
  const perAddress = new Map();
  const evictFrom = (address) => {
    for (const [socket, state] of held) {
      if (state.busy === 0 && (address === null || state.address === address)) {
        socket.destroy();
        return true;
      }
    }
    return false;
  };
  server.on('connection', (socket) => {
    const address = socket.remoteAddress ?? '';
    if (((perAddress.get(address) ?? 0) >= limits.perClient && !evictFrom(address)) ||
        (held.size >= limits.connections && !evictFrom(null))) {
      socket.destroy();
      return;
    }
    const state = { address, busy: 0, silentSince: null };
    const heard = () => { state.silentSince = null; };
    socket.on('data', heard);
    socket.on('drain', heard);
    held.set(socket, state);
    perAddress.set(address, (perAddress.get(address) ?? 0) + 1);
    socket.once('close', () => {
      held.delete(socket);
      const n = perAddress.get(address) - 1;
      if (n === 0) perAddress.delete(address); else perAddress.set(address, n);
    });
  });
  server.on('request', (request, response) => {
    const state = held.get(request.socket);
    if (!state) return;
    ++state.busy;
    response.once('close', () => { --state.busy; });
  });
  // server.timeout makes node emit this after idleMs without traffic; a
  // listener here means node leaves the socket to it.
  server.timeout = limits.idleMs;
  server.on('timeout', (socket) => {
    const state = held.get(socket);
    const now = Date.now();
    if (state && state.busy > 0) state.silentSince ??= now - limits.idleMs;
    if (!state || state.busy === 0 || now - state.silentSince >= limits.stalledMs) {
      socket.destroy();
      return;
    }
    socket.setTimeout(limits.idleMs);  // node arms it once per silence
  });
}

function isolationHeaders(response) {
  // Cross-origin isolation: the page may then share memory with its
  // workers.  Every resource is same-origin, so nothing else is needed.
  response.setHeader('Cross-Origin-Opener-Policy', 'same-origin');
  response.setHeader('Cross-Origin-Embedder-Policy', 'require-corp');
  response.setHeader('Cross-Origin-Resource-Policy', 'same-origin');
  response.setHeader('X-Content-Type-Options', 'nosniff');
}

function plain(response, status, text, extra = {}) {
  if (response.headersSent) {
    response.destroy();
    return;
  }
  response.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8', 'Cache-Control': 'no-store', ...extra });
  response.end(`${text}\n`);
}

// Starts serving root.  options.isolation = false leaves out the
// cross-origin isolation headers (the page then runs the single-thread
// module); options.host is the address to bind (default 127.0.0.1);
// options.limits replaces LIMITS.
export function startServer(root, port = 0, { host = '127.0.0.1', isolation = true, limits = LIMITS } = {}) {
  const files = serveStatic(path.resolve(root), {
    index: ['index.html'],
    dotfiles: 'deny',
    fallthrough: false,   // 404 and 405 are answered here, not passed on
    redirect: true,
    etag: true,
    lastModified: true,
    cacheControl: false,
    setHeaders(response, file) {
      const type = TYPES[path.extname(file).toLowerCase()];
      if (type) response.setHeader('Content-Type', type);
      response.setHeader('Cache-Control', 'no-cache');
    },
  });
  // Node checks the header and request times this often.
  const server = createServer({ connectionsCheckingInterval: 1000 }, (request, response) => {
    if (isolation) isolationHeaders(response);
    if (!namesThisServer(request.headers.host, server.address().port, host)) {
      plain(response, 403, `this server answers to its own address, not to ${String(request.headers.host).slice(0, 64)}`);
      return;
    }
    // Any other method is refused before its body is read; the
    // connection closes, so the unread body cannot pass for a request.
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      plain(response, 405, `method ${request.method} not allowed: this server only sends files`,
        { Allow: 'GET, HEAD', Connection: 'close' });
      return;
    }
    try {
      files(request, response, (error) => {
        const status = error?.status ?? error?.statusCode ?? 500;
        plain(response, status >= 400 && status < 600 ? status : 500,
          status === 404 ? 'not found' : status === 405 ? 'method not allowed' : 'error');
      });
    } catch {
      plain(response, 400, 'bad request');
    }
  });
  holdConnections(server, limits);
  server.headersTimeout = limits.headersMs;
  server.requestTimeout = limits.requestMs;
  server.keepAliveTimeout = limits.keepAliveMs;
  // A client that goes away mid-request is that request's business only.
  server.on('clientError', (error, socket) => {
    if (socket.writable && !socket.writableEnded) socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n');
    else socket.destroy();
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      server.off('error', reject);
      server.on('error', (error) => console.error(`web server: ${error.message}`));
      resolve(server);
    });
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const args = process.argv.slice(2);
  let host = '127.0.0.1';
  const hostAt = args.indexOf('--host');
  if (hostAt >= 0) {
    host = args[hostAt + 1];
    args.splice(hostAt, 2);
  }
  const [root, port = '8080'] = args;
  if (!root || !host || !/^\d+$/.test(port) || Number(port) > 65535) {
    console.error('usage: node scripts/web-server.mjs DIR [PORT] [--host ADDRESS]');
    process.exit(2);
  }
  const server = await startServer(root, Number(port), { host });
  const shown = host.includes(':') ? `[${host}]` : host;
  console.log(`http://${shown}:${server.address().port}/`);
  const stop = () => {
    server.close(() => process.exit(0));
    server.closeAllConnections();
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}
