// The viewer page: the simulation runs in a worker (engine_worker.js) on
// the best module the browser allows, the page draws what it sends back
// and connects the controls.  Everything it shows comes from the
// library's own calls; the page keeps only the settings record, the seed
// and the loop's state, so that it never waits on the simulation.
import { buildBrushGroup, buildSettingsForm, setField } from './controls.js';
import { drawBars, drawCells, drawPicture } from './drawing.js';
import { Engine } from './engine.js';
import { loadPatterna, recordBytes } from './library.js';
import { showMessages } from './messages.js';
import { parsePreset, presetParams } from './preset.js';
import { savePng, startRecording, download } from './recording.js';
import {
  BOUNDS, boundedInteger, copySettings, pageValuesFromQuery, seedSpanProblem, settingsFromQuery,
  settingsToQuery, stabilityWarnings,
} from './settings.js';
import { analyse, eulerGrowth, showTheory } from './theory.js';
import { MAPS } from './colormaps.js';

const $ = (id) => document.getElementById(id);

// A module that uses one 128-bit vector instruction: valid exactly where
// the engine runs wasm SIMD.
const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0,
  10, 8, 1, 6, 0, 65, 0, 253, 15, 11]);

// Grids up to this many cells are checked for a blow-up every frame,
// larger ones every eighth frame (the check reads every value).
const CHECK_EVERY_FRAME_CELLS = 256 * 256;

const moduleUrl = (form) => new URL(`../wasm/${form}/patterna.mjs`, import.meta.url).href;

// The module to run: the threaded one where the page is cross-origin
// isolated (shared memory allowed), else the SIMD one where the engine
// has wasm SIMD, else the scalar reference.  ?form= asks for one.
function chooseForm(query, build) {
  const isolated = globalThis.crossOriginIsolated === true && typeof SharedArrayBuffer === 'function';
  const simd = WebAssembly.validate(SIMD_PROBE);
  const allowed = { threads: isolated && simd && build.forms.includes('threads'), simd, reference: true };
  // Own keys only: ?form=__proto__ or constructor must not read the
  // object's prototype.
  const asked = query.get('form');
  if (asked !== null && Object.hasOwn(allowed, asked) && allowed[asked] === true) return asked;
  return allowed.threads ? 'threads' : simd ? 'simd' : 'reference';
}

