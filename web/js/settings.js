// The viewer's settings: the ModelParams record as a JS object, read from
// the presets' JSON, written to and read from the page's URL, and checked
// against the explicit-Euler stability bound.  No page access here.

import { presetParams } from './preset.js';

export const SPECIES_NUMBERS = ['coefU', 'coefV', 'constant', 'limit', 'decay', 'diffusion', 'scale'];
export const SPECIES_INTEGERS = ['seedMin', 'seedMax'];
export const TOP_NUMBERS = ['dt', 'dx'];
export const TOP_INTEGERS = ['width', 'height', 'steps'];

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

function speciesFromPreset(s) {
  const out = {};
  for (const name of SPECIES_NUMBERS) out[name] = Number(s[name]);
  for (const name of SPECIES_INTEGERS) out[name] = s[name] | 0;
  out.color = colorFromHex(s.color);
  return out;
}

// A preset's settings as the record: of a preset that parsePreset
// (preset.js) has read and checked, or of a preset file's plain object.
export function settingsFromPreset(preset) {
  if (preset.params !== undefined) return presetParams(preset);
  const p = {};
  for (const name of TOP_NUMBERS) p[name] = Number(preset[name]);
  for (const name of TOP_INTEGERS) p[name] = preset[name] | 0;
  p.u = speciesFromPreset(preset.u);
  p.v = speciesFromPreset(preset.v);
  return p;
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

// Reads settings over base from query parameters; fields that are absent
// or do not parse keep base's value.  Returns the settings and the names
// that were rejected.
export function settingsFromQuery(query, base) {
  const p = copySettings(base);
  const rejected = [];
  const number = (key, set, integer) => {
    if (!query.has(key)) return;
    const value = Number(query.get(key));
    if (query.get(key).trim() === '' || Number.isNaN(value) && query.get(key) !== 'NaN' ||
        (integer && !Number.isInteger(value))) {
      rejected.push(key);
      return;
    }
    set(integer ? value | 0 : value);
  };
  for (const name of TOP_NUMBERS) number(name, (v) => { p[name] = v; }, false);
  for (const name of TOP_INTEGERS) number(name, (v) => { p[name] = v; }, true);
  for (const s of ['u', 'v']) {
    for (const name of SPECIES_NUMBERS) number(`${s}.${name}`, (v) => { p[s][name] = v; }, false);
    for (const name of SPECIES_INTEGERS) number(`${s}.${name}`, (v) => { p[s][name] = v; }, true);
    const key = `${s}.color`;
    if (query.has(key)) {
      try {
        p[s].color = colorFromHex(query.get(key));
      } catch {
        rejected.push(key);
      }
    }
  }
  for (const name of ['width', 'height']) {
    if (p[name] < 1 || p[name] > MAX_SIDE) {
      rejected.push(name);
      p[name] = base[name];
    }
  }
  return { settings: p, rejected };
}

// Warnings about settings the explicit Euler step cannot follow: the
// diffusion number D dt / dx^2 must stay within 1/4 on the grid (1/2 on
// the line), and the step needs finite, positive dt and dx.  The library
// runs them all the same; the viewer warns and goes on.
export function stabilityWarnings(p, { line = false } = {}) {
  const warnings = [];
  if (!(p.dt > 0) || !Number.isFinite(p.dt)) warnings.push('dt is not a finite positive number');
  if (!(p.dx > 0) || !Number.isFinite(p.dx)) warnings.push('dx is not a finite positive number');
  const bound = line ? 0.5 : 0.25;
  for (const s of ['u', 'v']) {
    const d = p[s].diffusion;
    const number = (d * p.dt) / (p.dx * p.dx);
    if (Number.isFinite(number) && Math.abs(number) > bound) {
      warnings.push(`${s.toUpperCase()}: diffusion × dt / dx² = ${number.toPrecision(3)} is above ${bound}` +
        `${line ? ' (line)' : ''}: the explicit step is unstable`);
    } else if (!Number.isFinite(d)) {
      warnings.push(`${s.toUpperCase()}: the diffusion coefficient is not finite`);
    }
    if (d < 0) warnings.push(`${s.toUpperCase()}: a negative diffusion coefficient is unstable`);
  }
  return warnings;
}
