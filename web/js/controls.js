// The settings form: each ModelParams field as a slider over a sensible
// range beside its exact number field, grouped as a user thinks of them
// in collapsible groups, and the brush.  The form reports each accepted
// change; it keeps no settings of its own.
import { RECORD_FIELDS } from './library.js';
import { BOUNDS, MAX_SIDE, anyNumber, boundedInteger, colorFromHex, hexFromColor } from './settings.js';

// Each field's kind, from the record's one list.
const KINDS = new Map(RECORD_FIELDS.map((f) => [f.name, f]));

// How a slider spans a field.  A rate or size spans ÷10 .. ×10 of the
// preset's value on a log scale, so that a pixel moves it by a few per
// cent at most; a signed coefficient spans the preset's value ± twice
// its size; dt runs linearly from 0 to the exact stability bound, where
// every setting of the track is stable; the seed ends are percentages.
// The number field beside takes any value.
const LOG_FIELDS = new Set(['dx', 'limit', 'decay', 'diffusion', 'scale', 'width', 'height', 'steps']);
const INTEGER_LIMITS = { width: [8, MAX_SIDE], height: [8, MAX_SIDE], steps: [1, BOUNDS.steps[1]] };
const SLIDER_STEPS = 1000;
// Arrow keys move a slider this many of its SLIDER_STEPS, Shift+arrow one.
const KEY_STEP = 10;
// Shift while dragging moves a slider this many times more slowly.
const FINE_DRAG = 10;

// The span of key's slider for the preset's value of it (and, for dt,
// the current bound): { low, high, scale }.
export function sliderRange(key, presetValue, maxDt) {
  const name = baseName(key);
  if (name === 'dt') {
    const high = maxDt > 0 && Number.isFinite(maxDt) ? maxDt : (presetValue > 0 ? 10 * presetValue : 1);
    return { low: 0, high, scale: 'linear' };
  }
  if (name === 'seedMin' || name === 'seedMax') return { low: 0, high: 100, scale: 'linear' };
  const v = Number.isFinite(presetValue) ? presetValue : 0;
  if (LOG_FIELDS.has(name) && v > 0) {
    const [floor, ceiling] = INTEGER_LIMITS[name] ?? [0, Infinity];
    return { low: Math.max(v / 10, floor), high: Math.min(v * 10, ceiling), scale: 'log' };
  }
  const half = v === 0 ? 0.1 : 2 * Math.abs(v);
  return { low: v - half, high: v + half, scale: 'linear' };
}

// Slider position (0 .. SLIDER_STEPS) of a value in range, and back.  A
// value off the range sits at its end.
export function sliderPosition({ low, high, scale }, value) {
  let t;
  if (scale === 'log') t = value > 0 ? Math.log(value / low) / Math.log(high / low) : 0;
  else t = (value - low) / (high - low);
  if (Number.isNaN(t)) t = 0;
  return Math.round(Math.min(1, Math.max(0, t)) * SLIDER_STEPS);
}

export function sliderValue({ low, high, scale }, position, kind) {
  const t = position / SLIDER_STEPS;
  const raw = scale === 'log' ? low * (high / low) ** t : low + t * (high - low);
  if (kind === 'integer') return Math.max(1, Math.round(raw));
  // Four significant digits: values a person can read and type again,
  // fine enough for the smallest step of a track.
  // Never past the ends: the end of the dt track is the bound itself.
  const rounded = Math.min(high, Number(raw.toPrecision(4)));
  return Math.abs(rounded) < 1e-12 * Math.max(Math.abs(low), Math.abs(high)) ? 0 : rounded;
}

export const SLIDER_HINT = 'Sliders: drag, or ← → keys; hold Shift for finer steps. ↺ sets a field back to the preset\'s value.';

const SPECIES = [
  ['coefU', 'U coef.', 'Coefficient of U in the production'],
  ['coefV', 'V coef.', 'Coefficient of V in the production'],
  ['constant', 'constant', 'Constant term of the production'],
  ['limit', 'limit', 'The production is held within 0 .. limit'],
  ['decay', 'decay', 'Decay rate'],
  ['diffusion', 'diffusion', 'Diffusion coefficient'],
  ['seedMin', 'seed min %', 'Low end of the random seed, percent of scale'],
  ['seedMax', 'seed max %', 'High end of the random seed, percent of scale'],
];