async function fetchJson(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: HTTP ${response.status}`);
  return response.json();
}

// The presets by name, read by the one preset reader of every host.
async function loadPresets() {
  const names = await fetchJson('presets/index.json');
  const texts = await Promise.all(names.map(async (name) => {
    const response = await fetch(`presets/${name}.json`);
    if (!response.ok) throw new Error(`presets/${name}.json: HTTP ${response.status}`);
    return response.text();
  }));
  return new Map(names.map((n, i) => [n, parsePreset(texts[i])]));
}

class Viewer {
  constructor(engine, analysisLib, presets, query, build) {
    this.engine = engine;
    this.analysisLib = analysisLib;
    this.presets = presets;
    this.build = build;
    this.presetName = presets.has(query.get('preset')) ? query.get('preset')
      : (presets.has('spots') ? 'spots' : [...presets.keys()][0]);
    const { settings, rejected, problems } = settingsFromQuery(query, presetParams(this.preset));
    const page = pageValuesFromQuery(query, { seed: 1, calls: 1, frames: 0 });
    this.settings = settings;
    this.linkProblems = [...problems, ...page.problems];
    this.rejected = [...rejected, ...page.rejected];
    this.seed = page.values.seed;
    this.callsPerFrame = page.values.calls;
    // frames=N runs N frames and pauses: a repeatable run for links and tests.
    this.stopAt = page.values.frames;
    this.running = query.get('paused') !== '1';
    // The module a link asked for stays in the link.
    this.linkModule = {};
    for (const key of ['form', 'threads']) if (query.has(key)) this.linkModule[key] = query.get(key).slice(0, 16);
    this.frames = 0;
    this.generation = 0;       // bumped by every reseed and zero, so a late frame is not counted
    this.inFlight = null;      // the frame being computed
    this.dirty = true;
    this.image = null;
    this.bars = null;
    this.cells = document.createElement('canvas');
    this.blownUp = false;
    this.theory = null;
    this.theoryDirty = true;
    this.timing = { start: performance.now(), frames: 0, cells: 0 };
    this.frameStarted = null;  // when the frame in flight was asked for
    this.readoutText = '';
    // What the picture shows: both species in the preset's colours (the
    // library's view), or one alone through a colour map.
    const show = query.get('show'), map = query.get('map');
    this.colours = { field: ['both', 'u', 'v'].includes(show) ? show : 'both', map: MAPS.includes(map) ? map : 'viridis' };
  }

  get preset() { return this.presets.get(this.presetName); }
  get lineOnly() { return this.preset?.model === 'line'; }

  // Initialize for the record's grid, then seed.
  async initModel() {
    const size = await this.engine.request('initialize', { p: copySettings(this.settings) });
    if (size === null) {
      showMessages('error', [`The library could not allocate a ${this.settings.width} × ${this.settings.height} grid.`]);
      return;
    }
    showMessages('error', []);
    await this.reseed();
  }

  async reseed() {
    ++this.generation;
    this.frames = 0;
    this.blownUp = false;
    showMessages('blowup', []);
    // The preset's seeding (its shapes included) on the page's settings.
    await this.engine.request('seed', { p: copySettings(this.settings), seed: this.seed, shape: this.preset.seed });
    await this.refresh();
  }

  async zero() {
    ++this.generation;
    this.blownUp = false;
    await this.engine.request('zero');
    await this.refresh();
  }

  // New pictures of both models, without a step.
  async refresh() {
    const view = await this.engine.request('view', { p: copySettings(this.settings), check: false, planar: !this.lineOnly,
      colours: { ...this.colours } });
    this.take(view);
  }

  take(view) {
    if (view.image) this.image = view.image;
    if (view.bars) this.bars = view.bars;
    this.dirty = true;
  }

  // One frame: the calls, then the pictures.  Only one frame is in flight
  // at a time, so the page never queues more work than it shows.
  async frame() {
    const p = copySettings(this.settings);
    const generation = this.generation;
    const calls = this.callsPerFrame;
    const models = this.lineOnly ? 'line' : 'both';
    this.frameStarted = performance.now();
    const done = await this.engine.request('run', { p, calls, models });
    this.frameStarted = null;
    const cells = p.width * p.height;
    const check = cells <= CHECK_EVERY_FRAME_CELLS || this.frames % 8 === 7;
    const view = await this.engine.request('view', { p, check, planar: !this.lineOnly, colours: { ...this.colours } });
    if (generation !== this.generation) return;
    this.take(view);
    if (done === calls) {
      ++this.frames;
      ++this.timing.frames;
    }
    this.timing.cells += 2 * Math.max(0, p.steps) * done * ((models === 'line' ? 0 : cells) + 150);
    const blown = view.blownUp && (view.blownUp.line || (!this.lineOnly && view.blownUp.planar));
    if (blown && !this.blownUp) {
      this.blownUp = true;
      this.showScaleMark();
      this.setRunning(false);
      const which = view.blownUp.planar && !this.lineOnly ? (view.blownUp.line ? 'Both models have' : 'The grid has')
        : 'The line has';
      showMessages('blowup', [`${which} blown up at frame ${this.frames}: a value is not finite or far beyond ` +
        'the settings\' scale. Reseed, or change the settings.'], {});
    }
    if (this.stopAt > 0 && this.frames >= this.stopAt) {
      this.stopAt = 0;  // once: Play then runs on
      this.setRunning(false);
    }
  }

  render() {
    if (this.image && !this.lineOnly) {
      drawCells(this.cells, this.image);
      drawPicture($('plane'), this.cells);
    }
    if (this.bars) drawBars($('line'), this.bars, this.settings);
    this.dirty = false;
  }

  setRunning(running) {
    this.running = running;
    $('play').textContent = running ? 'Pause' : 'Play';
    if (!running) this.engine.request('cancel').catch(() => {});
  }

  tick(now) {
    if (this.running && this.inFlight === null) {
      this.inFlight = this.frame().catch((error) => {
        this.setRunning(false);
        showMessages('error', [`The simulation stopped: ${error.message}`]);
      }).finally(() => { this.inFlight = null; });
    }
    if (this.theoryDirty) this.updateTheory();
    if (this.dirty) this.render();
    $('readout').textContent = this.readout(now);
  }

  // Simulation frames, not the page's: their rate over the last half
  // second or more (a window stays open until a frame completes in it),
  // and the frame in flight when it takes long.
  readout(now) {
    const elapsed = now - this.timing.start;
    if (elapsed >= 500 && this.timing.frames > 0) {
      const fps = (1000 * this.timing.frames) / elapsed;
      const cells = (1000 * this.timing.cells) / elapsed;
      this.readoutText = `${fps < 10 ? fps.toFixed(1) : fps.toFixed(0)} frames/s · ${formatRate(cells)} updates/s`;
      this.timing = { start: now, frames: 0, cells: 0 };
    }
    if (!this.running) {
      this.timing = { start: now, frames: 0, cells: 0 };
      this.readoutText = '';
      return `frame ${this.frames} · paused`;
    }
    const busy = this.frameStarted === null ? 0 : now - this.frameStarted;
    if (busy >= 500) return `frame ${this.frames} · frame ${this.frames + 1} in progress, ${(busy / 1000).toFixed(1)} s`;
    return `frame ${this.frames} · ${this.readoutText || 'measuring…'}`;
  }

  // The theory panel and the stability warning, from the library's
  // analysis of the current settings.
  updateTheory() {
    this.theoryDirty = false;
    const result = analyse(this.analysisLib, this.settings, { line: this.lineOnly });
    this.theory = result;
    showTheory(result, this.settings, {
      kind: $('theory-kind'), wavelength: $('theory-wavelength'), dt: $('theory-dt'),
      meter: $('theory-dt-meter'), chart: $('dispersion'), states: $('theory-states'), line: this.lineOnly,
    });
    this.form.setBound((this.lineOnly ? result?.line : result?.planar)?.maxDt ?? NaN);
    const growth = {
      grid: this.lineOnly ? '' : eulerGrowth(result?.states, result?.planar, this.settings),
      line: eulerGrowth(result?.lineStates, result?.line, this.settings),
    };
    const warnings = stabilityWarnings(this.settings, this.lineOnly ? null : result?.planar, result?.line, growth);
    showMessages('warning', warnings);
    this.showScaleMark();
  }

  // A bar of the predicted wavelength's length over the picture.
  showScaleMark() {
    const mark = $('scale-mark');
    const report = this.theory?.report;
    const picture = $('plane');
    // Only beside a pattern the theory predicts and the picture can show.
    if (!report || !(report.wavelength > 0) || this.lineOnly || report.pattern !== 'turing' || this.blownUp) {
      mark.hidden = true;
      return;
    }
    const pixels = (report.wavelength * picture.clientWidth) / this.settings.width;
    mark.hidden = !(pixels >= 2 && pixels <= picture.clientWidth - 16);
    mark.querySelector('.bar').style.width = `${pixels}px`;
    mark.querySelector('.text').textContent = `λ ${Number(report.wavelength.toPrecision(3))} cells`;
  }

  // The settings changed: the theory and the URL follow.
  settingsChanged() {
    const shown = this.colours.field === 'both' ? {} : { show: this.colours.field, map: this.colours.map };
    const query = settingsToQuery(this.settings,
      { preset: this.presetName, seed: this.seed, calls: this.callsPerFrame, ...shown, ...this.linkModule });
    history.replaceState(null, '', `?${query}`);
    this.theoryDirty = true;
    this.dirty = true;
  }

  async edit(key, value) {
    const resize = (key === 'width' || key === 'height') && this.settings[key] !== value;
    const species = key.split('.')[0];
    if (/\.seed(Min|Max)$/.test(key)) {
      const trial = copySettings(this.settings);
      setField(trial, key, value);
      const problem = seedSpanProblem(trial, species);
      if (problem !== undefined) {
        showMessages('info', [`${key}: ${problem}`]);
        this.form.show(this.settings);
        return;
      }
    }
    setField(this.settings, key, value);
    this.settingsChanged();
    if (resize) await this.initModel();
    else if (!this.running) await this.refresh();
  }

  async choosePreset(name) {
    this.presetName = name;
    this.settings = presetParams(this.preset);
    this.form.show(this.settings, presetParams(this.preset));
    this.applyModelLayout();
    this.settingsChanged();
    await this.initModel();
  }

  // The line-only preset shows its chart across the stage, no picture.
  applyModelLayout() {
    document.body.classList.toggle('line-only', this.lineOnly);
    // Full screen and the colour maps are the picture's, which the line
    // preset does not show.
    for (const id of ['fullscreen', 'colour-field', 'colour-map']) $(id).disabled = this.lineOnly;
    if (!this.lineOnly) $('colour-map').disabled = this.colours.field === 'both';
    const box = $('line-box');
    const home = this.lineOnly ? $('line-slot') : document.querySelector('.side');
    if (box.parentElement !== home) home.append(box);
    this.dirty = true;
  }

  // Sets both species under the pointer to the brush levels: every cell
  // within the brush radius of each cell in centres.
  paint(centres) {
    const radius = boundedInteger($('brush-size').value, [0, 64]).value ?? 0;
    const u = (Number($('brush-u').value) / 100) * this.settings.u.scale;
    const v = (Number($('brush-v').value) / 100) * this.settings.v.scale;
    const cells = [];
    const seen = new Set();
    for (const [cx, cy] of centres) {
      for (let dy = -radius; dy <= radius; ++dy) {
        for (let dx = -radius; dx <= radius; ++dx) {
          if (dx * dx + dy * dy > radius * radius) continue;
          const x = cx + dx, y = cy + dy;
          const key = `${x},${y}`;
          if (seen.has(key)) continue;
          seen.add(key);
          cells.push(x, y);   // the library ignores cells off the grid
        }
      }
    }
    return this.engine.request('paint', { cells, u, v }).then(() => (this.running ? null : this.refresh()));
  }

  // U and V of the cell under the pointer, one request at a time.
  probe(cell) {
    this.probeWanted = cell;
    if (this.probing) return;
    this.probing = true;
    const ask = async () => {
      while (this.probeWanted !== undefined) {
        const wanted = this.probeWanted;
        this.probeWanted = undefined;
        const values = wanted === null ? null : await this.engine.request('probe', { x: wanted[0], y: wanted[1] });
        $('probe').textContent = values === null ? 'Point at the picture to read U and V.'
          : `x ${wanted[0]}, y ${wanted[1]}: U ${formatValue(values.u)}, V ${formatValue(values.v)}`;
        this.probed = values && { x: wanted[0], y: wanted[1], ...values };
      }
    };
    ask().catch(() => {}).finally(() => { this.probing = false; });
  }

  setColours(colours) {
    this.colours = { ...this.colours, ...colours };
    $('colour-field').value = this.colours.field;
    $('colour-map').value = this.colours.map;
    $('colour-map').disabled = this.colours.field === 'both';
    this.settingsChanged();
    return this.running ? Promise.resolve() : this.refresh();
  }

  fileName(extension) {
    return `patterna-${this.presetName}-seed${this.seed}-frame${this.frames}.${extension}`;
  }
}

const formatRate = (x) => (x >= 1e9 ? `${(x / 1e9).toFixed(2)} G` : `${(x / 1e6).toFixed(1)} M`);
const formatValue = (x) => (Number.isFinite(x) ? String(Number(x.toPrecision(5))) : String(x));

// The presets as cards of a picture, a name and the file's description.
function buildGallery(viewer) {
  const cards = $('gallery-cards');
  for (const [name, preset] of viewer.presets) {
    const card = document.createElement('button');
    card.type = 'button';
    card.className = 'card';
    card.dataset.preset = name;
    const picture = document.createElement('img');
    picture.src = `presets/${name}.png`;
    picture.alt = '';
    picture.loading = 'lazy';
    picture.onerror = () => picture.replaceWith(Object.assign(document.createElement('span'),
      { className: 'no-picture', textContent: 'no picture' }));
    const title = document.createElement('strong');
    title.textContent = name;
    const words = document.createElement('span');
    words.className = 'description';
    words.textContent = preset.description || (preset.model === 'line' ? 'The line model' : 'A planar preset');
    card.append(picture, title, words);
    card.addEventListener('click', () => {
      $('gallery-dialog').close();
      $('preset').value = name;
      viewer.choosePreset(name);
    });
    cards.append(card);
  }
}

function connect(viewer) {
  const presetSelect = $('preset');
  for (const name of viewer.presets.keys()) presetSelect.add(new Option(name, name));
  presetSelect.value = viewer.presetName;
  presetSelect.addEventListener('change', () => viewer.choosePreset(presetSelect.value));
  buildGallery(viewer);
  const openGallery = () => {
    const dialog = $('gallery-dialog');
    if (!dialog.open) dialog.showModal();
    dialog.querySelector(`.card[data-preset="${CSS.escape(viewer.presetName)}"]`)?.focus();
  };
  $('gallery').addEventListener('click', openGallery);
  const fullScreen = () => {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (typeof $('picture').requestFullscreen !== 'function') showMessages('info', ['This browser shows no element full screen.']);
    else $('picture').requestFullscreen().catch((e) => showMessages('info', [`Full screen: ${e.message}`]));
  };
  $('fullscreen').addEventListener('click', fullScreen);
  document.addEventListener('fullscreenchange', () => {
    $('fullscreen').textContent = document.fullscreenElement ? 'Leave full screen' : 'Full screen';
    viewer.dirty = true;
    viewer.theoryDirty = true;
  });
  $('colour-field').addEventListener('change', () => viewer.setColours({ field: $('colour-field').value }));
  $('colour-map').addEventListener('change', () => viewer.setColours({ map: $('colour-map').value }));
  $('colour-field').value = viewer.colours.field;
  $('colour-map').value = viewer.colours.map;
  $('colour-map').disabled = viewer.colours.field === 'both';

  const boundedField = (input, bounds, apply) => {
    input.addEventListener('change', () => {
      const result = boundedInteger(input.value, bounds);
      input.classList.toggle('invalid', result.reason !== undefined);
      input.title = result.reason ?? '';
      if (result.reason !== undefined) {
        showMessages('info', [`${input.id}: ${result.reason}`]);
        return;
      }
      apply(result.value);
      viewer.settingsChanged();
    });
  };
  $('seed').value = String(viewer.seed);
  boundedField($('seed'), BOUNDS.seed, (seed) => { viewer.seed = seed; });
  $('calls-per-frame').value = String(viewer.callsPerFrame);
  boundedField($('calls-per-frame'), BOUNDS.calls, (n) => { viewer.callsPerFrame = n; });

  const play = () => viewer.setRunning(!viewer.running);
  const step = async () => {
    viewer.setRunning(false);
    await viewer.inFlight;
    await viewer.frame();
  };
  $('play').addEventListener('click', play);
  $('step').addEventListener('click', step);
  $('reseed').addEventListener('click', () => viewer.reseed());
  $('zero').addEventListener('click', () => viewer.zero());
  $('snapshot').addEventListener('click', () => {
    viewer.render();
    savePng($('plane'), viewer.fileName('png')).catch((e) => showMessages('error', [e.message]));
  });
  $('snapshot-cells').addEventListener('click', () => {
    viewer.render();
    savePng(viewer.cells, viewer.fileName('cells.png')).catch((e) => showMessages('error', [e.message]));
  });
  let recording = null;
  $('record').addEventListener('click', async () => {
    if (recording === null) {
      try {
        recording = startRecording($('plane'));
      } catch (error) {
        showMessages('error', [error.message]);
        return;
      }
      $('record').textContent = 'Stop';
      $('record').classList.add('recording');
      return;
    }
    const finished = recording;
    recording = null;
    $('record').textContent = 'Record';
    $('record').classList.remove('recording');
    const { video, milliseconds } = await finished.stop();
    download(video, viewer.fileName('webm'));
    showMessages('info', [`Saved a ${(milliseconds / 1000).toFixed(1)} s WebM video, ${(video.size / 1024).toFixed(0)} KiB.`]);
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
    if ($('gallery-dialog').open) return;
    const actions = { ' ': play, s: step, S: step, ArrowRight: step, r: () => viewer.reseed(), R: () => viewer.reseed(),
      z: () => viewer.zero(), Z: () => viewer.zero(), f: fullScreen, F: fullScreen, g: openGallery, G: openGallery };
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
    const centres = [];
    for (let i = 1; i <= n; ++i) {
      centres.push([Math.round(from[0] + ((to[0] - from[0]) * i) / n), Math.round(from[1] + ((to[1] - from[1]) * i) / n)]);
    }
    last = to;
    viewer.pending = viewer.paint(centres);
  };
  canvas.addEventListener('pointerdown', (e) => {
    canvas.setPointerCapture(e.pointerId);
    last = null;
    stroke(cellAt(e));
  });
  canvas.addEventListener('pointermove', (e) => {
    if (last !== null) stroke(cellAt(e));
    viewer.probe(cellAt(e));
  });
  canvas.addEventListener('pointerleave', () => viewer.probe(null));
  const end = () => { last = null; };
  canvas.addEventListener('pointerup', end);
  canvas.addEventListener('pointercancel', end);
  new ResizeObserver(() => {
    viewer.dirty = true;
    viewer.theoryDirty = true;
  }).observe(document.body);
}

async function main() {
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    showMessages('error', ['This browser cannot run WebAssembly, which the viewer needs. A current browser runs it.']);
    $('readout').textContent = 'not running';
    return;
  }
  const query = new URLSearchParams(location.search);
  const build = await fetchJson('build.json');
  const form = chooseForm(query, build);
  const threadsWanted = form === 'threads'
    ? boundedInteger(query.get('threads') ?? String(Math.min(8, navigator.hardwareConcurrency || 1)), BOUNDS.threads)
    : { value: 1 };
  const engine = new Engine(new URL('./engine_worker.js', import.meta.url));
  // The analysis runs on a module of the page's own; the single-thread
  // one, since it needs no model and no threads.
  const analysisForm = form === 'reference' ? 'reference' : 'simd';
  const [loaded, analysisLib, presets] = await Promise.all([
    engine.request('load', { loaderUrl: moduleUrl(form), threads: threadsWanted.value ?? 1 }),
    loadPatterna({ loaderUrl: moduleUrl(analysisForm) }),
    loadPresets(),
  ]);
  const viewer = new Viewer(engine, analysisLib, presets, query, build);
  viewer.form = buildSettingsForm($('settings'), (key, value) => viewer.edit(key, value), {
    extraGroups: [buildBrushGroup()],
    onRefuse: (key, reason) => showMessages('info', [`${key}: ${reason}`]),
  });
  viewer.form.show(viewer.settings, presetParams(viewer.preset));
  if (threadsWanted.reason) viewer.linkProblems.push(`threads: ${threadsWanted.reason}`);
  viewer.module = { form, threads: loaded.threads, version: loaded.version };
  connect(viewer);
  viewer.applyModelLayout();
  viewer.setRunning(viewer.running);
  const v = loaded.version;
  $('form-name').textContent = `Module: ${form}${form === 'threads' ? ` (${loaded.threads})` : ''}, library ` +
    `${Math.floor(v / 10000)}.${Math.floor(v / 100) % 100}.${v % 100}`;
  await viewer.initModel();
  viewer.settingsChanged();
  if (viewer.linkProblems.length) {
    showMessages('link', [`Kept the preset's values for what the link asked out of bounds: ${viewer.linkProblems.join('; ')}.`]);
  }

  // What the browser test reads and calls.
  window.patternaViewer = {
    viewer,
    module: () => ({ ...viewer.module }),
    frames: () => viewer.frames,
    planeHash: async () => { await viewer.inFlight; return engine.request('planeHash', { p: copySettings(viewer.settings) }); },
    barsHash: async () => { await viewer.inFlight; return engine.request('barsHash', { p: copySettings(viewer.settings) }); },
    readFields: async () => { await viewer.inFlight; await viewer.pending; return engine.request('readFields'); },
    record: () => Array.from(recordBytes(viewer.settings), (b) => b.toString(16).padStart(2, '0')).join(''),
    settings: () => copySettings(viewer.settings),
    theory: () => viewer.theory && { planar: viewer.theory.planar, line: viewer.theory.line, states: viewer.theory.states },
    // Paused, idle also waits for every request still out (Zero, Reseed
    // and the colour choices ask for a new picture outside any frame).
    idle: async () => {
      await viewer.inFlight;
      await viewer.pending;
      return !viewer.dirty && (viewer.running || !engine.busy);
    },
    probed: () => viewer.probed ?? null,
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
