// The wasm module as a JS host sees it, under node: its exports, the
// record layout (the same calls give the native library's hashes for
// every preset), the field copies, and the viewer's settings code.
//
//   PATTERNA_WASM_MODULE=build/wasm/module \
//   PATTERNA_VIEWER_REFERENCE=build/native/tests/web/viewer_reference \
//     node --test tests/web/
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { Fnv1a64 } from '../../web/js/hash.js';
import { HELD, PATTERNS, STATES, loadPatterna, recordBytes } from '../../web/js/library.js';
import { parsePreset, presetParams } from '../../web/js/preset.js';
import {
  blowUpThreshold, blownUp, boundedInteger, colorFromHex, hexFromColor, pageValuesFromQuery, settingsFromQuery,
  settingsToQuery, stabilityWarnings,
} from '../../web/js/settings.js';
import { analyse, eulerGrowth } from '../../web/js/theory.js';
import { keyValues, nativeAnalysis } from './native.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const moduleDir = path.resolve(process.env.PATTERNA_WASM_MODULE ?? path.join(root, 'build/wasm/module'));
const reference = process.env.PATTERNA_VIEWER_REFERENCE ??
  path.join(root, 'build/native/tests/web/viewer_reference');

async function load() {
  return loadPatterna({
    loaderUrl: pathToFileURL(path.join(moduleDir, 'patterna.mjs')).href,
    wasmBinary: readFileSync(path.join(moduleDir, 'patterna.wasm')),
  });
}

function hex(bytes) {
  return Buffer.from(bytes).toString('hex');
}

const presetFiles = () => readdirSync(path.join(root, 'presets')).filter((f) => f.endsWith('.json') && !f.endsWith('.schema.json'));

function readPreset(name) {
  return parsePreset(readFileSync(path.join(root, 'presets', name)));
}

// The viewer's run, as viewer_reference makes it natively.
function runLikeTheViewer(lib, p, seed, calls) {
  lib.initialize(p);
  lib.seedRandom(seed);
  lib.setInit(p);
  lib.setInit1(p);
  for (let i = 0; i < calls; ++i) {
    lib.rd(p);
    lib.rd1(p);
  }
  lib.setView(p);
  lib.setLength(p);
  const planes = lib.planes();
  const bars = lib.lengths();
  const result = {
    planes: new Fnv1a64().add(planes.r).add(planes.g).add(planes.b).hex(),
    bars: new Fnv1a64().add(new Uint8Array(bars.u.slice().buffer)).add(new Uint8Array(bars.v.slice().buffer)).hex(),
  };
  lib.delete();
  return result;
}

function nativeResult(p, seed, calls) {
  const fields = keyValues(reference, [hex(recordBytes(p)), String(seed), String(calls)]);
  return { planes: fields.planes, bars: fields.bars };
}

test('the module exports every public function under its C name', { timeout: 60000 }, async () => {
  const lib = await load();
  const names = readFileSync(path.join(root, 'src/exports.txt'), 'utf8').trim().split(/\s+/);
  assert.ok(names.length >= 19);
  for (const name of names) assert.equal(typeof lib.module[`_${name}`], 'function', name);
  const header = readFileSync(path.join(root, 'include/patterna.h'), 'utf8');
  const part = (p) => Number(new RegExp(`#define PATTERNA_VERSION_${p} (\\d+)`).exec(header)[1]);
  assert.equal(lib.version(), part('MAJOR') * 10000 + part('MINOR') * 100 + part('PATCH'));
});

test('without a model the getters give nothing and the byte count still answers', { timeout: 60000 }, async () => {
  const lib = await load();
  assert.equal(lib.planes(), null);
  assert.equal(lib.lengths(), null);
  assert.equal(lib.size(), null);
  assert.equal(lib.readFields(), null);
  assert.equal(lib.modelBytes(-1, 4), -1n);
  assert.ok(lib.modelBytes(256, 256) > 3n * 256n * 256n * 8n);
  // Counts past 2^31 come whole; past the 32-bit address space, -1.
  const big = lib.modelBytes(9000, 9000);
  assert.ok(big > 2n ** 31n && big < 2n ** 32n, String(big));
  assert.equal(lib.modelBytes(20000, 20000), -1n);
  lib.initialize({ ...presetParams(readPreset('spots.json')), width: 7, height: 5 });
  assert.deepEqual(lib.size(), { width: 7, height: 5 });
  lib.delete();
  assert.equal(lib.size(), null);
});

