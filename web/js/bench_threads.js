// Frames and cell updates per second of the threaded module on 1, 2, 4
// and 8 threads against the single-thread SIMD module, on the default
// preset's settings at several grid sizes.  Every module runs in a
// worker of its own; for each size the repetitions visit the modules in
// random order and the best repetition of each counts.  The result is
// left in window.benchResults for a driver (bench/web/threads_bench.mjs).
import { parsePreset, presetParams } from './preset.js';

const query = new URLSearchParams(location.search);
const list = (key, fallback) => (query.get(key) ?? fallback).split(',').map(Number).filter((n) => n > 0);
const sizes = list('sizes', '128,256,512,1024');
const threadCounts = list('threads', '1,2,4,8');
const repetitions = Number(query.get('repetitions') ?? 3);
const seconds = Number(query.get('seconds') ?? 1);

const url = (form) => new URL(`../wasm/${form}/patterna.mjs`, import.meta.url).href;

function start(form, threads) {
  const worker = new Worker(new URL('./bench_threads_worker.js', import.meta.url), { type: 'module' });
  const ask = (message) => new Promise((resolve, reject) => {
    worker.onmessage = (event) => (event.data.error ? reject(new Error(event.data.error)) : resolve(event.data));
    worker.postMessage(message);
  });
  return ask({ op: 'load', loaderUrl: url(form), threads }).then((loaded) => ({
    name: form === 'simd' ? 'SIMD, one thread' : `threads × ${loaded.threads}`, threads: loaded.threads, ask,
  }));
}

async function main() {
  if (!crossOriginIsolated) throw new Error('the page is not cross-origin isolated: no shared memory for threads');
  const base = presetParams(parsePreset(await (await fetch('presets/spots.json')).text()));
  const modules = [await start('simd', 1)];
  for (const n of threadCounts) modules.push(await start('threads', n));
  const results = [];
  const body = document.querySelector('#results tbody');
  for (const n of sizes) {
    const p = { ...base, width: n, height: n };
    const best = modules.map(() => ({ framesPerSecond: 0, updatesPerSecond: 0 }));
    for (let r = 0; r < repetitions; ++r) {
      const order = modules.map((_, i) => i).sort(() => Math.random() - 0.5);
      for (const i of order) {
        const m = await modules[i].ask({ op: 'measure', p, seconds });
        if (m.updatesPerSecond > best[i].updatesPerSecond) best[i] = m;
      }
    }
    modules.forEach((m, i) => {
      const row = { size: n, module: m.name, threads: m.threads, ...best[i], ratio: best[i].updatesPerSecond / best[0].updatesPerSecond };
      results.push(row);
      const tr = document.createElement('tr');
      for (const text of [`${n}²`, row.module, row.framesPerSecond.toFixed(1), row.updatesPerSecond.toExponential(3), `${row.ratio.toFixed(2)}×`]) {
        const td = document.createElement('td');
        td.textContent = text;
        tr.append(td);
      }
      body.append(tr);
    });
    document.getElementById('status').textContent = `${n}² done`;
  }
  document.getElementById('status').textContent = `done: ${repetitions} repetitions of at least ${seconds} s`;
  window.benchResults = results;
}

main().catch((error) => {
  document.getElementById('status').textContent = `failed: ${error.message ?? error}`;
  console.error(error);
  window.benchResults = { error: String(error) };
});
