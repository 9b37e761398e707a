// The viewer in a real browser: headless Chromium driven by puppeteer-core
// against the page served on 127.0.0.1 (scripts/test-web runs it), once
// cross-origin isolated (the threaded module) and once without (the
// single-thread modules).
//
//   NODE_PATH=/usr/share/nodejs PATTERNA_WEB_DIR=build/web PATTERNA_NPM_DIR=build/npm \
//   PATTERNA_VIEWER_REFERENCE=build/native/tests/web/viewer_reference \
//     node --test tests/web/browser/viewer_browser.mjs
//
// PATTERNA_CHROMIUM names the browser (default /usr/bin/chromium);
// PATTERNA_SCREENSHOT_DIR is where the README's pictures go.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { startServer } from '../../../scripts/web-server.mjs';
import { keyValues, nativeAnalysis } from '../native.mjs';
import { launchChromium } from './chromium.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const fromRoot = (p) => path.resolve(root, p);
const webDir = fromRoot(process.env.PATTERNA_WEB_DIR ?? 'build/web');
const npmDir = fromRoot(process.env.PATTERNA_NPM_DIR ?? 'build/npm');
const reference = fromRoot(process.env.PATTERNA_VIEWER_REFERENCE ?? 'build/native/tests/web/viewer_reference');
const presetReference = fromRoot(process.env.PATTERNA_PRESET_REFERENCE ?? 'build/native/tests/web/preset_reference');
const screenshots = fromRoot(process.env.PATTERNA_SCREENSHOT_DIR ?? 'build/web-test');

// The presets the page offers, as scripts/web listed them.
const presetNames = JSON.parse(readFileSync(path.join(webDir, 'presets', 'index.json'), 'utf8'));
const presetFile = (name) => JSON.parse(readFileSync(fromRoot(`presets/${name}.json`), 'utf8'));

let isolated;      // with the cross-origin isolation headers
let plain;         // without them
let browser;
let closeBrowser;

before(async () => {
  isolated = await startServer(webDir, 0);
  plain = await startServer(webDir, 0, { isolation: false });
  ({ browser, close: closeBrowser } = await launchChromium(npmDir));
});

after(async () => {
  await closeBrowser?.();
  isolated?.close();
  plain?.close();
});

const baseOf = (server) => `http://127.0.0.1:${server.address().port}/`;

// A page that records every console error, uncaught exception and failed
// request; each test fails on any of them.
async function openViewer(query, { viewport = { width: 1280, height: 800 }, server = isolated } = {}) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`exception: ${error.message}`));
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  await page.goto(`${baseOf(server)}?${query}`, { waitUntil: 'load' });
  await page.waitForFunction(() => document.body.dataset.ready === 'true', { timeout: 30000 });
  return { page, problems };
}

async function waitForFrames(page, n) {
  await page.waitForFunction((frames) => window.patternaViewer.frames() >= frames &&
    !window.patternaViewer.viewer.running && window.patternaViewer.viewer.inFlight === null,
  { timeout: 60000 }, n);
}

const settle = (page) => page.waitForFunction(() => window.patternaViewer.idle(), { timeout: 20000 });

// The demo's run of a preset file: its seeding, then calls of its model.
function nativePreset(name, seed, calls, sets = []) {
  return keyValues(presetReference, [fromRoot(`presets/${name}.json`), String(seed), String(calls), ...sets]);
}

// FNV-1a of what a canvas shows, and how many of its pixels have a colour.
async function canvasSummary(page, id, colour) {
  return page.evaluate((canvasId, rgb) => {
    const canvas = document.getElementById(canvasId);
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let hash = 2166136261, matching = 0;
    for (let i = 0; i < data.length; i += 4) {
      for (let k = 0; k < 3; ++k) hash = Math.imul(hash ^ data[i + k], 16777619) >>> 0;
      if (rgb && data[i] === rgb[0] && data[i + 1] === rgb[1] && data[i + 2] === rgb[2]) ++matching;
    }
    return { hash, matching, width: canvas.width, height: canvas.height };
  }, id, colour);
}

const rgbOf = (color) => [color & 0xff, (color >>> 8) & 0xff, (color >>> 16) & 0xff];

// Replaces the page's downloads with a list of what would be saved.
async function catchDownloads(page) {
  await page.evaluate(() => {
    window.savedFiles = [];
    HTMLAnchorElement.prototype.click = function record() {
      fetch(this.href).then((r) => r.blob()).then(async (blob) => {
        const head = new Uint8Array(await blob.slice(0, 4).arrayBuffer());
        // The Segment Info's Duration (ID 44 89, an 8-byte float), if any.
        const bytes = new Uint8Array(await blob.arrayBuffer());
        let duration = null;
        for (let i = 0; i + 11 < Math.min(bytes.length, 4096); ++i) {
          if (bytes[i] === 0x44 && bytes[i + 1] === 0x89 && bytes[i + 2] === 0x88) {
            duration = new DataView(bytes.buffer, i + 3, 8).getFloat64(0);
            break;
          }
        }
        window.savedFiles.push({ name: this.download, type: blob.type, size: blob.size, head: Array.from(head), duration });
      });
    };
  });
}

const MAIN_CONTROLS = ['plane', 'play', 'step', 'calls-per-frame', 'preset', 'seed', 'reseed', 'zero', 'snapshot',
  'record', 'share', 'line', 'theory'];