test('every preset gives the native hashes through the JS host', { timeout: 60000 }, async () => {
  const lib = await load();
  const presets = presetFiles();
  assert.ok(presets.length > 0);
  for (const [i, file] of presets.entries()) {
    const p = presetParams(readPreset(file));
    const seed = 1000 + 7 * i;
    const calls = 3;
    assert.deepEqual(runLikeTheViewer(lib, p, seed, calls), nativeResult(p, seed, calls), file);
  }
});

test('a different seed or setting changes the result', { timeout: 60000 }, async () => {
  const lib = await load();
  const p = presetParams(readPreset('spots.json'));
  const base = runLikeTheViewer(lib, p, 5, 2);
  assert.notEqual(runLikeTheViewer(lib, p, 6, 2).planes, base.planes);
  assert.notEqual(runLikeTheViewer(lib, { ...p, u: { ...p.u, coefU: 0.085 } }, 5, 2).planes, base.planes);
  assert.equal(runLikeTheViewer(lib, p, 5, 2).planes, base.planes);
});

test('field copies keep every bit, signed zeros and NaN payloads included', { timeout: 60000 }, async () => {
  const lib = await load();
  const p = { ...presetParams(readPreset('spots.json')), width: 3, height: 2 };
  lib.initialize(p);
  const u = new Float64Array(6), v = new Float64Array(6);
  const uBits = new BigUint64Array(u.buffer), vBits = new BigUint64Array(v.buffer);
  uBits.set([0x8000000000000000n, 0x7ff800000000abcdn, 0x0000000000000001n, 0x3ff0000000000000n,
    0xfff0000000000000n, 0x4010000000000000n]);
  for (let i = 0; i < 6; ++i) vBits[i] = BigInt(i) << 52n;
  assert.ok(lib.writeFields(u, v));
  const back = lib.readFields();
  assert.equal(hex(new Uint8Array(back.u.buffer)), hex(new Uint8Array(u.buffer)));
  assert.equal(hex(new Uint8Array(back.v.buffer)), hex(new Uint8Array(v.buffer)));
  // The views of a scan see the same bits, without a copy kept.
  const bytesOf = (a) => hex(new Uint8Array(a.buffer, a.byteOffset, a.byteLength));
  assert.deepEqual(lib.scanFields((su, sv) => [bytesOf(su), bytesOf(sv)]), [bytesOf(u), bytesOf(v)]);
  const lineU = new Float64Array(150).fill(0.25), lineV = new Float64Array(150).fill(-0.5);
  assert.ok(lib.writeLine(lineU, lineV));
  assert.deepEqual(Array.from(lib.readLine().v.slice(0, 3)), [-0.5, -0.5, -0.5]);
  assert.deepEqual(lib.scanLine((su, sv) => [su.length, su[149], sv[0]]), [150, 0.25, -0.5]);
  lib.delete();
  assert.equal(lib.writeFields(u, v), false);
  assert.equal(lib.scanFields(() => true), null);
});

test('FNV-1a 64 gives the published values', { timeout: 60000 }, () => {
  const text = (s) => new TextEncoder().encode(s);
  assert.equal(new Fnv1a64().hex(), 'cbf29ce484222325');
  assert.equal(new Fnv1a64().add(text('a')).hex(), 'af63dc4c8601ec8c');
  assert.equal(new Fnv1a64().add(text('foobar')).hex(), '85944171f73967e8');
});

