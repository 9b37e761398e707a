// Rates of the wasm reference module and the wasm SIMD module on the
// cases of the native benchmark (bench/kernels_bench.cpp): the same
// model, sizes and steps per call, so that the figures compare with the
// native ones.  Each measurement runs calls for at least `seconds`; the
// repetitions interleave the two modules in random order and the best
// repetition of each counts.  The result is also left in
// window.benchResults for a driver (bench/web/browser_bench.mjs).
import { loadPatterna } from './library.js';

const query = new URLSearchParams(location.search);
const repetitions = Number(query.get('repetitions') ?? 5);
const seconds = Number(query.get('seconds') ?? 0.3);

function benchParams(n, dx, steps) {
  const species = (coefU, coefV, constant, limit, decay, diffusion, color) => ({
    coefU, coefV, constant, limit, decay, diffusion, scale: 1, seedMin: 0, seedMax: 100, color });
  return { dt: 0.1, dx, width: n, height: n, steps,
    u: species(1, -1, 0.1, 0.5, 0.2, 0.1, 0x0000ff), v: species(0.5, 0, 0, 1, 0.3, 0.4, 0x00ff00) };
}

const cases = [];
for (const n of [64, 256, 1024]) {
  for (const dx of [1.1, 1, 2]) {
    cases.push({ name: `RD dx²=${+(dx * dx).toFixed(2)} ${n}²`, p: benchParams(n, dx, 4), call: 'rd',
      updates: 2 * 4 * n * n });
  }
}
for (const scale of [1, 1.1]) {
  const p = benchParams(1024, 1.1, 1);
  p.u.scale = p.v.scale = scale;
  cases.push({ name: `SetView 1024²${scale === 1 ? '' : ' scale 1.1'}`, p, call: 'setView', updates: 1024 * 1024 });
}
for (const dx of [1.1, 1, 2]) {
  cases.push({ name: `RD1 dx²=${+(dx * dx).toFixed(2)}`, p: benchParams(1, dx, 100), call: 'rd1', updates: 2 * 100 * 150 });
}

// Updates per second of one measurement.
function measure(lib, c) {
  lib.initialize(c.p);
  lib.seedRandom(1);
  lib.setInit(c.p);
  lib.setInit1(c.p);
  lib[c.call](c.p);  // warms the caches and the memory
  let calls = 0;
  const start = performance.now();
  let elapsed = 0;
  do {
    lib[c.call](c.p);
    ++calls;
    elapsed = (performance.now() - start) / 1000;
  } while (elapsed < seconds);
  lib.delete();
  return (calls * c.updates) / elapsed;
}

async function main() {
  const forms = {
    reference: await loadPatterna({ loaderUrl: new URL('../wasm/reference/patterna.mjs', import.meta.url).href }),
    simd: await loadPatterna({ loaderUrl: new URL('../wasm/simd/patterna.mjs', import.meta.url).href }),
  };
  const results = [];
  const body = document.querySelector('#results tbody');
  for (const c of cases) {
    const best = { reference: 0, simd: 0 };
    for (let r = 0; r < repetitions; ++r) {
      const order = Math.random() < 0.5 ? ['reference', 'simd'] : ['simd', 'reference'];
      for (const form of order) best[form] = Math.max(best[form], measure(forms[form], c));
      // Lets the page paint between measurements.
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    const row = { name: c.name, reference: best.reference, simd: best.simd, ratio: best.simd / best.reference };
    results.push(row);
    const tr = document.createElement('tr');
    for (const text of [row.name, row.reference.toExponential(3), row.simd.toExponential(3), `${row.ratio.toFixed(2)}×`]) {
      const td = document.createElement('td');
      td.textContent = text;
      tr.append(td);
    }
    body.append(tr);
    document.getElementById('status').textContent = `${results.length} of ${cases.length} cases`;
  }
  document.getElementById('status').textContent = `done: ${repetitions} repetitions of at least ${seconds} s`;
  window.benchResults = results;
}

main().catch((error) => {
  document.getElementById('status').textContent = `failed: ${error.message ?? error}`;
  console.error(error);
  window.benchResults = { error: String(error) };
});
