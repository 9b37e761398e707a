// A static file server for the viewer: serves one folder on 127.0.0.1
// only, with the types that browsers need for ES modules and wasm.
//
//   node scripts/web-server.mjs DIR [PORT]
//
// Prints "http://127.0.0.1:PORT/" once it listens (PORT 0 picks a free
// port).  Stops on SIGINT or SIGTERM.
import { createReadStream, statSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
};

export function startServer(root, port = 0) {
  const base = path.resolve(root);
  const server = createServer((request, response) => {
    let file;
    try {
      const url = new URL(request.url, 'http://127.0.0.1');
      file = path.resolve(base, `.${decodeURIComponent(url.pathname)}`);
      if (file !== base && !file.startsWith(base + path.sep)) throw new Error('outside the folder');
      if (statSync(file).isDirectory()) file = path.join(file, 'index.html');
      statSync(file);
    } catch {
      response.writeHead(404, { 'Content-Type': 'text/plain' });
      response.end('not found\n');
      return;
    }
    response.writeHead(200, {
      'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream',
      'Cache-Control': 'no-cache',
    });
    createReadStream(file).pipe(response);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [root, port = '8080'] = process.argv.slice(2);
  if (!root) {
    console.error('usage: node scripts/web-server.mjs DIR [PORT]');
    process.exit(2);
  }
  const server = await startServer(root, Number(port));
  console.log(`http://127.0.0.1:${server.address().port}/`);
  const stop = () => server.close(() => process.exit(0));
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}