const GROUPS = [
  ['Time', true, [['dt', 'dt', 'Length of one Euler step'],
                  ['dx', 'dx', 'Grid spacing'],
                  ['steps', 'steps/call', 'Iterations per RD call, two Euler steps each']]],
  ['U (activator)', true, SPECIES.map(([k, ...rest]) => [`u.${k}`, ...rest])],
  ['V (inhibitor)', true, SPECIES.map(([k, ...rest]) => [`v.${k}`, ...rest])],
  ['Grid', false, [['width', 'width', 'Cells along x (re-initialises)'],
                   ['height', 'height', 'Cells along y (re-initialises)']]],
  ['Display', false, [['u.scale', 'U scale', 'Full-scale level of U (seeding and display)'],
                      ['v.scale', 'V scale', 'Full-scale level of V (seeding and display)'],
                      ['u.color', 'U colour', 'Display colour of U'],
                      ['v.color', 'V colour', 'Display colour of V']]],
];

const baseName = (key) => key.split('.').pop();

// A field's text as its value: a bounded integer or any double.  Returns
// { value } or { reason }.
export function parseField(key, text, kind) {
  if (kind === 'integer') return boundedInteger(text, BOUNDS[baseName(key)] ?? [-2147483648, 2147483647]);
  return anyNumber(text);
}

export function getField(p, key) {
  const [a, b] = key.split('.');
  return b === undefined ? p[a] : p[a][b];
}

export function setField(p, key, value) {
  const [a, b] = key.split('.');
  if (b === undefined) p[a] = value; else p[a][b] = value;
}

