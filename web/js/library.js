// The patterna module as a JS host drives it: the same calls as a C host,
// with the settings record written into module memory.  By-value records
// travel as a pointer in wasm32, so every call that takes a ModelParams
// gets the address of a 184-byte copy that this wrapper keeps.  Works in
// browsers and in node; it touches no page.

export const RECORD_BYTES = 184;
export const LINE_CELLS = 150;
export const BAR_MAX = 75;
export const REPORT_BYTES = 112;
export const STATE_REPORT_BYTES = 112;
export const MAX_STATES = 9;
// PATTERNA_SHAPE_SQUARE and PATTERNA_SHAPE_BAND, by a preset's seed.mode.
export const SHAPES = { square: 1, band: 2 };

export const STATES = ['none', 'interior', 'clamped'];
// 'turing_hopf' only in the uniform states' reports.
export const PATTERNS = ['stable', 'turing', 'oscillatory', 'uniform', 'euler_unstable', 'turing_hopf'];
export const HELD = ['free', 'zero', 'limit'];

// Reads a PatternaLinearReport (include/patterna.h) at offset.
export function readReport(view, offset) {
  const f = (at) => view.getFloat64(offset + at, true);
  return {
    state: STATES[view.getInt32(offset, true)] ?? 'none',
    pattern: PATTERNS[view.getInt32(offset + 4, true)] ?? 'stable',
    u: f(8), v: f(16), jacobian: [f(24), f(32), f(40), f(48)],
    maxDt: f(56), growthPerCall: f(64), wavelength: f(72),
    modeX: view.getInt32(offset + 80, true), modeY: view.getInt32(offset + 84, true),
    bandMin: f(88), bandMax: f(96), growthRate: f(104),
  };
}

// Reads a PatternaStateReport (include/patterna.h) at offset.
export function readStateReport(view, offset) {
  const f = (at) => view.getFloat64(offset + at, true);
  const i = (at) => view.getInt32(offset + at, true);
  return {
    heldU: HELD[i(0)] ?? 'free', heldV: HELD[i(4)] ?? 'free',
    u: f(8), v: f(16), jacobian: [f(24), f(32), f(40), f(48)],
    stable: i(56) === 1, pattern: PATTERNS[i(60)] ?? 'stable',
    uniformRate: f(64), patternRate: f(72), patternWavelength: f(80),
    modeX: i(88), modeY: i(92), maxDt: f(96), eulerRate: f(104),
  };
}

const copyBoth = (u, v) => ({ u: u.slice(), v: v.slice() });

// The ModelParams record of include/patterna.h, the one list of its fields
// in JS: the settings, the page's links, the preset reader and the form
// take their field names and kinds from here.  kind: 'number' a double,
// 'integer' an int32_t, 'color' the int32_t 0x00BBGGRR.  The species' own
// fields are at SPECIES_OFFSETS[s] + offset; the reserved bytes are zero.
export const TOP_FIELDS = [
  { name: 'dt', kind: 'number', offset: 0 },
  { name: 'dx', kind: 'number', offset: 8 },
  { name: 'width', kind: 'integer', offset: 16 },
  { name: 'height', kind: 'integer', offset: 20 },
  { name: 'steps', kind: 'integer', offset: 24 },
];
export const SPECIES_FIELDS = [
  { name: 'coefU', kind: 'number', offset: 0 },
  { name: 'coefV', kind: 'number', offset: 8 },
  { name: 'constant', kind: 'number', offset: 16 },
  { name: 'limit', kind: 'number', offset: 24 },
  { name: 'decay', kind: 'number', offset: 32 },
  { name: 'diffusion', kind: 'number', offset: 40 },
  { name: 'scale', kind: 'number', offset: 48 },
  { name: 'seedMin', kind: 'integer', offset: 56 },
  { name: 'seedMax', kind: 'integer', offset: 60 },
  { name: 'color', kind: 'color', offset: 64 },
];
export const SPECIES = ['u', 'v'];
export const SPECIES_OFFSETS = { u: 40, v: 112 };

// The record's fields by dotted name ('dt', 'u.coefU'), in the record's order.
export const RECORD_FIELDS = [
  ...TOP_FIELDS,
  ...SPECIES.flatMap((s) => SPECIES_FIELDS.map((f) => ({ ...f, name: `${s}.${f.name}`, offset: SPECIES_OFFSETS[s] + f.offset }))),
];

function writeField(view, at, kind, value) {
  if (kind === 'number') view.setFloat64(at, Number(value), true);
  else view.setInt32(at, value | 0, true);
}

