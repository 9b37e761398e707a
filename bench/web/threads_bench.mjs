// Runs the threads benchmark page (web/bench-threads.html) in headless
// Chromium, served cross-origin isolated, and prints its table as
// Markdown (scripts/bench-web --threads runs it).
//
//   NODE_PATH=/usr/share/nodejs node bench/web/threads_bench.mjs WEB_DIR NPM_DIR [QUERY]
import { readFileSync } from 'node:fs';
import os from 'node:os';

import { runBenchPage } from './bench_page.mjs';

const [webDir, npmDir, query = ''] = process.argv.slice(2);
const { results, version } = await runBenchPage(webDir, npmDir, 'bench-threads.html', query,
  { protocolTimeout: 1800000 });
const cpu = /model name\s*:\s*(.*)/.exec(readFileSync('/proc/cpuinfo', 'utf8'))?.[1] ?? 'unknown processor';
console.log(`${cpu}, ${os.cpus().length} logical processors; Chromium ${version}`);
console.log('| grid | module | frames/s | cell updates/s | vs SIMD |');
console.log('|---|---|---|---|---|');
for (const r of results) {
  console.log(`| ${r.size}² | ${r.module} | ${r.framesPerSecond.toFixed(1)} | ${r.updatesPerSecond.toExponential(3)} | ` +
    `${r.ratio.toFixed(2)}× |`);
}
