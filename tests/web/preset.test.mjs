// The viewer's preset reader and seeding (web/js/preset.js) under node:
// the table of preset cases that every reader runs (tests/presets), the
// reader's keys against the schema, the schema itself through ajv,
// hostile documents, and the seeded first state of every shipped preset
// in the wasm module against the hashes the demo wrote.
//
//   PATTERNA_WASM_MODULE=build/wasm/module NODE_PATH=/usr/share/nodejs node --test tests/web/
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { loadPatterna } from '../../web/js/library.js';
import {
  FIELDS, MAX_BYTES, PresetError, parsePreset, presetParams, seedPreset,
} from '../../web/js/preset.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const table = path.join(root, 'tests/presets');
const moduleDir = path.resolve(process.env.PATTERNA_WASM_MODULE ?? path.join(root, 'build/wasm/module'));
const TIMEOUT = { timeout: 120000 };

const cases = JSON.parse(readFileSync(path.join(table, 'cases.json'), 'utf8'));
const schema = JSON.parse(readFileSync(path.join(root, 'presets/preset.schema.json'), 'utf8'));
const shipped = readdirSync(path.join(root, 'presets'))
  .filter((f) => f.endsWith('.json') && !f.endsWith('.schema.json')).sort();

// The schema's keys in order: [dotted path, its schema, required].
function schemaKeys() {
  const keys = [];
  for (const [name, property] of Object.entries(schema.properties)) {
    if (property.properties) {
      for (const [field, sub] of Object.entries(property.properties)) {
        keys.push([`${name}.${field}`, sub, schema.required.includes(name) && (property.required ?? []).includes(field)]);
      }
    } else {
      keys.push([name, property, schema.required.includes(name)]);
    }
  }
  return keys;
}

// Every key of a parsed preset by dotted path.
function values(preset) {
  const out = { description: preset.description, model: preset.model, calls: preset.calls };
  for (const name of ['dt', 'dx', 'width', 'height', 'steps']) out[name] = preset.params[name];
  for (const s of ['u', 'v']) for (const [k, v] of Object.entries(preset.params[s])) out[`${s}.${k}`] = v;
  for (const [k, v] of Object.entries(preset.seed)) out[`seed.${k}`] = v;
  for (const [k, v] of Object.entries(preset.output)) out[`output.${k}`] = v;
  return out;
}

test('every case of the table gets the verdict of the table', TIMEOUT, () => {
  const files = readdirSync(path.join(table, 'cases')).map((f) => f.replace(/\.json$/, '')).sort();
  assert.deepEqual(files, Object.keys(cases).sort(), 'one entry in cases.json per document');
  for (const [name, verdict] of Object.entries(cases)) {
    const bytes = new Uint8Array(readFileSync(path.join(table, 'cases', `${name}.json`)));
    let preset = null, error = null;
    try {
      preset = parsePreset(bytes);
    } catch (e) {
      if (!(e instanceof PresetError)) throw e;
      error = e;
    }
    const context = `${name}: ${verdict.why}${error ? ` (${error.message.slice(0, 120)})` : ''}`;
    if ('refuse' in verdict) {
      assert.ok(error !== null, `${context}: accepted`);
      assert.equal(error.key, verdict.refuse, context);
      assert.ok(!error.message.includes('\n'), context);
      if (error.key !== '') assert.ok(error.message.includes(`'${error.key}'`), context);
      continue;
    }
    assert.equal(error, null, context);
    const got = values(preset);
    for (const [key, want] of Object.entries(verdict.values)) {
      assert.ok(key in got, `${context}: no ${key}`);
      assert.ok(Object.is(got[key], want) || (got[key] === want && want !== 0), `${context}: ${key} is ${got[key]}, not ${want}`);
    }
  }
});

test('a text and its bytes read the same', TIMEOUT, () => {
  for (const file of shipped) {
    const bytes = readFileSync(path.join(root, 'presets', file));
    const fromText = parsePreset(bytes.toString('utf8'));
    assert.deepEqual(parsePreset(new Uint8Array(bytes)), fromText, file);
  }
});

test('the reader knows exactly the keys of the schema, with their kinds, ranges and defaults', TIMEOUT, () => {
  const keys = schemaKeys();
  assert.deepEqual([...FIELDS.keys()], keys.map(([k]) => k));
  for (const [key, s, required] of keys) {
    const field = FIELDS.get(key);
    assert.equal(field.required, required, key);
    if ('default' in s) assert.equal(field.default, s.default, key);
    else assert.equal(field.default, undefined, key);
    if (s.enum) {
      assert.equal(field.kind, 'enum', key);
      assert.deepEqual(field.words, s.enum, key);
    } else if (s.type === 'string') {
      assert.equal(field.kind, s.pattern ? 'color' : 'text', key);
    } else if (s.type === 'integer') {
      assert.deepEqual([field.kind, field.lo, field.hi], ['integer', s.minimum, s.maximum], key);
    } else {
      assert.deepEqual([field.kind, field.above, field.min], ['number', s.exclusiveMinimum, s.minimum], key);
    }
  }
});

