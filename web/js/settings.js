// The viewer's settings: the ModelParams record as a JS object (a
// preset's, as preset.js reads it), written to and read from the page's
// URL, and checked against the explicit-Euler stability bound.  No page
// access here.

import { SPECIES_FIELDS, TOP_FIELDS } from './library.js';

const named = (fields, kind) => fields.filter((f) => f.kind === kind).map((f) => f.name);
export const SPECIES_NUMBERS = named(SPECIES_FIELDS, 'number');
export const SPECIES_INTEGERS = named(SPECIES_FIELDS, 'integer');
export const TOP_NUMBERS = named(TOP_FIELDS, 'number');
export const TOP_INTEGERS = named(TOP_FIELDS, 'integer');

// Largest grid the viewer offers, per side.
export const MAX_SIDE = 1024;

// "#rrggbb" to the record's 0x00BBGGRR and back.
export function colorFromHex(text) {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(String(text));
  if (!m) throw new Error(`not a colour "#rrggbb": ${text}`);
  return parseInt(m[1], 16) | (parseInt(m[2], 16) << 8) | (parseInt(m[3], 16) << 16);
}

export function hexFromColor(color) {
  const byte = (shift) => ((color >>> shift) & 0xff).toString(16).padStart(2, '0');
  return `#${byte(0)}${byte(8)}${byte(16)}`;
}

export function copySettings(p) {
  return { ...p, u: { ...p.u }, v: { ...p.v } };
}

// The settings as URL query parameters: every field, so that a link
// gives the same run whatever the presets say by then.
export function settingsToQuery(p, extra = {}) {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(extra)) q.set(k, String(v));
  for (const name of [...TOP_NUMBERS, ...TOP_INTEGERS]) q.set(name, String(p[name]));
  for (const s of ['u', 'v']) {
    for (const name of [...SPECIES_NUMBERS, ...SPECIES_INTEGERS]) q.set(`${s}.${name}`, String(p[s][name]));
    q.set(`${s}.color`, hexFromColor(p[s].color));
  }
  return q;
}

// What a link or the form may ask for.  Past these a frame's work would
// hold the simulation for seconds or more, or a size would not fit the
// record; the page says so and keeps the old value.
export const BOUNDS = {
  width: [1, MAX_SIDE], height: [1, MAX_SIDE], steps: [1, 10000],
  seedMin: [-2147483648, 2147483647], seedMax: [-2147483648, 2147483647],
  calls: [1, 100], seed: [0, 4294967295], frames: [0, 1000000], threads: [1, 8],
};

// An integer from text within [low, high], or a reason why not.  "-0"
// is the integer 0, as every preset reader takes it.
export function boundedInteger(text, [low, high]) {
  const trimmed = String(text).trim();
  const value = Number(trimmed);
  if (trimmed === '' || !Number.isFinite(value) || !Number.isInteger(value)) {
    return { reason: `"${trimmed.slice(0, 24)}" is not a whole number` };
  }
  if (value < low || value > high) return { reason: `${trimmed.slice(0, 24)} is outside ${low} .. ${high}` };
  return { value: value + 0 };
}

// A double from text: any number, the infinities included.  NaN is
// refused: every comparison with it fails, so a NaN limit or scale reads
// as a blow-up of a run that is sound, and the analysis can say nothing.
export function anyNumber(text) {
  const trimmed = String(text).trim();
  const value = Number(trimmed);
  if (trimmed === '' || Number.isNaN(value)) {
    return { reason: `"${trimmed.slice(0, 24)}" is not a number` };
  }
  return { value };
}

// The widest seed span, seedMax - seedMin, that the preset readers take.
export const MAX_SEED_SPAN = 65538;

// Why species s of p cannot be seeded as the other hosts seed it, or
// undefined.
export function seedSpanProblem(p, s) {
  const span = p[s].seedMax - p[s].seedMin;
  return span > MAX_SEED_SPAN || span < -MAX_SEED_SPAN
    ? `seedMax ${p[s].seedMax} and seedMin ${p[s].seedMin} differ by more than ${MAX_SEED_SPAN}` : undefined;
}