// Writes the ModelParams record at offset.
export function writeRecord(view, offset, p) {
  new Uint8Array(view.buffer, view.byteOffset + offset, RECORD_BYTES).fill(0);
  for (const f of TOP_FIELDS) writeField(view, offset + f.offset, f.kind, p[f.name]);
  for (const s of SPECIES) {
    for (const f of SPECIES_FIELDS) writeField(view, offset + SPECIES_OFFSETS[s] + f.offset, f.kind, p[s][f.name]);
  }
}

// The record's bytes, as the native library would receive them.
export function recordBytes(p) {
  const bytes = new Uint8Array(RECORD_BYTES);
  writeRecord(new DataView(bytes.buffer), 0, p);
  return bytes;
}

export class Patterna {
  constructor(module) {
    this.module = module;
    this.record = module._malloc(RECORD_BYTES);
    if (this.record === 0) throw new Error('patterna: no memory for the settings record');
  }

  // The record's address, after writing p into it.
  place(p) {
    writeRecord(new DataView(this.module.HEAPU8.buffer), this.record, p);
    return this.record;
  }

  initialize(p) { this.module._Initialize(this.place(p)); }
  delete() { this.module._Delete(); }
  setInit(p) { this.module._SetInit(this.place(p)); }
  setZero() { this.module._SetZero(); }
  setValueU(x, y, value) { this.module._SetValueU(x, y, value); }
  setValueV(x, y, value) { this.module._SetValueV(x, y, value); }
  rd(p) { this.module._RD(this.place(p)); }
  setView(p) { this.module._SetView(this.place(p)); }
  setInit1(p) { this.module._SetInit1(this.place(p)); }
  setZero1() { this.module._SetZero1(); }
  setValueU1(k, value) { this.module._SetValueU1(k, value); }
  setValueV1(k, value) { this.module._SetValueV1(k, value); }
  rd1(p) { this.module._RD1(this.place(p)); }
  setLength(p) { this.module._SetLength(this.place(p)); }

  version() { return this.module._PatternaVersion(); }
  // The thread count in effect after asking for n (the library bounds it).
  setThreads(n) { return this.module._PatternaSetThreads(n | 0); }
  threads() { return this.module._PatternaGetThreads(); }
  // Whether this module has the linear-analysis functions.
  hasAnalysis() { return typeof this.module._PatternaLinearAnalysis === 'function'; }

  // The linear analysis of p for the planar grid (line = false) or the
  // 150-cell line: a report object, or null for a record the analysis
  // cannot use.
  linearAnalysis(p, { line = false } = {}) {
    const m = this.module;
    const report = m._malloc(REPORT_BYTES);
    try {
      const call = line ? m._PatternaLinearAnalysisLine : m._PatternaLinearAnalysis;
      if (call(this.place(p), report) !== 0) return null;
      return readReport(new DataView(m.HEAPU8.buffer), report);
    } finally {
      m._free(report);
    }
  }

  // Whether this module lists every uniform state (library 1.3 on).
  hasStates() { return typeof this.module._PatternaUniformStates === 'function'; }

  // Every uniform steady state of p on the planar grid (line = false) or
  // the 150-cell line, stable ones first: an array of state reports, or
  // null for a record the analysis cannot use or a module without the
  // function.
  uniformStates(p, { line = false } = {}) {
    const m = this.module;
    if (!this.hasStates()) return null;
    const states = m._malloc(STATE_REPORT_BYTES * MAX_STATES);
    try {
      const n = m._PatternaUniformStates(this.place(p), line ? 1 : 0, MAX_STATES, states);
      if (n < 0) return null;
      const view = new DataView(m.HEAPU8.buffer);
      return Array.from({ length: n }, (_, k) => readStateReport(view, states + STATE_REPORT_BYTES * k));
    } finally {
      m._free(states);
    }
  }

