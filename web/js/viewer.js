// The viewer page: loads the module, drives the library once per animation
// frame and draws both models, and connects the controls.  Everything it
// shows comes from the library's own calls; the page keeps only the
// settings record, the seed and the loop's state.
import { buildSettingsForm, parseNumber, setField } from './controls.js';
import { drawBars, drawPlane } from './drawing.js';
import { Fnv1a64 } from './hash.js';
import { loadPatterna, recordBytes } from './library.js';
import {
  copySettings, settingsFromPreset, settingsFromQuery, settingsToQuery, stabilityWarnings,
} from './settings.js';

const $ = (id) => document.getElementById(id);

// A module that uses one 128-bit vector instruction: valid exactly where
// the engine runs wasm SIMD.
const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0,
  10, 8, 1, 6, 0, 65, 0, 253, 15, 11]);

function showMessages(kind, texts) {
  const box = $('messages');
  for (const old of box.querySelectorAll(`.message.${kind}`)) old.remove();
  for (const text of texts) {
    const line = document.createElement('div');
    line.className = `message ${kind}`;
    line.textContent = text;
    box.append(line);
  }
}

async function loadPresets() {
  const names = await (await fetch('presets/index.json')).json();
  const presets = new Map();
  await Promise.all(names.map(async (name) => {
    presets.set(name, await (await fetch(`presets/${name}.json`)).json());
  }));
  return new Map(names.map((n) => [n, presets.get(n)]));
}

class Viewer {
  constructor(lib, presets, form, query) {
    this.lib = lib;
    this.presets = presets;
    this.form = form;
    this.presetName = presets.has(query.get('preset')) ? query.get('preset') : (presets.has('spots') ? 'spots' : [...presets.keys()][0]);
    const { settings, rejected } = settingsFromQuery(query, settingsFromPreset(presets.get(this.presetName)));
    this.settings = settings;
    this.rejected = rejected;
    this.seed = parseNumber(query.get('seed') ?? '1', 'integer') ?? 1;
    this.callsPerFrame = Math.max(1, parseNumber(query.get('calls') ?? '1', 'integer') ?? 1);
    // frames=N runs N frames and pauses: a repeatable run for links and tests.
    this.stopAt = parseNumber(query.get('frames') ?? '0', 'integer') ?? 0;
    this.running = query.get('paused') !== '1';
    this.frames = 0;
    this.dirty = true;
    this.timing = { start: performance.now(), frames: 0, cells: 0 };
    this.readoutText = '';
  }

  // Initialize for the record's grid, then seed.
  initModel() {
    this.lib.initialize(this.settings);
    if (this.lib.planes() === null) {
      showMessages('error', [`The library could not allocate a ${this.settings.width} × ${this.settings.height} grid.`]);
      return;
    }
    showMessages('error', []);
    this.reseed();
  }

  reseed() {
    this.lib.seedRandom(this.seed);
    this.lib.setInit(this.settings);
    this.lib.setInit1(this.settings);
    this.frames = 0;
    this.dirty = true;
  }

  zero() {
    this.lib.setZero();
    this.lib.setZero1();
    this.dirty = true;
  }

  // One frame's worth of both time steps.
  advance() {
    for (let i = 0; i < this.callsPerFrame; ++i) {
      this.lib.rd(this.settings);
      this.lib.rd1(this.settings);
    }
    ++this.frames;
    const s = this.settings;
    const iterations = 2 * Math.max(0, s.steps) * this.callsPerFrame;
    this.timing.cells += iterations * (s.width * s.height + 150);
    this.dirty = true;
    if (this.stopAt > 0 && this.frames >= this.stopAt) {
      this.stopAt = 0;  // once: Play then runs on
      this.setRunning(false);
    }
  }

  render() {
    this.lib.setView(this.settings);
    this.lib.setLength(this.settings);
    const planes = this.lib.planes();
    if (planes !== null) drawPlane($('plane'), planes);
    const lengths = this.lib.lengths();
    if (lengths !== null) drawBars($('line'), lengths, this.settings);
    this.dirty = false;
  }

  setRunning(running) {
    this.running = running;
    $('play').textContent = running ? 'Pause' : 'Play';
  }