for (const viewport of [{ width: 1280, height: 800 }, { width: 1440, height: 900 }, { width: 1920, height: 1080 },
  { width: 390, height: 844, isMobile: true, hasTouch: true }]) {
  const phone = viewport.width < 700;
  test(`at ${viewport.width} × ${viewport.height} the main controls are in view and nothing moves`, { timeout: 60000 },
    async () => {
      const { page, problems } = await openViewer('preset=spots&seed=3', { viewport });
      const boxes = async () => page.evaluate((ids) => Object.fromEntries(ids.map((id) => {
        const r = document.getElementById(id).getBoundingClientRect();
        return [id, { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height }];
      })), MAIN_CONTROLS);
      const first = await boxes();
      // On a phone the page scrolls, but never sideways; the picture and
      // the play controls come first.
      const inView = phone ? ['plane', 'play', 'step', 'preset', 'seed', 'reseed'] : MAIN_CONTROLS;
      for (const id of inView) {
        const b = first[id];
        assert.ok(b.width > 0 && b.height > 0, `${id} is shown`);
        assert.ok(b.left >= 0 && b.top >= 0 && b.right <= viewport.width && b.bottom <= viewport.height,
          `${id} at ${JSON.stringify(b)} lies outside ${viewport.width} × ${viewport.height}`);
      }
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'no sideways scroll');
      if (!phone) assert.ok(first.plane.width >= 400, `picture ${first.plane.width} px wide`);
      // Play, pause, a warning and a message change no box.
      await page.click('#play');
      await page.click('#play');
      await page.evaluate(() => window.patternaViewer.viewer.edit('dt', 5));
      await page.waitForFunction(() => document.querySelector('#messages .message.warning') !== null);
      await page.click('#share');
      await page.waitForFunction(() => document.querySelector('#messages .message.info') !== null);
      const second = await boxes();
      for (const id of MAIN_CONTROLS) assert.deepEqual(second[id], first[id], `${id} moved`);
      // A message can be closed, and information fades by itself.
      for (let n = await page.$$eval('#messages .message.warning', (m) => m.length); n > 0; --n) {
        await page.click('#messages .message.warning button');
        assert.equal(await page.$$eval('#messages .message.warning', (m) => m.length), n - 1);
      }
      await page.waitForFunction(() => document.querySelector('#messages .message.info') === null, { timeout: 10000 });
      assert.deepEqual(problems, []);
      await page.close();
    });
}

for (const [form, server, threads] of [['threads', () => isolated, 1], ['threads', () => isolated, 4],
  ['simd', () => plain, 1], ['reference', () => plain, 1]]) {
  test(`the ${form} module${form === 'threads' ? ` on ${threads} threads` : ''} is chosen and gives the native planes`,
    { timeout: 90000 }, async () => {
      const frames = 6, calls = 2, seed = 4242;
      const query = `preset=spots&seed=${seed}&calls=${calls}&frames=${frames}&width=192&height=160` +
        (form === 'threads' ? `&threads=${threads}` : form === 'reference' ? '&form=reference' : '');
      const { page, problems } = await openViewer(query, { server: server() });
      await waitForFrames(page, frames);
      const module = await page.evaluate(() => window.patternaViewer.module());
      assert.equal(module.form, form);
      if (form === 'threads') assert.equal(module.threads, threads);
      assert.match(await page.$eval('#form-name', (e) => e.textContent), new RegExp(`Module: ${form}`));
      const hash = await page.evaluate(() => window.patternaViewer.planeHash());
      assert.equal(hash, nativePreset('spots', seed, frames * calls, ['width=192', 'height=160']).planes);
      assert.deepEqual(problems, []);
      await page.close();
    });
}