test('settings go through the page URL unchanged, and bad values keep the old ones', { timeout: 60000 }, () => {
  const p = presetParams(readPreset('rings.json'));
  p.u.limit = -0.125;
  p.v.constant = 1 / 3;
  const query = settingsToQuery(p, { preset: 'rings' });
  const { settings, rejected } = settingsFromQuery(new URLSearchParams(query.toString()), presetParams(readPreset('spots.json')));
  assert.deepEqual(settings, p);
  assert.deepEqual(rejected, []);
  const bad = settingsFromQuery(new URLSearchParams('width=0&steps=2.5&u.color=red&dt=abc&v.limit=NaN'), p);
  assert.deepEqual(bad.rejected.sort(), ['dt', 'steps', 'u.color', 'v.limit', 'width']);
  assert.equal(bad.settings.width, p.width);
  assert.equal(bad.settings.v.limit, p.v.limit);
  assert.equal(hexFromColor(colorFromHex('#ff8c1a')), '#ff8c1a');
  assert.equal(colorFromHex('#ff8c1a'), 0x1a8cff);
});

test('the linear analysis through the JS host gives the native report', { timeout: 60000 }, async () => {
  const lib = await load();
  const spots = presetParams(readPreset('spots.json'));
  const cases = [...presetFiles().map((f) => [f, presetParams(readPreset(f))]),
    ['spots, dx 0.7', { ...spots, dx: 0.7 }], ['spots, 40 x 300', { ...spots, width: 40, height: 300 }]];
  for (const [name, p] of cases) {
    const expected = nativeAnalysis(reference, hex(recordBytes(p)));
    for (const [where, report] of [['grid', lib.linearAnalysis(p)], ['line', lib.linearAnalysis(p, { line: true })]]) {
      const e = expected[where];
      assert.equal(e.ok, 0, `${name} ${where}`);
      assert.equal(report.pattern, PATTERNS[e.pattern], `${name} ${where}`);
      assert.equal(report.state, STATES[e.state], `${name} ${where}`);
      for (const [js, c] of [['maxDt', 'max_dt'], ['wavelength', 'wavelength'], ['bandMin', 'band_min'],
        ['bandMax', 'band_max'], ['growthPerCall', 'growth_per_call']]) {
        assert.equal(report[js], e[c], `${name} ${where} ${js}`);
      }
    }
  }
  // The dispersion of the fastest mode's wavelength along x is its growth.
  const report = lib.linearAnalysis({ ...spots, height: 1 });
  const [growth] = lib.dispersion({ ...spots, height: 1 }, [report.wavelength]);
  assert.ok(Math.abs(growth - report.growthPerCall) < 1e-12, `${growth} ${report.growthPerCall}`);
  assert.equal(lib.linearAnalysis({ ...spots, steps: 0 }), null);
  assert.equal(lib.dispersion({ ...spots, dt: NaN }, [10]), null);
});

test('every uniform state through the JS host is the native list', { timeout: 60000 }, async () => {
  const lib = await load();
  assert.ok(lib.hasStates());
  const spots = presetParams(readPreset('spots.json'));
  // The presets' reaction with one, two and three states, and at the tie
  // with U's limit; the presets themselves.
  const cases = [...presetFiles().map((f) => [f, presetParams(readPreset(f))]),
    ...[-0.05, -0.075, 0.3, 0.35].map((c) => [`u.constant ${c}`, { ...spots, u: { ...spots.u, constant: c } }])];
  let several = 0;
  for (const [name, p] of cases) {
    const expected = nativeAnalysis(reference, hex(recordBytes(p)));
    for (const where of ['grid', 'line']) {
      const states = lib.uniformStates(p, { line: where === 'line' });
      const e = expected[where];
      assert.equal(states.length, e.states, `${name} ${where}`);
      if (states.length > 1) several += 1;
      states.forEach((s, i) => {
        const key = (k) => e[`state${i}_${k}`];
        assert.equal(s.heldU, HELD[key('held_u')], `${name} ${where} ${i}`);
        assert.equal(s.heldV, HELD[key('held_v')], `${name} ${where} ${i}`);
        assert.equal(s.stable, key('stable') === 1, `${name} ${where} ${i}`);
        assert.equal(s.pattern, PATTERNS[key('pattern')], `${name} ${where} ${i}`);
        for (const [js, c] of [['u', 'u'], ['v', 'v'], ['uniformRate', 'uniform_rate'],
          ['patternRate', 'pattern_rate'], ['maxDt', 'max_dt'], ['eulerRate', 'euler_rate']]) {
          assert.equal(s[js], key(c), `${name} ${where} ${i} ${js}`);
        }
      });
    }
  }
  assert.ok(several >= 4, `${several} cases with several states`);
  assert.equal(lib.uniformStates({ ...spots, steps: 0 }), null);
});

