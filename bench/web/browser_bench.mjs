// Runs the wasm benchmark page (web/bench.html) in headless Chromium and
// prints its table as Markdown (scripts/bench-web runs it, pinned to one
// core).
//
//   node bench/web/browser_bench.mjs WEB_DIR NPM_DIR [QUERY]
import { runBenchPage } from './bench_page.mjs';

const [webDir, npmDir, query = ''] = process.argv.slice(2);
const { results, version } = await runBenchPage(webDir, npmDir, 'bench.html', query, { protocolTimeout: 600000 });
console.log(`Chromium ${version}`);
console.log('| case (updates/s) | wasm reference | wasm SIMD | ratio |');
console.log('|---|---|---|---|');
for (const r of results) {
  console.log(`| ${r.name} | ${r.reference.toExponential(3)} | ${r.simd.toExponential(3)} | ${r.ratio.toFixed(2)}× |`);
}
