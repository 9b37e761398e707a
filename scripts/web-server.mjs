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

// What one server holds at most: connections, time for a request's
// headers and for the whole request, and idle keep-alive time.
export const LIMITS = { connections: 256, headersMs: 10000, requestMs: 30000, keepAliveMs: 5000 };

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
// module); options.host is the address to bind (default 127.0.0.1).
export function startServer(root, port = 0, { host = '127.0.0.1', isolation = true } = {}) {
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
  const server = createServer((request, response) => {
    if (isolation) isolationHeaders(response);
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      plain(response, 405, 'method not allowed', { Allow: 'GET, HEAD' });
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
  server.maxConnections = LIMITS.connections;
  server.headersTimeout = LIMITS.headersMs;
  server.requestTimeout = LIMITS.requestMs;
  server.keepAliveTimeout = LIMITS.keepAliveMs;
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