// Reads settings over base from query parameters; fields that are absent
// keep base's value, and fields that do not parse or lie out of bounds
// keep it too.  Returns the settings, the names that were rejected, and
// a message for each.
export function settingsFromQuery(query, base) {
  const p = copySettings(base);
  const rejected = [];
  const problems = [];
  const read = (key, set, bounds) => {
    if (!query.has(key)) return;
    const result = bounds ? boundedInteger(query.get(key), bounds) : anyNumber(query.get(key));
    if (result.reason !== undefined) {
      rejected.push(key);
      problems.push(`${key}: ${result.reason}`);
      return;
    }
    set(result.value);
  };
  for (const name of TOP_NUMBERS) read(name, (v) => { p[name] = v; });
  for (const name of TOP_INTEGERS) read(name, (v) => { p[name] = v; }, BOUNDS[name]);
  for (const s of ['u', 'v']) {
    for (const name of SPECIES_NUMBERS) read(`${s}.${name}`, (v) => { p[s][name] = v; });
    for (const name of SPECIES_INTEGERS) read(`${s}.${name}`, (v) => { p[s][name] = v; }, BOUNDS[name]);
    const key = `${s}.color`;
    if (query.has(key)) {
      try {
        p[s].color = colorFromHex(query.get(key));
      } catch {
        rejected.push(key);
        problems.push(`${key}: not a colour #rrggbb`);
      }
    }
    // A span no preset reader takes: both ends stay as they were.
    const span = seedSpanProblem(p, s);
    if (span !== undefined) {
      const given = SPECIES_INTEGERS.map((name) => `${s}.${name}`).filter((key) => query.has(key));
      for (const name of SPECIES_INTEGERS) p[s][name] = base[s][name];
      rejected.push(...given);
      problems.push(`${given.join(', ')}: ${span}`);
    }
  }
  return { settings: p, rejected, problems };
}

// The page's own values in a link (not part of the record): each one
// bounded, with base's value where it is absent or rejected.
export function pageValuesFromQuery(query, base) {
  const out = { ...base };
  const rejected = [];
  const problems = [];
  for (const key of ['seed', 'calls', 'frames', 'threads']) {
    if (!query.has(key) || base[key] === undefined) continue;
    const result = boundedInteger(query.get(key), BOUNDS[key]);
    if (result.reason !== undefined) {
      rejected.push(key);
      problems.push(`${key}: ${result.reason}`);
    } else {
      out[key] = result.value;
    }
  }
  return { values: out, rejected, problems };
}

// The one blow-up rule of every host: with m the largest of 1, |scale|
// and |limit| of both species, and |limit| / decay for a species whose
// decay is positive, a run has blown up when a value of either field is
// not finite or its magnitude exceeds 1000 m.
export function blowUpThreshold(p) {
  let m = Math.max(1, Math.abs(p.u.scale), Math.abs(p.v.scale), Math.abs(p.u.limit), Math.abs(p.v.limit));
  for (const s of [p.u, p.v]) {
    if (s.decay > 0) m = Math.max(m, Math.abs(s.limit) / s.decay);
  }
  return 1000 * m;
}

export function blownUp(p, ...fields) {
  const limit = blowUpThreshold(p);
  for (const field of fields) {
    for (let i = 0; i < field.length; ++i) {
      const x = field[i];
      // NaN fails the comparison, so it counts too.
      if (!(Math.abs(x) <= limit)) return true;
    }
  }
  return false;
}

// Warnings about a time step the explicit Euler step cannot follow, from
// the library's exact bound (the linear analysis' max_dt) for the grid
// and for the line.  The library runs such settings all the same; the
// viewer warns and goes on.
// growth: for 'grid' and 'line', how fast the step then grows a mode the
// equations damp ('; the step grows ... in about N calls'), where known.
export function stabilityWarnings(p, planar, line, growth = {}) {
  const warnings = [];
  if (!(p.dt > 0) || !Number.isFinite(p.dt)) warnings.push('dt is not a finite positive number');
  if (!(p.dx > 0) || !Number.isFinite(p.dx)) warnings.push('dx is not a finite positive number');
  for (const [report, where] of [[planar, 'grid'], [line, 'line']]) {
    if (report && p.dt > report.maxDt) {
      warnings.push(`dt = ${p.dt} is above the ${where}'s bound ${report.maxDt.toPrecision(6)}: ` +
        `the explicit step is unstable${growth[where] ?? ''}`);
    }
  }
  return warnings;
}