  tick(now) {
    if (this.running) this.advance();
    if (this.dirty) this.render();
    ++this.timing.frames;
    const elapsed = now - this.timing.start;
    if (elapsed >= 500) {
      const fps = (1000 * this.timing.frames) / elapsed;
      const cells = (1000 * this.timing.cells) / elapsed;
      this.readoutText = `${fps.toFixed(0)} frames/s · ${(cells / 1e6).toFixed(1)} M cell updates/s`;
      this.timing = { start: now, frames: 0, cells: 0 };
    }
    $('readout').textContent = `frame ${this.frames} · ${this.running ? this.readoutText || 'measuring…' : 'paused'}`;
  }

  // The settings changed: warn about instability, keep the URL current.
  settingsChanged() {
    const warnings = new Set([...stabilityWarnings(this.settings), ...stabilityWarnings(this.settings, { line: true })]);
    const rejected = this.rejected.length ? [`Ignored settings from the link: ${this.rejected.join(', ')}.`] : [];
    showMessages('warning', [...rejected, ...warnings]);
    const query = settingsToQuery(this.settings, { preset: this.presetName, seed: this.seed, calls: this.callsPerFrame });
    history.replaceState(null, '', `?${query}`);
    this.dirty = true;
  }

  edit(key, value) {
    const resize = (key === 'width' || key === 'height') && this.settings[key] !== value;
    setField(this.settings, key, value);
    if (resize) this.initModel();
    this.settingsChanged();
  }

  choosePreset(name) {
    this.presetName = name;
    this.settings = settingsFromPreset(this.presets.get(name));
    this.rejected = [];
    this.form.show(this.settings);
    this.initModel();
    this.settingsChanged();
  }

  // Sets both species under the pointer to the brush levels: every cell
  // within the brush radius of cell (cx, cy).
  paint(cx, cy) {
    const radius = parseNumber($('brush-size').value, 'integer') ?? 0;
    const u = (Number($('brush-u').value) / 100) * this.settings.u.scale;
    const v = (Number($('brush-v').value) / 100) * this.settings.v.scale;
    const r = Math.max(0, radius);
    for (let dy = -r; dy <= r; ++dy) {
      for (let dx = -r; dx <= r; ++dx) {
        if (dx * dx + dy * dy > r * r) continue;
        this.lib.setValueU(cx + dx, cy + dy, u);   // the library ignores cells off the grid
        this.lib.setValueV(cx + dx, cy + dy, v);
      }
    }
    this.dirty = true;
  }

  // The hash of the three planes as the native tests compute it.
  planeHash() {
    this.lib.setView(this.settings);
    const planes = this.lib.planes();
    return planes === null ? null : new Fnv1a64().add(planes.r).add(planes.g).add(planes.b).hex();
  }
}