test('each shipped preset, seeded with its shapes, runs as the demo runs it; the line preset is a chart alone',
  { timeout: 120000 }, async () => {
    const { page, problems } = await openViewer('preset=spots&paused=1');
    for (const name of presetNames) {
      const seed = 77;
      const frames = 3;
      await page.evaluate(async (n, s) => {
        const { viewer } = window.patternaViewer;
        viewer.setRunning(false);
        await viewer.inFlight;
        viewer.seed = s;
        viewer.callsPerFrame = 1;
        await viewer.choosePreset(n);
        for (let i = 0; i < 3; ++i) await viewer.frame();
      }, name, seed);
      await settle(page);
      const state = await page.evaluate(async () => ({
        frames: window.patternaViewer.frames(), hash: await window.patternaViewer.planeHash(),
        bars: await window.patternaViewer.barsHash(),
        lineOnly: document.body.classList.contains('line-only'),
        picture: document.getElementById('plane').getBoundingClientRect().width,
        chart: document.getElementById('line').getBoundingClientRect().width,
        stage: document.querySelector('.stage').getBoundingClientRect().width,
      }));
      assert.equal(state.frames, frames, name);
      const line = presetFile(name).model === 'line';
      assert.equal(state.lineOnly, line, name);
      const expected = nativePreset(name, seed, frames);
      if (line) {
        assert.equal(state.picture, 0, `${name}: no picture`);
        assert.ok(state.chart >= state.stage - 1, `${name}: chart ${state.chart} px of ${state.stage}`);
        const u = await canvasSummary(page, 'line', rgbOf(await page.evaluate(() => window.patternaViewer.settings().u.color)));
        assert.ok(u.matching > 500, `${name}: ${u.matching} U pixels`);
        assert.equal(state.bars, expected.bars, name);
      } else {
        assert.ok(state.picture > 300, name);
        assert.equal(state.hash, expected.planes, name);
      }
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

test('dragging a slider changes the running picture and the link at once', { timeout: 60000 }, async () => {
  const { page, problems } = await openViewer('preset=spots&seed=9&calls=1');
  await page.waitForFunction(() => window.patternaViewer.frames() >= 3);
  // The display group opens from its title.
  await page.evaluate(() => [...document.querySelectorAll('summary')].find((s) => s.textContent === 'Display').click());
  const slider = await page.$('#slider-u-scale');
  const box = await slider.boundingBox();
  const before = await page.evaluate(() => window.patternaViewer.settings().u.scale);
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.9, box.y + box.height / 2, { steps: 8 });
  // Still dragging: the setting, its field and the link follow already.
  const during = await page.evaluate(() => ({ scale: window.patternaViewer.settings().u.scale,
    field: document.getElementById('field-u-scale').value, search: location.search,
    running: window.patternaViewer.viewer.running }));
  assert.ok(during.running);
  assert.ok(during.scale > before, `${during.scale} after ${before}`);
  assert.equal(Number(during.field), during.scale);
  assert.match(during.search, new RegExp(`u\\.scale=${String(during.scale).replace('.', '\\.')}(&|$)`));
  const frame = await page.evaluate(() => window.patternaViewer.frames());
  await page.waitForFunction((f) => window.patternaViewer.frames() > f + 2, {}, frame);
  await page.mouse.up();
  // The picture the page shows is the library's view at the new scale.
  await page.evaluate(() => window.patternaViewer.viewer.setRunning(false));
  await settle(page);
  await page.evaluate(() => window.patternaViewer.viewer.refresh());
  await settle(page);
  const shown = await canvasSummary(page, 'plane');
  await page.evaluate(() => window.patternaViewer.viewer.edit('u.scale', 6));
  await settle(page);
  assert.notEqual((await canvasSummary(page, 'plane')).hash, shown.hash);
  assert.deepEqual(problems, []);
  await page.close();
});

test('the theory panel shows the library\'s analysis and follows a slider across the Turing boundary',
  { timeout: 60000 }, async () => {
    const { page, problems } = await openViewer('preset=spots&paused=1');
    for (const edit of [null, ['dx', 0.7]]) {
      if (edit) await page.evaluate((k, v) => window.patternaViewer.viewer.edit(k, v), ...edit);
      await page.waitForFunction(() => !window.patternaViewer.viewer.theoryDirty);
      const { theory, record, text } = await page.evaluate(() => ({ theory: window.patternaViewer.theory(),
        record: window.patternaViewer.record(), text: document.getElementById('theory').textContent }));
      const expected = nativeAnalysis(reference, record);
      for (const [where, report] of [['grid', theory.planar], ['line', theory.line]]) {
        assert.equal(report.maxDt, expected[where].max_dt, `${where} max_dt`);
        assert.equal(report.wavelength, expected[where].wavelength, `${where} wavelength`);
        assert.equal(report.bandMin, expected[where].band_min, `${where} band`);
        assert.equal(report.growthPerCall, expected[where].growth_per_call, `${where} growth`);
      }
      assert.equal(expected.grid.pattern, 1, 'the preset is a Turing case');
      assert.ok(text.includes(String(Number(expected.grid.wavelength.toPrecision(4)))), text);
      assert.ok(text.includes(String(Number(expected.grid.max_dt.toPrecision(6)))), text);
    }
    assert.equal(await page.$eval('#theory-kind', (e) => e.dataset.pattern), 'turing');
    // V's diffusion down to the slider's low end, a tenth of the preset's
    // and near U's: no band grows any more.
    const slider = await page.$('#slider-v-diffusion');
    await slider.focus();
    for (let i = 0; i < 40; ++i) await page.keyboard.press('ArrowLeft', { delay: 0 });
    await page.keyboard.press('Home');
    await page.waitForFunction(() => document.getElementById('theory-kind').dataset.pattern !== 'turing');
    const after = await page.evaluate(() => ({ theory: window.patternaViewer.theory(), record: window.patternaViewer.record(),
      diffusion: window.patternaViewer.settings().v.diffusion }));
    assert.equal(after.diffusion, presetFile('spots').v.diffusion / 10);
    assert.equal(nativeAnalysis(reference, after.record).grid.pattern, 0);
    assert.equal(after.theory.planar.pattern, 'stable');
    assert.deepEqual(problems, []);
    await page.close();
  });

test('the theory panel lists every uniform state in words and says when the reaction is bistable', { timeout: 60000 },
  async () => {
    // A reaction of the uniform states' derivation table (tests/linear/
    // derive_states.py): U's production held at 0 and at its limit are
    // both stable, the free state between them is not.
    const species = (s, [coefU, coefV, constant, limit, decay, diffusion]) =>
      Object.entries({ coefU, coefV, constant, limit, decay, diffusion }).map(([k, v]) => `${s}.${k}=${v}`).join('&');
    const query = `preset=spots&paused=1&dt=0.1&dx=1&width=10&height=10&steps=2&${species('u', [0.3, 0, -0.1, 1, 0.1, 0.2])}` +
      `&${species('v', [0, 0, 0.1, 1, 0.1, 0.2])}`;
    const { page, problems } = await openViewer(query);
    await page.waitForFunction(() => !window.patternaViewer.viewer.theoryDirty);
    const lines = (await page.$eval('#theory-states', (e) => e.textContent)).split('\n');
    assert.match(lines[0], /^3 uniform states, 2 stable: bistable/);
    assert.deepEqual(lines.slice(1).map((l) => l.split(':')[0]), ["• U 0, V 1 (U's production at 0)",
      "• U 10, V 1 (U's production at its limit)", '• U 0.5, V 1']);
    assert.deepEqual(lines.slice(1).map((l) => l.split(': ')[1].split(',')[0]), ['stable', 'stable', 'unstable']);
    assert.deepEqual(problems, []);
    await page.close();
  });

test('the stability warning comes from the exact bound, on both sides of it', { timeout: 60000 }, async () => {
  const { page, problems } = await openViewer('preset=spots&paused=1');
  await page.waitForFunction(() => !window.patternaViewer.viewer.theoryDirty);
  const bound = await page.evaluate(() => window.patternaViewer.theory().planar.maxDt);
  const warned = async (dt) => {
    await page.evaluate((v) => window.patternaViewer.viewer.edit('dt', v), dt);
    await page.waitForFunction(() => !window.patternaViewer.viewer.theoryDirty);
    return page.evaluate(() => /unstable/.test(document.getElementById('messages').textContent));
  };
  const above = bound * (1 + Number.EPSILON);
  assert.ok(above > bound);
  assert.equal(await warned(bound), false);
  assert.equal(await warned(above), true);
  assert.equal(await warned(bound * 0.999), false);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a run that blows up is stopped and said so', { timeout: 60000 }, async () => {
  const { page, problems } = await openViewer('preset=spots&seed=5&calls=5&dt=2');
  await page.waitForFunction(() => document.querySelector('#messages .message.blowup') !== null, { timeout: 30000 });
  assert.equal(await page.evaluate(() => window.patternaViewer.viewer.running), false);
  assert.match(await page.$eval('#messages', (e) => e.textContent), /blown up/);
  assert.deepEqual(problems, []);
  await page.close();
});

test('hostile links: values out of bounds are refused with a message, and the page stays responsive',
  { timeout: 60000 }, async () => {
    const links = [
      ['steps=2147483647', 'steps'], ['steps=1e10', 'steps'], ['calls=1000000000', 'calls'],
      ['width=4294967297', 'width'], ['seed=-1', 'seed'], ['height=0', 'height'], ['frames=1e99', 'frames'],
      ['threads=1000', 'threads'], ['u.seedMin=3000000000', 'u.seedMin'], ['dt=abc', 'dt'],
      // NaN is refused by name, not run into a false blow-up.
      ['u.limit=NaN', 'u.limit'], ['v.scale=NaN', 'v.scale'],
      // A seed span that no preset reader takes.
      ['u.seedMin=-70000', 'u.seedMin'], ['v.seedMax=2000000000', 'v.seedMax'],
    ];
    for (const [link, key] of links) {
      const { page, problems } = await openViewer(`preset=spots&${link}`);
      const text = await page.$eval('#messages', (e) => e.textContent);
      assert.ok(text.includes(`${key}:`), `${link}: ${text}`);
      const s = await page.evaluate(() => ({ settings: window.patternaViewer.settings(), seed: window.patternaViewer.viewer.seed,
        calls: window.patternaViewer.viewer.callsPerFrame }));
      assert.ok(s.settings.steps >= 1 && s.settings.steps <= 10000, link);
      assert.ok(s.settings.width >= 1 && s.settings.width <= 1024, link);
      assert.ok(s.calls >= 1 && s.calls <= 100 && s.seed >= 0, link);
      // Responsive: the page answers within a frame or two, and frames go on.
      const started = Date.now();
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
      assert.ok(Date.now() - started < 1000, `${link}: the page took ${Date.now() - started} ms to answer`);
      await page.waitForFunction(() => window.patternaViewer.frames() >= 2, { timeout: 20000 });
      const after = await page.evaluate(() => ({ blowup: document.querySelector('#messages .message.blowup') !== null,
        settings: window.patternaViewer.settings() }));
      assert.equal(after.blowup, false, link);
      for (const sp of ['u', 'v']) {
        const span = after.settings[sp].seedMax - after.settings[sp].seedMin;
        assert.ok(Math.abs(span) <= 65538, `${link}: ${sp} seed span ${span}`);
      }
      assert.deepEqual(problems, [], link);
      await page.close();
    }
    // A module name that is a property of every object starts the page
    // on the module it would choose anyway.
    for (const form of ['__proto__', 'constructor', 'toString', 'hasOwnProperty']) {
      const { page, problems } = await openViewer(`preset=spots&form=${form}&frames=2`);
      await waitForFrames(page, 2);
      assert.equal((await page.evaluate(() => window.patternaViewer.module())).form, 'threads', form);
      assert.ok((await canvasSummary(page, 'plane')).width > 300, form);
      assert.deepEqual(problems, [], form);
      await page.close();
    }
    // An integer written -0 is 0, as every preset reader reads it: the
    // same record and the same run, and nothing said.
    const runs = [];
    for (const zero of ['0', '-0']) {
      const { page, problems } = await openViewer(`preset=spots&seed=${zero}&u.seedMin=${zero}&frames=2`);
      await waitForFrames(page, 2);
      runs.push(await page.evaluate(async () => ({ record: window.patternaViewer.record(),
        hash: await window.patternaViewer.planeHash(), seed: window.patternaViewer.viewer.seed,
        messages: document.getElementById('messages').textContent, search: location.search })));
      assert.deepEqual(problems, [], zero);
      await page.close();
    }
    assert.deepEqual(runs[1], runs[0]);
    assert.ok(Object.is(runs[1].seed, 0));
    // The largest work a link may ask for runs in the worker: the page
    // keeps drawing frames of its own meanwhile.
    const { page, problems } = await openViewer('preset=spots&width=1024&height=1024&steps=10000&calls=100');
    const frames = await page.evaluate(() => new Promise((resolve) => {
      let n = 0;
      const start = performance.now();
      const count = () => { ++n; if (performance.now() - start < 1000) requestAnimationFrame(count); else resolve(n); };
      requestAnimationFrame(count);
    }));
    // A page that waited for the worker would draw none; on a machine of
    // two cores the simulation's threads share them with it, so the bar is
    // set at a few frames, not at the display's rate.
    assert.ok(frames >= 5, `${frames} page frames in a second`);
    // The readout counts the simulation's frames: this one takes long.
    await page.waitForFunction(() => /frame 1 in progress, \d+\.\d s/.test(document.getElementById('readout').textContent),
      { timeout: 10000 });
    // Pause stops the work within a slice, though one call of these
    // settings takes a minute.
    await page.waitForFunction(() => window.patternaViewer.viewer.inFlight !== null);
    const paused = Date.now();
    await page.click('#play');
    assert.equal(await page.evaluate(() => window.patternaViewer.viewer.running), false);
    await page.waitForFunction(() => window.patternaViewer.viewer.inFlight === null, { timeout: 10000 });
    assert.ok(Date.now() - paused < 3000, `Pause took ${Date.now() - paused} ms`);
    assert.deepEqual(problems, []);
    await page.close();
  });

test('a call paused midway goes on where it stopped: the run still gives the native planes', { timeout: 60000 },
  async () => {
    const { page, problems } = await openViewer('preset=spots&seed=5&paused=1&width=256&height=256&steps=1500');
    await settle(page);
    const done = await page.evaluate(async () => {
      const { viewer } = window.patternaViewer;
      const p = window.patternaViewer.settings();
      const counts = [];
      // Each cancel lands after the first slice of the call.
      for (let i = 0; i < 2; ++i) {
        const run = viewer.engine.request('run', { p, calls: 1, models: 'planar' });
        viewer.engine.request('cancel');
        counts.push(await run);
      }
      counts.push(await viewer.engine.request('run', { p, calls: 2, models: 'planar' }));
      return counts;
    });
    assert.deepEqual(done, [0, 0, 2]);
    const hash = await page.evaluate(() => window.patternaViewer.planeHash());
    assert.equal(hash, nativePreset('spots', 5, 2, ['width=256', 'height=256', 'steps=1500']).planes);
    assert.deepEqual(problems, []);
    await page.close();
  });

test('painting, keys, PNG at the shown size and per cell, and a WebM recording', { timeout: 90000 }, async () => {
  const { page, problems } = await openViewer('preset=spots&seed=7&calls=1&frames=3');
  await waitForFrames(page, 3);
  await settle(page);
  const settings = await page.evaluate(() => window.patternaViewer.settings());

  // A drag across the picture sets U and V under the pointer to the brush
  // levels (100 % and 50 % of scale) along the whole stroke.
  const box = await (await page.$('#plane')).boundingBox();
  const at = (fx, fy) => [box.x + fx * box.width, box.y + fy * box.height];
  await page.mouse.move(...at(0.2, 0.5));
  await page.mouse.down();
  for (let i = 1; i <= 10; ++i) await page.mouse.move(...at(0.2 + 0.06 * i, 0.5));
  await page.mouse.up();
  const painted = await page.evaluate(async () => {
    const { viewer } = window.patternaViewer;
    const { u, v } = await window.patternaViewer.readFields();
    const w = viewer.settings.width;
    const y = Math.floor(viewer.settings.height / 2);
    const row = (f) => Array.from({ length: w }, (_, x) => f[x + y * w]);
    return { u: row(u), v: row(v), uScale: viewer.settings.u.scale, vScale: viewer.settings.v.scale, w };
  });
  const stroke = [];
  for (let x = Math.ceil(0.2 * painted.w) + 1; x < Math.floor(0.8 * painted.w) - 1; ++x) stroke.push(x);
  assert.ok(stroke.length > 50);
  for (const x of stroke) {
    assert.equal(painted.u[x], painted.uScale, `U at ${x}`);
    assert.equal(painted.v[x], 0.5 * painted.vScale, `V at ${x}`);
  }

  // The step key advances exactly one frame; space plays and pauses.
  await page.focus('#plane');
  await page.keyboard.press('s');
  await page.waitForFunction(() => window.patternaViewer.frames() === 4 && window.patternaViewer.viewer.inFlight === null);
  await page.keyboard.press(' ');
  await page.waitForFunction(() => window.patternaViewer.frames() >= 8);
  await page.keyboard.press(' ');
  await page.waitForFunction(() => !window.patternaViewer.viewer.running && window.patternaViewer.viewer.inFlight === null);

  // The line chart shows bars of both colours.
  const lineU = await canvasSummary(page, 'line', rgbOf(settings.u.color));
  const lineV = await canvasSummary(page, 'line', rgbOf(settings.v.color));
  assert.ok(lineU.matching > 200, `U bars: ${lineU.matching} pixels`);
  assert.ok(lineV.matching > 200, `V bars: ${lineV.matching} pixels`);

  // PNGs: at the size shown and at one pixel per cell.
  await catchDownloads(page);
  const frames = await page.evaluate(() => window.patternaViewer.frames());
  const shown = await page.evaluate(() => {
    const c = document.getElementById('plane');
    return { width: c.width, height: c.height };
  });
  await page.click('#snapshot');
  await page.click('#snapshot-cells');
  await page.waitForFunction(() => window.savedFiles.length === 2);
  const pngs = await page.evaluate(() => window.savedFiles);
  for (const png of pngs) {
    assert.equal(png.type, 'image/png');
    assert.deepEqual(png.head, [0x89, 0x50, 0x4e, 0x47]);
  }
  const names = pngs.map((p) => p.name).sort();
  assert.deepEqual(names, [`patterna-spots-seed7-frame${frames}.cells.png`, `patterna-spots-seed7-frame${frames}.png`]);
  const big = pngs.find((p) => !p.name.includes('cells'));
  const small = pngs.find((p) => p.name.includes('cells'));
  assert.ok(shown.width > settings.width * 2, `picture ${shown.width} px for ${settings.width} cells`);
  assert.ok(big.size > small.size, `${big.size} B at the shown size, ${small.size} B per cell`);

  // Recording: Record, run, Stop gives a WebM file (EBML header 1A 45 DF A3).
  await page.click('#play');
  await page.click('#record');
  assert.equal(await page.$eval('#record', (e) => e.textContent), 'Stop');
  const recorded = Date.now();
  await new Promise((r) => setTimeout(r, 1500));
  await page.click('#record');
  const length = Date.now() - recorded;
  await page.waitForFunction(() => window.savedFiles.length === 3, { timeout: 20000 });
  const video = (await page.evaluate(() => window.savedFiles))[2];
  assert.equal(video.type, 'video/webm');
  assert.match(video.name, /^patterna-spots-seed7-frame\d+\.webm$/);
  assert.deepEqual(video.head, [0x1a, 0x45, 0xdf, 0xa3]);
  assert.ok(video.size > 1000, `${video.size} bytes`);
  // The header says how long it is (the Info's timecode scale is 1 ms).
  assert.ok(video.duration !== null, 'no duration in the WebM header');
  assert.ok(Math.abs(video.duration - length) < 600, `${video.duration} ms recorded in ${length} ms`);
  assert.match(await page.$eval('#messages', (e) => e.textContent), /Saved a \d+\.\d s WebM video/);
  assert.deepEqual(problems, []);
  await page.close();
});

// The computed display of an element: 'none' when it is hidden.
const displayOf = (page, id) => page.$eval(`#${id}`, (e) => getComputedStyle(e).display);

test('the wavelength bar shows beside a predicted pattern only: not for a stable or a blown-up run', { timeout: 60000 },
  async () => {
    const cases = [
      ['preset=spots&paused=1', 'turing', true],
      // V diffusing as slowly as U: no band grows.
      ['preset=spots&paused=1&v.diffusion=0.02', 'stable', false],
      ['preset=spots&paused=1&dt=Infinity', 'none', false],
    ];
    for (const [query, pattern, shown] of cases) {
      const { page, problems } = await openViewer(query);
      await page.waitForFunction(() => !window.patternaViewer.viewer.theoryDirty);
      assert.equal(await page.$eval('#theory-kind', (e) => e.dataset.pattern), pattern, query);
      assert.equal(await displayOf(page, 'scale-mark') !== 'none', shown, query);
      if (pattern === 'stable') assert.match(await page.$eval('#theory-kind', (e) => e.textContent), /no pattern/);
      if (pattern === 'none') assert.match(await page.$eval('#theory-kind', (e) => e.textContent), /dt is Infinity/);
      assert.deepEqual(problems, [], query);
      await page.close();
    }
    const { page, problems } = await openViewer('preset=spots&seed=5&calls=5&dt=0.124');
    await page.waitForFunction(() => !window.patternaViewer.viewer.theoryDirty);
    assert.notEqual(await displayOf(page, 'scale-mark'), 'none', 'a Turing setting near its bound');
    // Past the bound: no pattern predicted, the run blows up.
    await page.evaluate(() => window.patternaViewer.viewer.edit('dt', 2));
    await page.waitForFunction(() => document.querySelector('#messages .message.blowup') !== null, { timeout: 30000 });
    assert.equal(await displayOf(page, 'scale-mark'), 'none');
    assert.equal(await page.$eval('#theory-kind', (e) => e.dataset.pattern), 'euler_unstable');
    assert.deepEqual(problems, []);
    await page.close();
    // A Turing setting whose picture holds a value that is not a number
    // (the brush paints NaN): the run has blown up, the bar goes.
    const nan = await openViewer('preset=spots&seed=5&paused=1');
    await nan.page.waitForFunction(() => !window.patternaViewer.viewer.theoryDirty);
    assert.notEqual(await displayOf(nan.page, 'scale-mark'), 'none');
    await nan.page.evaluate(() => { document.getElementById('brush-u').value = 'NaN'; });
    const box = await (await nan.page.$('#plane')).boundingBox();
    await nan.page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await settle(nan.page);
    await nan.page.click('#step');
    await nan.page.waitForFunction(() => document.querySelector('#messages .message.blowup') !== null, { timeout: 30000 });
    assert.equal(await nan.page.$eval('#theory-kind', (e) => e.dataset.pattern), 'turing');
    assert.equal(await displayOf(nan.page, 'scale-mark'), 'none');
    assert.deepEqual(nan.problems, []);
    await nan.page.close();
  });

test('sliders at 1280 × 800: ÷10 .. ×10 of the preset, under 5 % a pixel, finer with Shift, and back to the preset',
  { timeout: 60000 }, async () => {
    const { page, problems } = await openViewer('preset=spots&paused=1');
    const preset = presetFile('spots');
    const value = () => page.evaluate(() => window.patternaViewer.settings().v.diffusion);
    const slider = await page.$('#slider-v-diffusion');
    const box = await slider.boundingBox();
    // Its ends are a tenth and ten times the preset's value.
    await slider.focus();
    await page.keyboard.press('Home');
    assert.equal(await value(), preset.v.diffusion / 10);
    await page.keyboard.press('End');
    assert.equal(await value(), preset.v.diffusion * 10);
    // Each pixel of a drag, across the track, moves the value by 5 % at most.
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + 4, y);
    await page.mouse.down();
    let last = await value();
    let largest = 1;
    for (let x = box.x + 5; x < box.x + box.width - 4; ++x) {
      await page.mouse.move(x, y);
      const now = await value();
      largest = Math.max(largest, now / last);
      last = now;
    }
    await page.mouse.up();
    assert.ok(largest > 1 && largest <= 1.05, `a pixel moved the value by ${((largest - 1) * 100).toFixed(1)} %`);
    assert.ok(last > preset.v.diffusion * 5, `the drag reached ${last}`);
    // An arrow key moves ten times as far as Shift and an arrow.
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowRight');
    const coarse = await value() / (preset.v.diffusion / 10);
    await page.keyboard.press('Home');
    await page.keyboard.down('Shift');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.up('Shift');
    const fine = await value() / (preset.v.diffusion / 10);
    assert.ok(fine > 1 && fine < 1.01 && coarse > 1.03, `Shift: ×${fine}, without: ×${coarse}`);
    assert.match(await page.$eval('#settings .hint', (e) => e.textContent), /Shift/);
    // ↺ sets the field back to the preset's value.
    await page.click('#reset-v-diffusion');
    assert.equal(await value(), preset.v.diffusion);
    assert.equal(await page.$eval('#field-v-diffusion', (e) => e.value), String(preset.v.diffusion));
    // dt runs up to the exact bound, where the step is still stable.  The
    // bound follows the settings a frame later: the reset above changed it.
    await page.waitForFunction(() => !window.patternaViewer.viewer.theoryDirty);
    const dt = await page.$('#slider-dt');
    await dt.focus();
    await page.keyboard.press('End');
    await page.waitForFunction(() => !window.patternaViewer.viewer.theoryDirty);
    const end = await page.evaluate(() => ({ dt: window.patternaViewer.settings().dt,
      bound: window.patternaViewer.theory().planar.maxDt, text: document.getElementById('messages').textContent }));
    assert.equal(end.dt, end.bound);
    assert.doesNotMatch(end.text, /unstable/);
    // A value that is not a number is refused by its name.
    await page.click('#field-u-limit', { clickCount: 3 });
    await page.keyboard.type('NaN');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => /u\.limit: /.test(document.getElementById('messages').textContent));
    assert.equal(await page.evaluate(() => window.patternaViewer.settings().u.limit), preset.u.limit);
    assert.deepEqual(problems, []);
    await page.close();
  });