test('the stability warning follows the library\'s exact bound on both sides', { timeout: 60000 }, async () => {
  const lib = await load();
  const warnings = (p) => stabilityWarnings(p, lib.linearAnalysis(p), lib.linearAnalysis(p, { line: true }));
  for (const file of presetFiles()) {
    assert.deepEqual(warnings(presetParams(readPreset(file))), [], file);
  }
  const p = presetParams(readPreset('spots.json'));
  const grid = lib.linearAnalysis(p).maxDt;
  const line = lib.linearAnalysis(p, { line: true }).maxDt;
  assert.ok(grid < line);
  const next = (x) => x * (1 + Number.EPSILON);
  const cases = [[grid, []], [next(grid), ['grid']], [0.999 * grid, []], [next(line), ['grid', 'line']]];
  for (const [dt, where] of cases) {
    const found = warnings({ ...p, dt });
    assert.equal(found.length, where.length, `dt ${dt}: ${found}`);
    where.forEach((w, i) => assert.match(found[i], new RegExp(`the ${w}'s bound`)));
  }
  assert.ok(stabilityWarnings({ ...p, dx: 0 }, null, null).length > 0);
});

test('a step over the bound says how fast it grows a mode the equations damp', { timeout: 60000 }, async () => {
  const lib = await load();
  const p = presetParams(readPreset('spots.json'));
  const bound = lib.linearAnalysis(p).maxDt;
  const warning = (dt) => {
    const q = { ...p, dt };
    const result = analyse(lib, q);
    return stabilityWarnings(q, result.planar, null, { grid: eulerGrowth(result.states, result.planar, q) })[0];
  };
  // The bound is set by a real eigenvalue l of the checkerboard, dt = -2 / l.
  // At dt = bound (1 + e) the step multiplies that mode by -(1 + 2e) per
  // step, a rate of about 2e / dt, so e-folding takes 1 / (4 e steps)
  // calls: 5000 for e = 1e-6 and 50 steps.  At three times the bound the
  // factor is -5, a rate of 12 / dt: far less than a call.
  const slow = warning(bound * (1 + 1e-6)).match(/damp by e in about ([\d.e+]+) calls \(a slow drift\)$/);
  assert.ok(slow, warning(bound * (1 + 1e-6)));
  assert.ok(Math.abs(Number(slow[1]) / (1 / (4e-6 * p.steps)) - 1) < 0.01, slow[1]);
  assert.match(warning(3 * bound), /damp by e within a single call \(an explosion\)$/);
  assert.equal(warning(bound), undefined);
});

