// The simulation off the page's thread: this worker loads one module
// (threaded, SIMD or reference), keeps the model and runs every library
// call.  The page sends requests { id, op, ...args } and gets
// { id, result } or { id, error } back, one answer per request, in order.
// A frame's calls run in slices of about one frame's time, with the
// worker's queue read between slices, so that a pause or an edit takes
// effect within a slice however large the grid.
import { loadPatterna } from './library.js';
import { seedPreset } from './preset.js';
import { blownUp } from './settings.js';
import { Fnv1a64 } from './hash.js';
import { colourTable, mapField } from './colormaps.js';

let lib = null;
let cancelled = 0;        // bumped by 'cancel': a running frame stops after its slice
const SLICE_MS = 12;
// A call of many steps on a large grid takes far longer than a slice, so
// RD is called with part of the steps at a time (the same Euler steps in
// the same order: the bits do not change).  stepsLeft: what a cancelled
// call has still to do, done first by the next run; rate: cell-steps per
// millisecond, measured, to size the parts.
let stepsLeft = 0;
let rate = 50000;

const yieldToQueue = () => new Promise((resolve) => setTimeout(resolve, 0));

// The planes as one RGBA image, transferable to the page.
function image() {
  const planes = lib.planes();
  if (planes === null) return null;
  const { r, g, b, width, height } = planes;
  const rgba = new Uint8ClampedArray(4 * width * height);
  for (let i = 0, j = 0; i < r.length; ++i, j += 4) {
    rgba[j] = r[i];
    rgba[j + 1] = g[i];
    rgba[j + 2] = b[i];
    rgba[j + 3] = 255;
  }
  return { width, height, rgba };
}

function bars() {
  const lengths = lib.lengths();
  return lengths === null ? null : { u: lengths.u.slice(), v: lengths.v.slice() };
}

// Reads the values in place: a copy of the whole grid each checked frame
// would only be thrown away.
function blowUpCheck(p) {
  const check = (u, v) => blownUp(p, u, v);
  return { planar: lib.scanFields(check) === true, line: lib.scanLine(check) === true };
}

// One species alone through a colour map: its values read from the
// library and coloured here, one pixel per cell.
let tables = new Map();
function mappedImage(p, { field, map }) {
  const size = lib.size();
  if (size === null) return null;
  const key = `${map}:${p[field].color}`;
  if (!tables.has(key)) {
    if (tables.size > 16) tables = new Map();
    tables.set(key, colourTable(map, p[field].color));
  }
  const rgba = lib.scanFields((u, v) => mapField(field === 'u' ? u : v, p[field].scale, tables.get(key)));
  return rgba === null ? null : { width: size.width, height: size.height, rgba };
}

// Renders both models for the page.  The blow-up check reads every
// value, so the page asks for it only as often as it needs.  colours:
// { field: 'both' | 'u' | 'v', map }; 'both' is the library's own view.
function view(p, { check = false, planar = true, colours = null } = {}) {
  lib.setView(p);
  lib.setLength(p);
  const alone = colours !== null && (colours.field === 'u' || colours.field === 'v');
  const picture = planar ? (alone ? mappedImage(p, colours) : image()) : null;
  const out = { image: picture, bars: bars(), blownUp: check ? blowUpCheck(p) : null };
  return { value: out, transfer: out.image ? [out.image.rgba.buffer] : [] };
}

const ops = {
  async load({ loaderUrl, threads }) {
    lib = await loadPatterna({ loaderUrl });
    let inEffect = 1;
    if (threads > 1) inEffect = lib.setThreads(threads);
    return { version: lib.version(), threads: inEffect };
  },
  setThreads({ threads }) { return lib.setThreads(threads); },
  initialize({ p }) {
    stepsLeft = 0;
    lib.initialize(p);
    return lib.size();
  },
  // Seeds both models from seed as the demo seeds a preset of these seed
  // settings (shape: a preset's seed, its shapes included), with the
  // page's current settings.
  seed({ p, seed, shape }) {
    stepsLeft = 0;
    seedPreset(lib, { params: p, seed: shape }, seed);
    return true;
  },
  zero() {
    stepsLeft = 0;
    lib.setZero();
    lib.setZero1();
    return true;
  },
  // calls times RD and RD1 (one of them when only one model is shown),
  // in slices; returns how many calls were completed before a cancel.
  async run({ p, calls, models = 'both' }) {
    const ticket = cancelled;
    const cells = Math.max(1, p.width * p.height);
    let done = 0;
    let sliceStart = performance.now();
    const sliceOver = async () => {
      if (performance.now() - sliceStart <= SLICE_MS) return false;
      await yieldToQueue();
      sliceStart = performance.now();
      return cancelled !== ticket;
    };
    while (done < calls) {
      if (models !== 'line' && p.steps >= 1) {
        let left = stepsLeft > 0 ? stepsLeft : p.steps;
        stepsLeft = 0;
        while (left > 0) {
          const part = Math.min(left, Math.max(1, Math.floor((rate * SLICE_MS) / cells)));
          const start = performance.now();
          lib.rd({ ...p, steps: part });
          const took = performance.now() - start;
          if (took > 1) rate = (cells * part) / took;
          left -= part;
          if (left > 0 && await sliceOver()) {
            stepsLeft = left;
            return done;
          }
        }
      }
      if (models !== 'planar') lib.rd1(p);
      ++done;
      if (done < calls && await sliceOver()) break;
    }
    return done;
  },
  view({ p, check, planar, colours }) { return view(p, { check, planar, colours }); },
  // Sets U and V to u, v in every listed cell ([x0, y0, x1, y1, ...]).
  paint({ cells, u, v }) {
    for (let i = 0; i + 1 < cells.length; i += 2) {
      lib.setValueU(cells[i], cells[i + 1], u);
      lib.setValueV(cells[i], cells[i + 1], v);
    }
    return true;
  },
  planeHash({ p }) {
    lib.setView(p);
    const planes = lib.planes();
    return planes === null ? null : new Fnv1a64().add(planes.r).add(planes.g).add(planes.b).hex();
  },
  barsHash({ p }) {
    lib.setLength(p);
    const lengths = lib.lengths();
    if (lengths === null) return null;
    return new Fnv1a64().add(new Uint8Array(lengths.u.slice().buffer)).add(new Uint8Array(lengths.v.slice().buffer)).hex();
  },
  readFields() { return lib.readFields(); },
  readLine() { return lib.readLine(); },
};

// U and V of cell (x, y), or null off the grid or without a model.
function probe({ x, y }) {
  const size = lib?.size();
  if (!size || !(x >= 0 && x < size.width && y >= 0 && y < size.height)) return null;
  const i = x + y * size.width;
  return lib.scanFields((u, v) => ({ u: u[i], v: v[i] }));
}

// Requests are handled one after another; 'cancel' and 'probe' at once
// (between two slices of a run, when no library call is in progress).
let queue = Promise.resolve();
self.onmessage = (event) => {
  const { id, op, ...args } = event.data;
  if (op === 'cancel') {
    ++cancelled;
    self.postMessage({ id, result: true });
    return;
  }
  if (op === 'probe') {
    self.postMessage({ id, result: probe(args) });
    return;
  }
  queue = queue.then(async () => {
    try {
      if (!ops[op]) throw new Error(`unknown request ${op}`);
      if (lib === null && op !== 'load') throw new Error('the module is not loaded');
      const out = await ops[op](args);
      if (out && out.transfer) self.postMessage({ id, result: out.value }, out.transfer);
      else self.postMessage({ id, result: out });
    } catch (error) {
      self.postMessage({ id, error: String(error?.message ?? error) });
    }
  });
};