test('colour maps: U or V alone through viridis, magma, grey or its own colour, in the picture', { timeout: 60000 },
  async () => {
    const { page, problems } = await openViewer('preset=spots&seed=3&paused=1');
    await settle(page);
    const hashes = new Set([(await canvasSummary(page, 'plane')).hash]);
    const choose = async (field, map) => {
      await page.select('#colour-field', field);
      if (field !== 'both') await page.select('#colour-map', map);
      await settle(page);
    };
    for (const [field, map] of [['u', 'viridis'], ['v', 'viridis'], ['u', 'magma'], ['u', 'grey'], ['v', 'species']]) {
      await choose(field, map);
      hashes.add((await canvasSummary(page, 'plane')).hash);
      assert.match(await page.evaluate(() => location.search), new RegExp(`show=${field}&map=${map}`));
    }
    assert.equal(hashes.size, 6, 'each choice shows another picture');
    // Zero everywhere is the map's first colour, the scale its last: the
    // published ends of viridis (#440154, #fde725) and magma (#000004).
    const colourAt = (fx, fy) => page.evaluate((x, y) => {
      const c = document.getElementById('plane');
      return Array.from(c.getContext('2d').getImageData(Math.floor(x * c.width), Math.floor(y * c.height), 1, 1).data.slice(0, 3));
    }, fx, fy);
    const near = (got, want, what) => assert.ok(got.every((x, i) => Math.abs(x - want[i]) <= 5), `${what}: ${got}, not ${want}`);
    await page.click('#zero');
    await choose('u', 'viridis');
    near(await colourAt(0.3, 0.3), [0x44, 0x01, 0x54], 'viridis at 0');
    const box = await (await page.$('#plane')).boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await settle(page);
    await page.evaluate(() => window.patternaViewer.viewer.refresh());
    await settle(page);
    near(await colourAt(0.5, 0.5), [0xfd, 0xe7, 0x25], 'viridis at the scale');
    // Half the scale is the middle of the map (viridis #21918c).
    await page.evaluate(() => { document.getElementById('brush-u').value = '50'; });
    await page.mouse.click(box.x + box.width / 4, box.y + box.height / 4);
    await settle(page);
    await page.evaluate(() => window.patternaViewer.viewer.refresh());
    await settle(page);
    near(await colourAt(0.25, 0.25), [0x21, 0x91, 0x8c], 'viridis at half the scale');
    await choose('u', 'magma');
    near(await colourAt(0.3, 0.3), [0x00, 0x00, 0x04], 'magma at 0');
    near(await colourAt(0.5, 0.5), [0xfc, 0xfd, 0xbf], 'magma at the scale');
    // The library's own view is back with both species.
    await choose('both');
    assert.equal(await page.$eval('#colour-map', (e) => e.disabled), true);
    assert.deepEqual(problems, []);
    await page.close();
  });