test('every key has a refused case in the table', TIMEOUT, () => {
  const refused = new Set(Object.values(cases).filter((v) => 'refuse' in v).map((v) => v.refuse));
  for (const [key] of schemaKeys()) assert.ok(refused.has(key), `${key} has no refused case`);
});

test('the schema (ajv, draft-07) takes every shipped preset and every accepted case', TIMEOUT, () => {
  const Ajv = createRequire(import.meta.url)('ajv');
  const validate = new Ajv({ allErrors: true }).compile(schema);
  for (const file of shipped) {
    assert.ok(validate(JSON.parse(readFileSync(path.join(root, 'presets', file), 'utf8'))),
      `${file}: ${JSON.stringify(validate.errors)}`);
  }
  for (const [name, verdict] of Object.entries(cases)) {
    if (!verdict.accept) continue;
    const text = readFileSync(path.join(table, 'cases', `${name}.json`), 'utf8').replace(/^\ufeff/, '');
    assert.ok(validate(JSON.parse(text)), `${name}: ${JSON.stringify(validate.errors)}`);
  }
});

test('a 50 MB document is refused unread, as text and as bytes', TIMEOUT, () => {
  const text = `{"description": "${'x'.repeat(50 * 1024 * 1024)}"}`;
  for (const input of [text, new Uint8Array(Buffer.from(text))]) {
    assert.throws(() => parsePreset(input), (e) => e instanceof PresetError && e.key === '' &&
      e.message.includes(`larger than ${MAX_BYTES} bytes`));
  }
  // Just over the limit in UTF-8, though fewer characters than bytes.
  const wide = `{"description": "${'é'.repeat(MAX_BYTES / 2)}"}`;
  assert.throws(() => parsePreset(wide), (e) => e instanceof PresetError && e.key === '');
});

// ---- seeding in the wasm module ---------------------------------------------

async function load() {
  return loadPatterna({
    loaderUrl: pathToFileURL(path.join(moduleDir, 'patterna.mjs')).href,
    wasmBinary: readFileSync(path.join(moduleDir, 'patterna.wasm')),
  });
}

function sha256(fields) {
  return createHash('sha256').update(new Uint8Array(fields.u.buffer, fields.u.byteOffset, fields.u.byteLength))
    .update(new Uint8Array(fields.v.buffer, fields.v.byteOffset, fields.v.byteLength)).digest('hex');
}

function seededHashes(lib, preset, seed) {
  const p = presetParams(preset);
  lib.initialize(p);
  seedPreset(lib, preset, seed);
  const hashes = { planar: sha256(lib.readFields()), line: sha256(lib.readLine()) };
  lib.delete();
  return hashes;
}

test('every shipped preset seeds the fields the demo seeds, plane and line', TIMEOUT, async () => {
  const expected = JSON.parse(readFileSync(path.join(table, 'seeded_hashes.json'), 'utf8')).presets;
  const lib = await load();
  const got = {};
  for (const file of shipped) got[file.replace(/\.json$/, '')] = seededHashes(lib, parsePreset(readFileSync(path.join(root, 'presets', file))));
  assert.deepEqual(got, expected);
});

// The cases whose first state follows from the seeding rules alone (an odd
// square on the line and on an odd grid, python/tests/test_seeded_shapes.py
// computes them): the hashes the table lists for each.
test('the shape cases seed the fields of their closed form', TIMEOUT, async () => {
  const expected = JSON.parse(readFileSync(path.join(table, 'seeded_hashes.json'), 'utf8')).cases;
  assert.ok(Object.keys(expected).length >= 2);
  const lib = await load();
  for (const [name, hashes] of Object.entries(expected)) {
    const got = seededHashes(lib, parsePreset(readFileSync(path.join(table, 'cases', `${name}.json`))));
    for (const [model, hash] of Object.entries(hashes)) assert.equal(got[model], hash, `${name}: ${model}`);
  }
});

test('a seed given to seedPreset replaces the preset\'s value, and makes random repeatable', TIMEOUT, async () => {
  const lib = await load();
  const text = readFileSync(path.join(root, 'presets/spots.json'), 'utf8');
  const spots = parsePreset(text);
  const other = parsePreset(text.replace('"value": 1', '"value": 9'));
  assert.deepEqual(seededHashes(lib, spots, 9), seededHashes(lib, other));
  assert.notDeepEqual(seededHashes(lib, spots, 9), seededHashes(lib, spots));
  const stripes = parsePreset(readFileSync(path.join(root, 'presets/stripes.json')));
  const random = parsePreset(readFileSync(path.join(root, 'presets/spots.json'), 'utf8').replace('"noise"', '"random"'));
  assert.deepEqual(seededHashes(lib, random, 1), seededHashes(lib, parsePreset(readFileSync(path.join(root, 'presets/spots.json')))));
  assert.throws(() => seededHashes(lib, stripes, -1), RangeError);
  // The grid must be the preset's.
  lib.initialize({ ...presetParams(stripes), width: 5 });
  assert.throws(() => seedPreset(lib, stripes), /128 x 128/);
  lib.delete();
});
