// The viewer in a real browser: headless Chromium driven by puppeteer-core
// against the page served on 127.0.0.1 (scripts/test-web runs it).
//
//   PATTERNA_WEB_DIR=build/web PATTERNA_NPM_DIR=build/npm \
//   PATTERNA_VIEWER_REFERENCE=build/native/tests/web/viewer_reference \
//     node --test tests/web/browser/viewer_browser.mjs
//
// PATTERNA_CHROMIUM names the browser (default /usr/bin/chromium);
// PATTERNA_SCREENSHOT is where the README's picture of the viewer goes.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { startServer } from '../../../scripts/web-server.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const fromRoot = (p) => path.resolve(root, p);
const webDir = fromRoot(process.env.PATTERNA_WEB_DIR ?? 'build/web');
const npmDir = fromRoot(process.env.PATTERNA_NPM_DIR ?? 'build/npm');
const reference = fromRoot(process.env.PATTERNA_VIEWER_REFERENCE ?? 'build/native/tests/web/viewer_reference');
const chromium = process.env.PATTERNA_CHROMIUM ?? '/usr/bin/chromium';
const screenshot = fromRoot(process.env.PATTERNA_SCREENSHOT ?? 'build/web-test/viewer.png');

const puppeteer = createRequire(path.join(npmDir, 'package.json'))('puppeteer-core');

let server;
let browser;
let base;
let profile;