test('the gallery: every preset with its picture and description, and a click opens it', { timeout: 60000 }, async () => {
  const { page, problems } = await openViewer('preset=spots&paused=1');
  await page.click('#gallery');
  await page.waitForFunction(() => document.getElementById('gallery-dialog').open);
  await page.waitForFunction(() => [...document.querySelectorAll('#gallery-cards img')].every((i) => i.complete));
  const cards = await page.$$eval('#gallery-cards .card', (all) => all.map((c) => ({ name: c.dataset.preset,
    description: c.querySelector('.description').textContent, picture: c.querySelector('img')?.naturalWidth ?? 0,
    shown: c.getBoundingClientRect().width })));
  assert.deepEqual(cards.map((c) => c.name), presetNames);
  for (const card of cards) {
    assert.equal(card.description, presetFile(card.name).description, card.name);
    assert.ok(card.picture > 0 && card.shown > 100, `${card.name}: picture ${card.picture} px, card ${card.shown} px`);
  }
  await page.click('#gallery-cards .card[data-preset="stripes"]');
  await page.waitForFunction(() => !document.getElementById('gallery-dialog').open);
  await settle(page);
  const state = await page.evaluate(() => ({ preset: document.getElementById('preset').value,
    search: location.search, constant: window.patternaViewer.settings().u.constant }));
  assert.equal(state.preset, 'stripes');
  assert.match(state.search, /preset=stripes/);
  assert.equal(state.constant, presetFile('stripes').u.constant);
  assert.deepEqual(problems, []);
  await page.close();
});

