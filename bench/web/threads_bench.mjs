// Runs the threads benchmark page (web/bench-threads.html) in headless
// Chromium, served cross-origin isolated, and prints its table as
// Markdown (scripts/bench-web --threads runs it).
//
//   NODE_PATH=/usr/share/nodejs node bench/web/threads_bench.mjs WEB_DIR NPM_DIR [QUERY]
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

import { startServer } from '../../scripts/web-server.mjs';

const [webDir, npmDir, query = ''] = process.argv.slice(2);
const puppeteer = createRequire(path.resolve(npmDir, 'package.json'))('puppeteer-core');
const chromium = process.env.PATTERNA_CHROMIUM ?? '/usr/bin/chromium';

const server = await startServer(webDir, 0);
const profile = mkdtempSync(path.join(os.tmpdir(), 'patterna-bench-'));
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  `--user-data-dir=${profile}`];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args, userDataDir: profile,
  protocolTimeout: 1800000 });
try {
  const page = await browser.newPage();
  page.on('console', (m) => { if (m.type() === 'error') console.error(m.text()); });
  await page.goto(`http://127.0.0.1:${server.address().port}/bench-threads.html?${query}`);
  await page.waitForFunction(() => window.benchResults !== undefined, { timeout: 0, polling: 1000 });
  const results = await page.evaluate(() => window.benchResults);
  if (!Array.isArray(results)) throw new Error(JSON.stringify(results));
  const cpu = /model name\s*:\s*(.*)/.exec(readFileSync('/proc/cpuinfo', 'utf8'))?.[1] ?? 'unknown processor';
  console.log(`${cpu}, ${os.cpus().length} logical processors; Chromium ${await browser.version()}`);
  console.log('| grid | module | frames/s | cell updates/s | vs SIMD |');
  console.log('|---|---|---|---|---|');
  for (const r of results) {
    console.log(`| ${r.size}² | ${r.module} | ${r.framesPerSecond.toFixed(1)} | ${r.updatesPerSecond.toExponential(3)} | ` +
      `${r.ratio.toFixed(2)}× |`);
  }
} finally {
  await browser.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