function connect(viewer) {
  const lib = viewer.lib;
  const presetSelect = $('preset');
  for (const name of viewer.presets.keys()) presetSelect.add(new Option(name, name));
  presetSelect.value = viewer.presetName;
  presetSelect.addEventListener('change', () => viewer.choosePreset(presetSelect.value));

  $('seed').value = String(viewer.seed);
  $('seed').addEventListener('change', () => {
    const seed = parseNumber($('seed').value, 'number');
    if (seed === null || !Number.isInteger(seed) || seed < 0 || seed > 0xffffffff) return;
    viewer.seed = seed;
    viewer.settingsChanged();
  });
  $('calls-per-frame').value = String(viewer.callsPerFrame);
  $('calls-per-frame').addEventListener('change', () => {
    const n = parseNumber($('calls-per-frame').value, 'integer');
    if (n !== null && n >= 1) viewer.callsPerFrame = n;
    viewer.settingsChanged();
  });

  const play = () => viewer.setRunning(!viewer.running);
  const step = () => { viewer.setRunning(false); viewer.advance(); };
  $('play').addEventListener('click', play);
  $('step').addEventListener('click', step);
  $('reseed').addEventListener('click', () => viewer.reseed());
  $('zero').addEventListener('click', () => viewer.zero());
  $('snapshot').addEventListener('click', () => {
    viewer.render();
    $('plane').toBlob((blob) => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = `patterna-${viewer.presetName}-seed${viewer.seed}-frame${viewer.frames}.png`;
      a.click();
      setTimeout(() => URL.revokeObjectURL(a.href), 1000);
    }, 'image/png');
  });
  $('share').addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(location.href);
      showMessages('info', ['Link copied.']);
    } catch {
      showMessages('info', [`Link: ${location.href}`]);
    }
  });

  document.addEventListener('keydown', (e) => {
    if (e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement || e.ctrlKey || e.metaKey || e.altKey) return;
    // A focused button takes space and Enter as its own click.
    if (e.target instanceof HTMLButtonElement && (e.key === ' ' || e.key === 'Enter')) return;
    const actions = { ' ': play, s: step, S: step, ArrowRight: step, r: () => viewer.reseed(), R: () => viewer.reseed(),
      z: () => viewer.zero(), Z: () => viewer.zero() };
    const action = actions[e.key];
    if (action) {
      e.preventDefault();
      action();
    }
  });

  // Painting: a press and every move while pressed, the cells between two
  // pointer positions filled in so that a fast stroke has no gaps.
  const canvas = $('plane');
  let last = null;
  const cellAt = (e) => {
    const rect = canvas.getBoundingClientRect();
    return [Math.floor(((e.clientX - rect.left) / rect.width) * viewer.settings.width),
      Math.floor(((e.clientY - rect.top) / rect.height) * viewer.settings.height)];
  };
  const stroke = (to) => {
    const from = last ?? to;
    const n = Math.max(Math.abs(to[0] - from[0]), Math.abs(to[1] - from[1]), 1);
    for (let i = 1; i <= n; ++i) {
      viewer.paint(Math.round(from[0] + ((to[0] - from[0]) * i) / n), Math.round(from[1] + ((to[1] - from[1]) * i) / n));
    }
    last = to;
  };
  canvas.addEventListener('pointerdown', (e) => {
    canvas.setPointerCapture(e.pointerId);
    last = null;
    stroke(cellAt(e));
  });
  canvas.addEventListener('pointermove', (e) => { if (last !== null) stroke(cellAt(e)); });
  const end = () => { last = null; };
  canvas.addEventListener('pointerup', end);
  canvas.addEventListener('pointercancel', end);

  $('form-name').textContent = `Module: ${lib.form}, library ${Math.floor(lib.version() / 10000)}.${Math.floor(lib.version() / 100) % 100}.${lib.version() % 100}.`;
}

async function main() {
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    showMessages('error', ['This browser cannot run WebAssembly, which the viewer needs. A current browser runs it.']);
    $('readout').textContent = 'not running';
    return;
  }
  const query = new URLSearchParams(location.search);
  const form = query.get('form') === 'reference' || !WebAssembly.validate(SIMD_PROBE) ? 'reference' : 'simd';
  const [lib, presets] = await Promise.all([
    loadPatterna({ loaderUrl: new URL(`../wasm/${form}/patterna.mjs`, import.meta.url).href }),
    loadPresets(),
  ]);
  lib.form = form;
  let show;
  const viewer = new Viewer(lib, presets, { show: (p) => show(p) }, query);
  show = buildSettingsForm($('settings'), (key, value) => viewer.edit(key, value));
  show(viewer.settings);
  connect(viewer);
  viewer.setRunning(viewer.running);
  viewer.initModel();
  viewer.settingsChanged();

  // What the browser test reads: the run's state and the planes' hash.
  window.patternaViewer = {
    viewer,
    frames: () => viewer.frames,
    planeHash: () => viewer.planeHash(),
    record: () => Array.from(recordBytes(viewer.settings), (b) => b.toString(16).padStart(2, '0')).join(''),
    settings: () => copySettings(viewer.settings),
  };

  const loop = (now) => {
    viewer.tick(now);
    requestAnimationFrame(loop);
  };
  requestAnimationFrame(loop);
  document.body.dataset.ready = 'true';
}

main().catch((error) => {
  showMessages('error', [`The viewer could not start: ${error.message ?? error}`]);
  console.error(error);
});