test('U and V under the pointer, and the picture full screen', { timeout: 60000 }, async () => {
  const { page, problems } = await openViewer('preset=spots&seed=3&frames=2');
  await waitForFrames(page, 2);
  await settle(page);
  const box = await (await page.$('#plane')).boundingBox();
  const { width, height } = await page.evaluate(() => window.patternaViewer.settings());
  for (const [cx, cy] of [[5, 7], [100, 64], [127, 127]]) {
    await page.mouse.move(box.x + ((cx + 0.5) / width) * box.width, box.y + ((cy + 0.5) / height) * box.height);
    await page.waitForFunction((x, y) => { const p = window.patternaViewer.probed(); return p && p.x === x && p.y === y; },
      {}, cx, cy);
    const { probed, fields, text } = await page.evaluate(async () => ({ probed: window.patternaViewer.probed(),
      fields: await window.patternaViewer.readFields(), text: document.getElementById('probe').textContent }));
    assert.equal(probed.u, fields.u[cx + cy * width]);
    assert.equal(probed.v, fields.v[cx + cy * width]);
    assert.ok(text.includes(`x ${cx}, y ${cy}`) && text.includes(String(Number(probed.u.toPrecision(5)))), text);
  }
  await page.click('#fullscreen');
  await page.waitForFunction(() => document.fullscreenElement?.id === 'picture');
  await settle(page);
  const full = await page.evaluate(() => ({ canvas: document.getElementById('plane').getBoundingClientRect().width,
    side: Math.min(innerWidth, innerHeight) }));
  assert.ok(Math.abs(full.canvas - full.side) <= 1, `${full.canvas} px of ${full.side}`);
  await page.evaluate(() => document.exitFullscreen());
  await page.waitForFunction(() => document.fullscreenElement === null);
  assert.deepEqual(problems, []);
  await page.close();
});