before(async () => {
  server = await startServer(webDir, 0);
  base = `http://127.0.0.1:${server.address().port}/`;
  profile = mkdtempSync(path.join(os.tmpdir(), 'patterna-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`];
  // Chromium refuses to start as root with its sandbox; users are not root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: chromium, headless: true, args, userDataDir: profile });
});

after(async () => {
  await browser?.close();
  server?.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

// A page that records every console error, uncaught exception and failed
// request; the test fails on any of them.
async function openViewer(query, viewport = { width: 1100, height: 900 }) {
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
  await page.goto(`${base}?${query}`, { waitUntil: 'load' });
  await page.waitForFunction(() => document.body.dataset.ready === 'true', { timeout: 20000 });
  return { page, problems };
}

async function waitForFrames(page, n) {
  await page.waitForFunction((frames) => window.patternaViewer.frames() >= frames &&
    !window.patternaViewer.viewer.running, { timeout: 30000 }, n);
}

function native(record, seed, calls) {
  const out = execFileSync(reference, [record, String(seed), String(calls)], { encoding: 'utf8' });
  return Object.fromEntries(out.trim().split('\n').map((line) => line.split(' ')));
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

for (const form of ['simd', 'reference']) {
  test(`the ${form} module in the browser gives the native library's planes`, async () => {
    const frames = 6, calls = 2, seed = 4242;
    const { page, problems } = await openViewer(`preset=spots&seed=${seed}&calls=${calls}&frames=${frames}&form=${form}`);
    await waitForFrames(page, frames);
    const text = await page.$eval('#form-name', (e) => e.textContent);
    assert.match(text, new RegExp(`Module: ${form}`));
    const { hash, record } = await page.evaluate(() => ({
      hash: window.patternaViewer.planeHash(), record: window.patternaViewer.record() }));
    assert.equal(hash, native(record, seed, frames * calls).planes);
    assert.deepEqual(problems, []);
    await page.close();
  });
}

test('the controls change the picture, the pointer paints cells, the line chart is drawn, the PNG button saves', async () => {
  const { page, problems } = await openViewer('preset=spots&seed=7&calls=1&frames=3');
  await waitForFrames(page, 3);
  const settings = await page.evaluate(() => window.patternaViewer.settings());
  const before = await canvasSummary(page, 'plane');
  assert.equal(before.width, settings.width);

  // A display setting typed into its field: the picture changes at once,
  // the model does not step, and the link carries the new value.
  await page.click('#field-u-scale', { clickCount: 3 });
  await page.keyboard.type('2.5');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.patternaViewer.settings().u.scale === 2.5);
  await page.waitForFunction(() => !window.patternaViewer.viewer.dirty);
  const rescaled = await canvasSummary(page, 'plane');
  assert.notEqual(rescaled.hash, before.hash);
  assert.equal(await page.evaluate(() => window.patternaViewer.frames()), 3);
  assert.match(await page.evaluate(() => location.search), /u\.scale=2\.5/);

  // A drag across the picture sets U and V under the pointer to the brush
  // levels (100 % and 50 % of scale) along the whole stroke.
  const box = await (await page.$('#plane')).boundingBox();
  const at = (fx, fy) => [box.x + fx * box.width, box.y + fy * box.height];
  await page.mouse.move(...at(0.2, 0.5));
  await page.mouse.down();
  for (let i = 1; i <= 10; ++i) await page.mouse.move(...at(0.2 + 0.06 * i, 0.5));
  await page.mouse.up();
  const painted = await page.evaluate(() => {
    const { viewer } = window.patternaViewer;
    const { u, v } = viewer.lib.readFields();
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
  await page.waitForFunction(() => !window.patternaViewer.viewer.dirty);
  assert.notEqual((await canvasSummary(page, 'plane')).hash, rescaled.hash);

  // The step key advances exactly one frame.
  await page.focus('#plane');
  await page.keyboard.press('s');
  await page.waitForFunction(() => window.patternaViewer.frames() === 4);
  // Space plays on past the link's frame count, and pauses again.
  await page.keyboard.press(' ');
  await page.waitForFunction(() => window.patternaViewer.frames() >= 8);
  await page.keyboard.press(' ');
  await page.waitForFunction(() => !window.patternaViewer.viewer.running);

  // The line chart shows bars of both colours.
  const lineU = await canvasSummary(page, 'line', rgbOf(settings.u.color));
  const lineV = await canvasSummary(page, 'line', rgbOf(settings.v.color));
  assert.ok(lineU.matching > 200, `U bars: ${lineU.matching} pixels`);
  assert.ok(lineV.matching > 200, `V bars: ${lineV.matching} pixels`);

  // An unstable time step is warned about, and the viewer goes on.
  await page.click('#field-dt', { clickCount: 3 });
  await page.keyboard.type('1.5');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => /unstable/.test(document.getElementById('messages').textContent));
  const frames = await page.evaluate(() => window.patternaViewer.frames());
  await page.focus('#plane');
  await page.keyboard.press('s');
  await page.waitForFunction((n) => window.patternaViewer.frames() === n + 1, {}, frames);

  // The PNG button saves the picture as a PNG file named after the run.
  await page.evaluate(() => {
    window.savedFiles = [];
    HTMLAnchorElement.prototype.click = function record() {
      fetch(this.href).then((r) => r.blob()).then((blob) => window.savedFiles.push({ name: this.download, type: blob.type, size: blob.size }));
    };
  });
  await page.click('#snapshot');
  await page.waitForFunction(() => window.savedFiles.length === 1);
  const [saved] = await page.evaluate(() => window.savedFiles);
  assert.equal(saved.type, 'image/png');
  assert.equal(saved.name, `patterna-spots-seed7-frame${frames + 1}.png`);
  assert.ok(saved.size > 1000);

  assert.deepEqual(problems, []);
  await page.close();
});

test('a browser without WebAssembly gets a clear message', async () => {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(`exception: ${error.message}`));
  await page.evaluateOnNewDocument(() => { delete globalThis.WebAssembly; });
  await page.goto(`${base}?preset=spots`, { waitUntil: 'load' });
  await page.waitForFunction(() => document.querySelector('#messages .message.error') !== null);
  assert.match(await page.$eval('#messages', (e) => e.textContent), /cannot run WebAssembly/);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a picture of the viewer for the README', async () => {
  const { page, problems } = await openViewer('preset=spots&seed=2026&calls=4&frames=40', { width: 1200, height: 1000 });
  await waitForFrames(page, 40);
  await page.waitForFunction(() => !window.patternaViewer.viewer.dirty);
  mkdirSync(path.dirname(screenshot), { recursive: true });
  await page.screenshot({ path: screenshot });
  assert.deepEqual(problems, []);
  await page.close();
});