  // Growth per RD call of each wavelength (cells), a Float64Array, or
  // null for an unusable record.
  dispersion(p, wavelengths) {
    const m = this.module;
    const n = wavelengths.length;
    const buffer = m._malloc(16 * n || 16);
    try {
      m.HEAPF64.set(Float64Array.from(wavelengths), buffer >> 3);
      if (m._PatternaDispersion(this.place(p), n, buffer, buffer + 8 * n) !== 0) return null;
      return m.HEAPF64.slice((buffer >> 3) + n, (buffer >> 3) + 2 * n);
    } finally {
      m._free(buffer);
    }
  }
  seedRandom(seed) { this.module._PatternaSeedRandom(seed >>> 0); }
  // Paints a seeding shape ('square' or 'band') over the fields (the
  // line has no wave), its cells at u and v percent of p's scales: true,
  // or false where the library refuses it.
  seedShape(p, shape, size, wave, u, v) {
    return this.module._PatternaSeedShape(this.place(p), SHAPES[shape] ?? 0, size, wave, u, v) === 0;
  }
  seedShapeLine(p, shape, size, u, v) {
    return this.module._PatternaSeedShapeLine(this.place(p), SHAPES[shape] ?? 0, size, u, v) === 0;
  }
  // A BigInt, -1n for a size that Initialize refuses.
  modelBytes(width, height) { return BigInt(this.module._PatternaModelBytes(width, height)); }

  // { width, height } of the live model, or null without one.
  size() {
    const m = this.module;
    const both = m._malloc(8);
    try {
      if (m._PatternaGetSize(both, both + 4) !== 1) return null;
      const view = new DataView(m.HEAPU8.buffer);
      return { width: view.getInt32(both, true), height: view.getInt32(both + 4, true) };
    } finally {
      m._free(both);
    }
  }

  // The three planes as views of module memory (valid until the memory
  // grows, i.e. until the next Initialize), or null without a model.
  planes() {
    const m = this.module;
    const size = this.size();
    const r = m._GetViewR(), g = m._GetViewG(), b = m._GetViewB();
    if (size === null || r === 0) return null;
    const n = size.width * size.height;
    const heap = m.HEAPU8;
    return { width: size.width, height: size.height,
      r: heap.subarray(r, r + n), g: heap.subarray(g, g + n), b: heap.subarray(b, b + n) };
  }

  // The two bar arrays as views of module memory, or null.
  lengths() {
    const m = this.module;
    const u = m._GetLengthU(), v = m._GetLengthV();
    if (u === 0 || v === 0) return null;
    const heap = m.HEAP32;
    return { u: heap.subarray(u >> 2, (u >> 2) + LINE_CELLS), v: heap.subarray(v >> 2, (v >> 2) + LINE_CELLS) };
  }

  // Copies of the planar interior (cell (x, y) at x + y * width), or null.
  readFields() { return this.readOut(this.size(), 'Fields', copyBoth); }
  // Writes the planar interior; false without a model.
  writeFields(u, v) { return this.copyIn(this.size(), 'Fields', u, v); }
  readLine() { return this.readOut({ width: LINE_CELLS, height: 1 }, 'Line', copyBoth); }
  writeLine(u, v) { return this.copyIn({ width: LINE_CELLS, height: 1 }, 'Line', u, v); }
  // use(u, v) of the planar interior or the line, given as views of module
  // memory that are valid during the call alone (use must not call the
  // library); its result, or null.  No copy, for a reader that only looks.
  scanFields(use) { return this.readOut(this.size(), 'Fields', use); }
  scanLine(use) { return this.readOut({ width: LINE_CELLS, height: 1 }, 'Line', use); }

  readOut(size, what, use) {
    if (size === null) return null;
    const m = this.module;
    const n = size.width * size.height;
    const buffer = m._malloc(16 * n || 16);
    try {
      if (m[`_PatternaRead${what}`](buffer, buffer + 8 * n) !== 0) return null;
      const heap = m.HEAPF64;
      return use(heap.subarray(buffer >> 3, (buffer >> 3) + n), heap.subarray((buffer >> 3) + n, (buffer >> 3) + 2 * n));
    } finally {
      m._free(buffer);
    }
  }

  copyIn(size, what, u, v) {
    if (size === null) return false;
    const m = this.module;
    const n = size.width * size.height;
    const buffer = m._malloc(16 * n || 16);
    try {
      m.HEAPF64.set(u.subarray(0, n), buffer >> 3);
      m.HEAPF64.set(v.subarray(0, n), (buffer >> 3) + n);
      return m[`_PatternaWrite${what}`](buffer, buffer + 8 * n) === 0;
    } finally {
      m._free(buffer);
    }
  }
}

// Loads the module from loaderUrl, best an absolute URL (a relative one is
// taken from this file's folder).  In a browser the loader fetches
// patterna.wasm beside patterna.mjs; node passes the module's bytes as
// wasmBinary.
export async function loadPatterna({ loaderUrl = './patterna.mjs', wasmBinary } = {}) {
  const { default: createPatterna } = await import(loaderUrl);
  const options = wasmBinary ? { wasmBinary } : {};
  return new Patterna(await createPatterna(options));
}