test('the line chart\'s bars of one height tile its width without seams', { timeout: 60000 }, async () => {
  // Seeds of one level: every cell of the line starts at 50 % of scale.
  const { page, problems } = await openViewer('preset=spots&paused=1&u.seedMin=50&u.seedMax=50&v.seedMin=50&v.seedMax=50');
  await settle(page);
  const row = await page.evaluate(() => {
    const c = document.getElementById('line');
    const context = c.getContext('2d');
    // A row through the U bars, a quarter of the way down, from the
    // first bar's left edge to the last one's right edge.
    const y = Math.floor(c.height / 4);
    const data = context.getImageData(0, y, c.width, 1).data;
    const colours = [];
    for (let x = 0; x < c.width; ++x) colours.push((data[4 * x] << 16) | (data[4 * x + 1] << 8) | data[4 * x + 2]);
    return colours;
  });
  const u = 0xff8c1a;  // spots' U colour
  const first = row.indexOf(u), last = row.lastIndexOf(u);
  assert.ok(first > 0 && last - first > 100, `U bars from ${first} to ${last}`);
  const gaps = row.slice(first, last + 1).filter((c) => c !== u).length;
  assert.equal(gaps, 0, `${gaps} pixels of background between the bars`);
  assert.deepEqual(problems, []);
  await page.close();
});

