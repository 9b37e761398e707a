// Preset files (presets/*.json) read as the demo and the Python package
// read them, and a preset's first state seeded as they seed it.  An ES
// module for the page and for node; it touches no page.
//
// The format is written down in presets/preset.schema.json and
// docs/presets.md.  The reader parses the text itself rather than with
// JSON.parse, because the verdict depends on things JSON.parse hides: a
// key given twice, an integer written as 12.0, the order of the keys, and
// nesting too deep to walk.  Strings and numbers are still converted by
// JSON.parse and Number, which round exactly as the other readers do.

import { LINE_CELLS, SPECIES, SPECIES_FIELDS, TOP_FIELDS } from './library.js';

// Larger documents and deeper nesting are refused before anything is
// built from them; a preset is about 1 KB and two levels deep.
export const MAX_BYTES = 1 << 20;
export const MAX_DEPTH = 32;

const INT32_MIN = -2147483648;
const INT32_MAX = 2147483647;
const UINT32_MAX = 4294967295;

// A preset that cannot be used.  key is the dotted key at fault ("u.color"),
// "" when the document as a whole is (not JSON, too large, too deep).
export class PresetError extends Error {
  constructor(key, fault) {
    super(key === '' ? fault : `field '${key}': ${fault}`);
    this.name = 'PresetError';
    this.key = key;
    this.fault = fault;
  }
}

// Every key: its kind, whether a preset must give it, its default and range.
// number: min (inclusive) or above (exclusive); integer: lo .. hi.  The
// record's keys come in the record's order, all of them required, with
// the ranges a preset holds them to (an integer without one: int32_t).
const RECORD_RANGES = {
  dt: { above: 0 }, dx: { above: 0 },
  width: { lo: 1, hi: INT32_MAX }, height: { lo: 1, hi: INT32_MAX }, steps: { lo: 1, hi: INT32_MAX },
  diffusion: { min: 0 }, scale: { above: 0 },
};
const recordKey = (key, f) => [key, {
  kind: f.kind, required: true, ...(f.kind === 'integer' ? { lo: INT32_MIN, hi: INT32_MAX } : {}), ...RECORD_RANGES[f.name],
}];

export const FIELDS = new Map([
  ['description', { kind: 'text', required: false, default: '' }],
  ['model', { kind: 'enum', required: true, words: ['planar', 'line'] }],
  ...TOP_FIELDS.map((f) => recordKey(f.name, f)),
  ...SPECIES.flatMap((s) => SPECIES_FIELDS.map((f) => recordKey(`${s}.${f.name}`, f))),
  ['calls', { kind: 'integer', required: true, lo: 1, hi: INT32_MAX }],
  ['seed.mode', { kind: 'enum', required: false, default: 'random', words: ['random', 'noise', 'square', 'band'] }],
  ['seed.value', { kind: 'integer', required: false, default: 1, lo: 0, hi: UINT32_MAX }],
  ['seed.size', { kind: 'integer', required: false, default: 8, lo: 1, hi: INT32_MAX }],
  ['seed.wave', { kind: 'integer', required: false, default: 0, lo: 0, hi: INT32_MAX }],
  ['seed.u', { kind: 'number', required: false, default: 100 }],
  ['seed.v', { kind: 'number', required: false, default: 100 }],
  ['output.scale', { kind: 'integer', required: false, default: 1, lo: 1, hi: 64 }],
  ['output.frameEvery', { kind: 'integer', required: false, default: 0, lo: 0, hi: INT32_MAX }],
]);
export const GROUPS = ['u', 'v', 'seed', 'output'];

// ---- the JSON text ------------------------------------------------------

// A number as written: its value, and whether it was written as an integer
// (no fraction, no exponent) that fits the 64-bit range the C++ reader
// keeps integers in.  Larger integers are read as floating-point numbers,
// there as here.
class JsonNumber {
  constructor(value, integer) {
    this.value = value;
    this.integer = integer;
  }
}

