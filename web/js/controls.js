// The settings form: each ModelParams field as a slider over a sensible
// range beside its exact number field, grouped as a user thinks of them
// in collapsible groups, and the brush.  The form reports each accepted
// change; it keeps no settings of its own.
import { BOUNDS, anyNumber, boundedInteger, colorFromHex, hexFromColor } from './settings.js';

// Slider ranges: [low, high, scale].  'log' for values that span decades
// (the slider then reaches only positive values; the number field takes
// any); integer fields step by whole numbers.
const RANGES = {
  width: [8, 1024, 'log'], height: [8, 1024, 'log'],
  dt: [0.001, 10, 'log'], dx: [0.05, 10, 'log'], steps: [1, 1000, 'log'],
  coefU: [-1, 1, 'linear'], coefV: [-1, 1, 'linear'], constant: [-1, 1, 'linear'],
  limit: [0.001, 100, 'log'], decay: [0.0001, 10, 'log'], diffusion: [0.0001, 10, 'log'],
  scale: [0.01, 100, 'log'], seedMin: [0, 100, 'linear'], seedMax: [0, 100, 'linear'],
};
const SLIDER_STEPS = 1000;

const SPECIES = [
  ['coefU', 'U coefficient', 'Coefficient of U in the production'],
  ['coefV', 'V coefficient', 'Coefficient of V in the production'],
  ['constant', 'constant', 'Constant term of the production'],
  ['limit', 'limit', 'The production is held within 0 .. limit'],
  ['decay', 'decay', 'Decay rate'],
  ['diffusion', 'diffusion', 'Diffusion coefficient'],
  ['seedMin', 'seed min %', 'Low end of the random seed, percent of scale', 'integer'],
  ['seedMax', 'seed max %', 'High end of the random seed, percent of scale', 'integer'],
];

const GROUPS = [
  ['Time', true, [['dt', 'dt', 'Length of one Euler step'],
                  ['dx', 'dx', 'Grid spacing'],
                  ['steps', 'steps/call', 'Iterations per RD call, two Euler steps each', 'integer']]],
  ['U (activator)', true, SPECIES.map(([k, ...rest]) => [`u.${k}`, ...rest])],
  ['V (inhibitor)', true, SPECIES.map(([k, ...rest]) => [`v.${k}`, ...rest])],
  ['Grid', false, [['width', 'width', 'Cells along x (re-initialises)', 'integer'],
                   ['height', 'height', 'Cells along y (re-initialises)', 'integer']]],
  ['Display', false, [['u.scale', 'U scale', 'Full-scale level of U (seeding and display)'],
                      ['v.scale', 'V scale', 'Full-scale level of V (seeding and display)'],
                      ['u.color', 'U colour', 'Display colour of U', 'color'],
                      ['v.color', 'V colour', 'Display colour of V', 'color']]],
];

const baseName = (key) => key.split('.').pop();

// A field's text as its value: a bounded integer or any double.  Returns
// { value } or { reason }.
export function parseField(key, text, kind) {
  if (kind === 'integer') return boundedInteger(text, BOUNDS[baseName(key)] ?? [-2147483648, 2147483647]);
  return anyNumber(text);
}

// Slider position (0 .. SLIDER_STEPS) of a value, and back.  A value off
// the range sits at its end.
export function sliderPosition(key, value) {
  const [low, high, scale] = RANGES[baseName(key)];
  let t;
  if (scale === 'log') t = value > 0 ? Math.log(value / low) / Math.log(high / low) : 0;
  else t = (value - low) / (high - low);
  if (Number.isNaN(t)) t = 0;
  return Math.round(Math.min(1, Math.max(0, t)) * SLIDER_STEPS);
}

export function sliderValue(key, position, kind) {
  const [low, high, scale] = RANGES[baseName(key)];
  const t = position / SLIDER_STEPS;
  const raw = scale === 'log' ? low * (high / low) ** t : low + t * (high - low);
  if (kind === 'integer') return Math.round(raw);
  // Three significant digits: values a person can read and type again.
  const rounded = Number(raw.toPrecision(3));
  return Math.abs(rounded) < 1e-12 ? 0 : rounded;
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
// when it is let go, since that re-initialises).  Returns show(settings),
// which writes the values.
export function buildSettingsForm(formElement, onChange, extraGroups = []) {
  const inputs = new Map();
  for (const [title, open, fields] of GROUPS) {
    const group = document.createElement('details');
    group.open = open;
    const summary = document.createElement('summary');
    summary.textContent = title;
    group.append(summary);
    for (const [key, label, help, kind = 'number'] of fields) {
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
      if (kind === 'color') {
        input.type = 'color';
        input.addEventListener('input', () => onChange(key, colorFromHex(input.value)));
      } else {
        slider = document.createElement('input');
        slider.type = 'range';
        slider.id = `slider-${key.replace('.', '-')}`;
        slider.min = '0';
        slider.max = String(SLIDER_STEPS);
        slider.step = '1';
        slider.setAttribute('aria-label', label);
        const resizes = key === 'width' || key === 'height';
        const fromSlider = () => {
          const value = sliderValue(key, Number(slider.value), kind);
          input.value = String(value);
          input.classList.remove('invalid');
          onChange(key, value);
        };
        slider.addEventListener(resizes ? 'change' : 'input', fromSlider);
        row.append(slider);
        // Text, so that NaN and the infinities can be typed too.
        input.type = 'text';
        input.inputMode = kind === 'number' ? 'decimal' : 'numeric';
        input.spellcheck = false;
        input.addEventListener('change', () => {
          const result = parseField(key, input.value, kind);
          input.classList.toggle('invalid', result.reason !== undefined);
          input.title = result.reason ?? '';
          if (result.reason !== undefined) return;
          slider.value = String(sliderPosition(key, result.value));
          onChange(key, result.value);
        });
      }
      row.append(input);
      group.append(row);
      inputs.set(key, { input, slider, kind });
    }
    formElement.append(group);
  }
  for (const element of extraGroups) formElement.append(element);
  formElement.addEventListener('submit', (e) => e.preventDefault());
  return function show(p) {
    for (const [key, { input, slider, kind }] of inputs) {
      const value = getField(p, key);
      input.value = kind === 'color' ? hexFromColor(value) : String(value);
      input.classList.remove('invalid');
      if (slider) slider.value = String(sliderPosition(key, value));
    }
  };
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
    input.style.gridColumn = '2 / 4';
    row.append(name, input);
    group.append(row);
  }
  return group;
}