test('on a phone a few messages cover little of the screen, two lines each at most', { timeout: 60000 }, async () => {
  const viewport = { width: 390, height: 844, isMobile: true, hasTouch: true };
  // A link value refused, two warnings, a blow-up, and a note.
  const { page, problems } = await openViewer('preset=spots&steps=0&dt=5', { viewport });
  await page.waitForFunction(() => document.querySelector('#messages .message.blowup') !== null, { timeout: 30000 });
  await page.click('#share');
  await page.waitForFunction(() => document.querySelectorAll('#messages .message').length >= 5);
  const shown = await page.evaluate(() => {
    const box = document.getElementById('messages').getBoundingClientRect();
    const lines = [...document.querySelectorAll('#messages .message span')].map((span) =>
      span.getBoundingClientRect().height / parseFloat(getComputedStyle(span).lineHeight || '0'));
    return { height: box.height, lines };
  });
  assert.ok(shown.height <= 0.22 * viewport.height, `messages ${shown.height} px high`);
  for (const n of shown.lines) assert.ok(n <= 2.05, `a message of ${n.toFixed(2)} lines`);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a browser without WebAssembly gets a clear message', { timeout: 30000 }, async () => {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(`exception: ${error.message}`));
  await page.evaluateOnNewDocument(() => { delete globalThis.WebAssembly; });
  await page.goto(`${baseOf(isolated)}?preset=spots`, { waitUntil: 'load' });
  await page.waitForFunction(() => document.querySelector('#messages .message.error') !== null);
  assert.match(await page.$eval('#messages', (e) => e.textContent), /cannot run WebAssembly/);
  assert.deepEqual(problems, []);
  await page.close();
});

test('pictures of the viewer for the README, at 1280 × 800', { timeout: 90000 }, async () => {
  mkdirSync(screenshots, { recursive: true });
  for (const [query, frames, file] of [['preset=spots&seed=2026&calls=2&frames=120', 120, 'viewer.png'],
    ['preset=line&seed=2026&calls=2&frames=150', 150, 'viewer-line.png']]) {
    const { page, problems } = await openViewer(query);
    await waitForFrames(page, frames);
    await settle(page);
    await page.screenshot({ path: path.join(screenshots, file) });
    assert.deepEqual(problems, []);
    await page.close();
  }
});