// Builds the form's groups into formElement.  onChange(key, value) gets
// every accepted edit, at once while a slider is dragged (the grid size
// when it is let go, since that re-initialises); onRefuse(key, reason)
// every refused one.  Returns { show(settings, preset), setBound(maxDt) }:
// show writes the values and spans the sliders around the preset's;
// setBound spans the dt slider up to the current stability bound.
export function buildSettingsForm(formElement, onChange, { extraGroups = [], onRefuse = () => {} } = {}) {
  const inputs = new Map();
  let preset = null;
  let maxDt = NaN;
  let current = null;
  const rangeOf = (key) => sliderRange(key, preset ? getField(preset, key) : getField(current, key), maxDt);
  const hint = document.createElement('p');
  hint.className = 'hint';
  hint.textContent = SLIDER_HINT;
  formElement.append(hint);
  for (const [title, open, fields] of GROUPS) {
    const group = document.createElement('details');
    group.open = open;
    const summary = document.createElement('summary');
    summary.textContent = title;
    group.append(summary);
    for (const [key, label, help] of fields) {
      const { kind } = KINDS.get(key);
      const row = document.createElement('div');
      row.className = 'field';
      row.title = help;
      const id = `field-${key.replace('.', '-')}`;
      const name = document.createElement('label');
      name.htmlFor = id;
      name.textContent = label;
      row.append(name);
      const input = document.createElement('input');
      input.name = key;
      input.id = id;
      let slider = null;
      const entry = { input, slider, kind };
      if (kind === 'color') {
        input.type = 'color';
        input.addEventListener('input', () => onChange(key, colorFromHex(input.value)));
      } else {
        slider = document.createElement('input');
        entry.slider = slider;
        slider.type = 'range';
        slider.id = `slider-${key.replace('.', '-')}`;
        slider.min = '0';
        slider.max = String(SLIDER_STEPS);
        slider.step = '1';
        slider.setAttribute('aria-label', label);
        const resizes = key === 'width' || key === 'height';
        const fromSlider = (final) => {
          const value = sliderValue(rangeOf(key), Number(slider.value), kind);
          input.value = String(value);
          input.classList.remove('invalid');
          if (!resizes || final) onChange(key, value);
        };
        slider.addEventListener('input', () => fromSlider(false));
        slider.addEventListener('change', () => fromSlider(true));
        // Keys: an arrow moves KEY_STEP positions, with Shift one.
        slider.addEventListener('keydown', (e) => {
          const direction = { ArrowLeft: -1, ArrowDown: -1, ArrowRight: 1, ArrowUp: 1 }[e.key];
          if (direction === undefined) return;
          e.preventDefault();
          slider.value = String(Number(slider.value) + direction * (e.shiftKey ? 1 : KEY_STEP));
          fromSlider(true);
        });
        // A drag with Shift held moves FINE_DRAG times more slowly.
        let fine = null;
        slider.addEventListener('pointerdown', (e) => {
          if (!e.shiftKey || e.button !== 0) return;
          e.preventDefault();
          slider.setPointerCapture(e.pointerId);
          fine = { x: e.clientX, position: Number(slider.value), perPixel: SLIDER_STEPS / slider.clientWidth };
        });
        slider.addEventListener('mousedown', (e) => { if (e.shiftKey) e.preventDefault(); });
        slider.addEventListener('pointermove', (e) => {
          if (fine === null) return;
          slider.value = String(Math.round(fine.position + ((e.clientX - fine.x) * fine.perPixel) / FINE_DRAG));
          fromSlider(false);
        });
        const endFine = () => {
          if (fine === null) return;
          fine = null;
          fromSlider(true);
        };
        slider.addEventListener('pointerup', endFine);
        slider.addEventListener('pointercancel', endFine);
        row.append(slider);
        // Text, so that the infinities can be typed too.
        input.type = 'text';
        input.inputMode = kind === 'number' ? 'decimal' : 'numeric';
        input.spellcheck = false;
        input.addEventListener('change', () => {
          const result = parseField(key, input.value, kind);
          input.classList.toggle('invalid', result.reason !== undefined);
          input.title = result.reason ?? '';
          if (result.reason !== undefined) {
            onRefuse(key, result.reason);
            return;
          }
          slider.value = String(sliderPosition(rangeOf(key), result.value));
          onChange(key, result.value);
        });
      }
      row.append(input);
      const reset = document.createElement('button');
      reset.type = 'button';
      reset.className = 'reset';
      reset.id = `reset-${key.replace('.', '-')}`;
      reset.textContent = '↺';
      reset.setAttribute('aria-label', `${label}: back to the preset's value`);
      reset.addEventListener('click', () => {
        if (preset === null) return;
        const value = getField(preset, key);
        write(key, entry, value);
        onChange(key, value);
      });
      row.append(reset);
      group.append(row);
      inputs.set(key, entry);
    }
    formElement.append(group);
  }
  for (const element of extraGroups) formElement.append(element);
  formElement.addEventListener('submit', (e) => e.preventDefault());
  function write(key, { input, slider, kind }, value) {
    input.value = kind === 'color' ? hexFromColor(value) : String(value);
    input.classList.remove('invalid');
    input.title = '';
    if (slider) slider.value = String(sliderPosition(rangeOf(key), value));
  }
  function show(p, presetSettings = preset) {
    current = p;
    preset = presetSettings;
    for (const [key, entry] of inputs) {
      write(key, entry, getField(p, key));
      const button = document.getElementById(`reset-${key.replace('.', '-')}`);
      if (button && preset) button.title = `Back to the preset's value, ${entry.kind === 'color' ? hexFromColor(getField(preset, key)) : getField(preset, key)}`;
    }
  }
  function setBound(bound) {
    if (Object.is(bound, maxDt)) return;
    maxDt = bound;
    if (current) inputs.get('dt').slider.value = String(sliderPosition(rangeOf('dt'), current.dt));
  }
  return { show, setBound };
}

// The brush as a collapsible group of the form.
export function buildBrushGroup() {
  const group = document.createElement('details');
  group.open = false;
  const summary = document.createElement('summary');
  summary.textContent = 'Brush (draw on the picture)';
  group.append(summary);
  for (const [id, label, value] of [['brush-size', 'size (cells)', '3'], ['brush-u', 'U % of scale', '100'],
    ['brush-v', 'V % of scale', '50']]) {
    const row = document.createElement('div');
    row.className = 'field';
    const name = document.createElement('label');
    name.htmlFor = id;
    name.textContent = label;
    const input = document.createElement('input');
    input.type = 'text';
    input.id = id;
    input.value = value;
    input.inputMode = 'decimal';
    input.style.gridColumn = '2 / 5';
    row.append(name, input);
    group.append(row);
  }
  return group;
}