const WHITESPACE = /[ \t\n\r]*/y;
const STRING = /"(?:[^"\\\u0000-\u001f]|\\(?:["\\/bfnrt]|u[0-9a-fA-F]{4}))*"/y;
const NUMBER = /-?(?:0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?/y;
const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;
const INT64_MIN = -(2n ** 63n);
const UINT64_MAX = 2n ** 64n - 1n;

class Parser {
  constructor(text) {
    this.text = text;
    this.at = 0;
    this.duplicate = null;  // dotted path of the first key given twice
  }

  fail(what) {
    throw new PresetError('', `not valid JSON: ${what} at character ${this.at + 1}`);
  }

  skip() {
    WHITESPACE.lastIndex = this.at;
    WHITESPACE.exec(this.text);
    this.at = WHITESPACE.lastIndex;
  }

  token(pattern) {
    pattern.lastIndex = this.at;
    const match = pattern.exec(this.text);
    if (match === null) return null;
    this.at = pattern.lastIndex;
    return match;
  }

  string() {
    const match = this.token(STRING);
    if (match === null) this.fail('a broken string');
    const value = JSON.parse(match[0]);
    if (LONE_SURROGATE.test(value)) this.fail('a lone surrogate in a string');
    return value;
  }

  number() {
    const match = this.token(NUMBER);
    if (match === null) this.fail('an unexpected character');
    if (match[1] === undefined && match[2] === undefined) {
      const integer = BigInt(match[0]);
      // Number of the integer, not of the text: -0 is the integer 0.
      if (integer >= INT64_MIN && integer <= UINT64_MAX) return new JsonNumber(Number(integer), integer);
    }
    const value = Number(match[0]);
    if (!Number.isFinite(value)) this.fail(`the number ${match[0].slice(0, 20)} is beyond the range of doubles`);
    return new JsonNumber(value, null);
  }

  // path: the keys down to this value (arrays add none), for duplicates.
  value(depth, path) {
    this.skip();
    const c = this.text[this.at];
    if (c === '{' || c === '[') {
      if (depth >= MAX_DEPTH) {
        throw new PresetError('', `nested deeper than ${MAX_DEPTH} levels`);
      }
      return c === '{' ? this.object(depth + 1, path) : this.array(depth + 1, path);
    }
    if (c === '"') return this.string();
    for (const [word, value] of [['true', true], ['false', false], ['null', null]]) {
      if (this.text.startsWith(word, this.at)) {
        this.at += word.length;
        return value;
      }
    }
    return this.number();
  }

  object(depth, path) {
    const entries = new Map();
    this.at += 1;
    this.skip();
    if (this.text[this.at] === '}') {
      this.at += 1;
      return entries;
    }
    for (;;) {
      this.skip();
      if (this.text[this.at] !== '"') this.fail('a key that is not a string');
      const key = this.string();
      this.skip();
      if (this.text[this.at] !== ':') this.fail("no ':' after a key");
      this.at += 1;
      const keyPath = [...path, key];
      if (entries.has(key) && this.duplicate === null) this.duplicate = keyPath.slice(0, 2).join('.');
      const value = this.value(depth, keyPath);
      if (!entries.has(key)) entries.set(key, value);
      this.skip();
      const c = this.text[this.at++];
      if (c === '}') return entries;
      if (c !== ',') this.fail("no ',' or '}' after a value");
    }
  }

  array(depth, path) {
    const items = [];
    this.at += 1;
    this.skip();
    if (this.text[this.at] === ']') {
      this.at += 1;
      return items;
    }
    for (;;) {
      items.push(this.value(depth, path));
      this.skip();
      const c = this.text[this.at++];
      if (c === ']') return items;
      if (c !== ',') this.fail("no ',' or ']' after a value");
    }
  }

  document() {
    const value = this.value(0, []);
    this.skip();
    if (this.at !== this.text.length) this.fail('more text after the value');
    return value;
  }
}

// ---- the values -----------------------------------------------------------

function typeName(value) {
  if (value instanceof Map) return 'object';
  if (Array.isArray(value)) return 'array';
  if (value instanceof JsonNumber) return 'number';
  if (value === null) return 'null';
  return typeof value;
}

// The value as written, shortened for a one-line message; containers by
// their kind alone, so that a huge one costs nothing to name.
function shown(value) {
  if (value instanceof Map) return 'an object';
  if (Array.isArray(value)) return 'an array';
  const text = value instanceof JsonNumber ? String(value.value) : JSON.stringify(value);
  return text.length > 40 ? `${text.slice(0, 37)}...` : text;
}

function got(value) {
  if (value instanceof Map || Array.isArray(value)) return `got ${shown(value)}`;
  return `got ${typeName(value)} ${shown(value)}`;
}

const COLOR = /^#[0-9a-fA-F]{6}$/;

// "#rrggbb" as the record's 0x00BBGGRR.
function colorValue(text) {
  const rgb = parseInt(text.slice(1), 16);
  return (rgb >> 16) | (rgb & 0xff00) | ((rgb & 0xff) << 16);
}

// The value of one key, checked against its kind and range.
function checked(key, field, value) {
  const fault = (text) => new PresetError(key, text);
  switch (field.kind) {
    case 'number': {
      if (!(value instanceof JsonNumber)) throw fault(`expected a number, ${got(value)}`);
      const x = value.value;
      if (field.above !== undefined && !(x > field.above)) throw fault(`must be greater than ${field.above}, got ${x}`);
      if (field.min !== undefined && !(x >= field.min)) throw fault(`must be ${field.min} or more, got ${x}`);
      return x;
    }
    case 'integer': {
      if (!(value instanceof JsonNumber) || value.integer === null) {
        throw fault(`expected an integer, ${got(value)}`);
      }
      const n = value.integer;
      if (n < BigInt(field.lo) || n > BigInt(field.hi)) {
        const int32 = n >= BigInt(INT32_MIN) && n <= BigInt(INT32_MAX);
        if (field.hi === INT32_MAX && !int32) throw fault(`${n} does not fit in a 32-bit integer`);
        throw fault(field.hi === INT32_MAX ? `must be at least ${field.lo}, got ${n}` :
          `must be ${field.lo} to ${field.hi}, got ${n}`);
      }
      return Number(value.integer);
    }
    case 'color':
      if (typeof value !== 'string' || !COLOR.test(value)) throw fault(`expected a colour "#rrggbb", ${got(value)}`);
      return colorValue(value);
    case 'text':
      if (typeof value !== 'string') throw fault(`expected a string, ${got(value)}`);
      return value;
    case 'enum':
      if (typeof value !== 'string' || !field.words.includes(value)) {
        throw fault(`expected ${field.words.map((w) => `"${w}"`).join(', ')}, ${got(value)}`);
      }
      return value;
    default:
      throw new Error(`no kind ${field.kind}`);
  }
}

// The rules between keys, in the order every reader checks them.
function checkTogether(values) {
  const width = values.get('width'), height = values.get('height');
  if (width * height > INT32_MAX) {
    throw new PresetError(width > height ? 'width' : 'height',
      `${width} x ${height} cells is too large (at most 2^31 - 1 cells)`);
  }
  for (const s of ['u', 'v']) {
    const span = values.get(`${s}.seedMax`) - values.get(`${s}.seedMin`);
    if (span > 65538 || span < -65538) {
      throw new PresetError(`${s}.seedMax`, 'differs from seedMin by more than 65538');
    }
  }
  const mode = values.get('seed.mode');
  if (mode !== 'square' && mode !== 'band') return;
  const line = values.get('model') === 'line';
  const room = line ? LINE_CELLS : mode === 'band' ? width : Math.min(width, height);
  const size = values.get('seed.size');
  if (size > room) throw new PresetError('seed.size', `must be 1 to ${room}, got ${size}`);
  const planarBand = mode === 'band' && !line;
  const swing = planarBand ? width - size : 0;
  const wave = values.get('seed.wave');
  if (wave > swing) {
    throw new PresetError('seed.wave', `${planarBand ? `must be 0 to width - seed.size = ${swing}` :
      'must be 0 but for a band on the grid'}, got ${wave}`);
  }
}

function utf8Length(text) {
  if (text.length * 3 <= MAX_BYTES) return text.length;  // cannot be over
  return new TextEncoder().encode(text).length;
}

// Reads a preset from its text (a string, or the file's bytes, which must
// be UTF-8).  Returns
//   { description, model, params, calls, seed, output }
// params: the settings record as library.js takes it (colours as
// 0x00BBGGRR); seed: { mode, value, size, wave, u, v }; output:
// { scale, frameEvery }; every default filled in.  Throws PresetError.
export function parsePreset(text) {
  if (typeof text !== 'string') {
    const bytes = text instanceof Uint8Array ? text : new Uint8Array(text);
    if (bytes.length > MAX_BYTES) throw new PresetError('', `larger than ${MAX_BYTES} bytes`);
    try {
      text = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
    } catch {
      throw new PresetError('', 'not UTF-8 text');
    }
  } else if (utf8Length(text) > MAX_BYTES) {
    throw new PresetError('', `larger than ${MAX_BYTES} bytes`);
  }
  if (text.startsWith('\ufeff')) text = text.slice(1);  // a byte order mark
  const parser = new Parser(text);
  const document = parser.document();
  if (parser.duplicate !== null) {
    throw new PresetError(parser.duplicate, 'given more than once (each key may appear once)');
  }
  if (!(document instanceof Map)) throw new PresetError('', 'expected a JSON object at the top');

  const values = new Map();
  for (const [key, value] of document) {
    if (GROUPS.includes(key)) {
      if (!(value instanceof Map)) throw new PresetError(key, `expected an object, got ${typeName(value)}`);
      for (const [name, item] of value) {
        const path = `${key}.${name}`;
        const field = FIELDS.get(path);
        if (field === undefined) throw new PresetError(path, 'unknown field');
        values.set(path, checked(path, field, item));
      }
      continue;
    }
    const field = key.includes('.') ? undefined : FIELDS.get(key);
    if (field === undefined) throw new PresetError(key, 'unknown field');
    values.set(key, checked(key, field, value));
  }
  for (const [key, field] of FIELDS) {
    if (values.has(key)) continue;
    if (field.required) throw new PresetError(key, 'missing (every preset sets it)');
    values.set(key, field.default);
  }
  checkTogether(values);

  const group = (g, names) => Object.fromEntries(names.map((n) => [n, values.get(`${g}.${n}`)]));
  const params = Object.fromEntries(TOP_FIELDS.map((f) => [f.name, values.get(f.name)]));
  for (const s of SPECIES) params[s] = group(s, SPECIES_FIELDS.map((f) => f.name));
  return {
    description: values.get('description'),
    model: values.get('model'),
    params,
    calls: values.get('calls'),
    seed: group('seed', ['mode', 'value', 'size', 'wave', 'u', 'v']),
    output: group('output', ['scale', 'frameEvery']),
  };
}

// The preset's settings record, a copy the caller may change.
export function presetParams(preset) {
  const p = preset.params;
  return { ...p, u: { ...p.u }, v: { ...p.v } };
}

// ---- seeding ---------------------------------------------------------------

function checkedSeed(seed) {
  if (!Number.isInteger(seed) || seed < 0 || seed > UINT32_MAX) {
    throw new RangeError(`a seed is an integer 0 to ${UINT32_MAX}, got ${seed}`);
  }
  return seed;
}

// Seeds the live model of lib (library.js), which must have the preset's
// grid, as the demo seeds a preset: PatternaSeedRandom(value) unless the
// mode is "random", SetInit, then the library paints the shape over the
// noise; then the same for the line.  A seed given here replaces the
// preset's value (and makes "random" repeatable).
export function seedPreset(lib, preset, seed) {
  const p = preset.params;
  const size = lib.size();
  if (size === null || size.width !== p.width || size.height !== p.height) {
    throw new Error(`seedPreset: the model must be live with the preset's ${p.width} x ${p.height} grid`);
  }
  const chosen = seed === undefined || seed === null ? null : checkedSeed(seed);
  const shape = { ...preset.seed, mode: chosen !== null && preset.seed.mode === 'random' ? 'noise' : preset.seed.mode };
  const value = chosen ?? shape.value;
  const painted = shape.mode === 'square' || shape.mode === 'band';

  if (shape.mode !== 'random') lib.seedRandom(value);
  lib.setInit(p);
  if (painted) lib.seedShape(p, shape.mode, shape.size, shape.wave, shape.u, shape.v);

  if (shape.mode !== 'random') lib.seedRandom(value);
  lib.setInit1(p);
  if (painted) lib.seedShapeLine(p, shape.mode, shape.size, shape.u, shape.v);
}