test('the blow-up rule: not finite, or beyond 1000 times the settings\' largest magnitude', { timeout: 60000 }, () => {
  const p = presetParams(readPreset('spots.json'));   // scales 6 and 5; limit / decay = 6 and 8.33
  const m = Math.max(1, 6, 5, p.u.limit, p.v.limit, p.u.limit / p.u.decay, p.v.limit / p.v.decay);
  assert.equal(blowUpThreshold(p), 1000 * m);
  const edge = 1000 * m;
  const cases = [
    [[0, 1, -edge], false], [[edge], false], [[edge * (1 + Number.EPSILON)], true], [[-edge * 1.01], true],
    [[NaN], true], [[Infinity], true], [[-Infinity], true], [[0, -0, 1e-300], false],
  ];
  for (const [values, blown] of cases) {
    assert.equal(blownUp(p, Float64Array.from([0.5, 0.25]), Float64Array.from(values)), blown, String(values));
  }
  // Without decay, the limits and scales alone set m; a large limit too.
  const q = { ...p, u: { ...p.u, decay: 0, limit: 4000 }, v: { ...p.v, decay: -1, scale: 0.1 } };
  assert.equal(blowUpThreshold(q), 4000 * 1000);
  const tiny = { ...p, u: { ...p.u, decay: 0, limit: 0.1, scale: 0.1 }, v: { ...p.v, decay: 0, limit: 0.1, scale: 0.1 } };
  assert.equal(blowUpThreshold(tiny), 1000);
});

test('values from a link are bounded: out of range or not whole is refused with a reason', { timeout: 60000 }, () => {
  const base = presetParams(readPreset('spots.json'));
  const cases = [
    ['steps=2147483647', 'steps'], ['steps=1e10', 'steps'], ['steps=0', 'steps'], ['width=4294967297', 'width'],
    ['height=1025', 'height'], ['width=-3', 'width'], ['u.seedMin=2147483648', 'u.seedMin'], ['steps=2.5', 'steps'],
    ['dt=', 'dt'], ['v.color=#12345', 'v.color'], ['u.limit=NaN', 'u.limit'], ['v.scale=nan', 'v.scale'],
    // Spans one past the widest that the preset readers take.
    [`u.seedMax=${base.u.seedMin + 65539}`, 'u.seedMax'], [`v.seedMin=${base.v.seedMax - 65539}`, 'v.seedMin'],
    [`u.seedMin=${base.u.seedMax + 65539}`, 'u.seedMin'],
  ];
  for (const [link, key] of cases) {
    const { settings, rejected, problems } = settingsFromQuery(new URLSearchParams(link), base);
    assert.deepEqual(rejected, [key], link);
    assert.equal(problems.length, 1, link);
    assert.ok(problems[0].startsWith(`${key}: `), problems[0]);
    assert.deepEqual(settings, base, link);
  }
  const accepted = settingsFromQuery(new URLSearchParams('steps=10000&width=1024&height=1&dt=1e-300&u.decay=-Infinity' +
    `&u.seedMax=65538&v.seedMin=${base.v.seedMax - 65538}&u.seedMin=-0&v.constant=-0`), base);
  assert.deepEqual(accepted.rejected, []);
  assert.equal(accepted.settings.u.seedMax, 65538);
  assert.equal(accepted.settings.v.seedMin, base.v.seedMax - 65538);
  // An integer -0 is 0, as the preset readers read it; a double keeps its sign.
  assert.ok(Object.is(accepted.settings.u.seedMin, 0));
  assert.ok(Object.is(accepted.settings.v.constant, -0));
  assert.equal(accepted.settings.steps, 10000);
  assert.equal(accepted.settings.u.decay, -Infinity);
  const pageCases = [
    ['seed=-1', 'seed', 1], ['seed=4294967296', 'seed', 1], ['seed=4294967295', null, 4294967295],
    ['calls=1000000000', 'calls', 1], ['calls=100', null, 100], ['frames=1e99', 'frames', 0], ['threads=9', 'threads', 2],
    ['seed=-0', null, 0], ['frames=-0', null, 0],
  ];
  for (const [link, key, value] of pageCases) {
    const { values, rejected } = pageValuesFromQuery(new URLSearchParams(link), { seed: 1, calls: 1, frames: 0, threads: 2 });
    assert.deepEqual(rejected, key ? [key] : [], link);
    const name = link.split('=')[0];
    assert.ok(Object.is(values[name], value), `${link}: ${values[name]}`);
  }
  assert.deepEqual(boundedInteger(' 12 ', [1, 12]), { value: 12 });
  assert.equal(boundedInteger('1.5', [0, 100]).value, undefined);
});
