// The settings form: one input per ModelParams field, grouped as a user
// thinks of them, and the brush and toolbar inputs' parsing.  The form
// reports each accepted change; it keeps no settings of its own.
import { hexFromColor, colorFromHex, MAX_SIDE } from './settings.js';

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
  ['Grid', [['width', 'width', 'Cells along x (re-initialises)', 'side'],
            ['height', 'height', 'Cells along y (re-initialises)', 'side']]],
  ['Time', [['dt', 'dt', 'Length of one Euler step'],
            ['dx', 'dx', 'Grid spacing'],
            ['steps', 'steps per call', 'Iterations per RD call, two Euler steps each', 'integer']]],
  ['U (activator)', SPECIES.map(([k, ...rest]) => [`u.${k}`, ...rest])],
  ['V (inhibitor)', SPECIES.map(([k, ...rest]) => [`v.${k}`, ...rest])],
  ['Display', [['u.scale', 'U scale', 'Full-scale level of U (seeding and display)'],
               ['v.scale', 'V scale', 'Full-scale level of V (seeding and display)'],
               ['u.color', 'U colour', 'Display colour of U', 'color'],
               ['v.color', 'V colour', 'Display colour of V', 'color']]],
];

// A number typed by a user: any double ("NaN" and "Infinity" included),
// or an integer of the record's int32 range; null if it is neither.
export function parseNumber(text, kind) {
  const trimmed = String(text).trim();
  if (trimmed === '') return null;
  const value = Number(trimmed);
  if (Number.isNaN(value) && trimmed !== 'NaN') return null;
  if (kind === 'integer' || kind === 'side') {
    if (!Number.isInteger(value) || value < -2147483648 || value > 2147483647) return null;
    if (kind === 'side' && (value < 1 || value > MAX_SIDE)) return null;
  }
  return value;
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
// every accepted edit.  Returns show(settings), which writes the values.
export function buildSettingsForm(formElement, onChange) {
  const inputs = new Map();
  for (const [title, fields] of GROUPS) {
    const set = document.createElement('fieldset');
    const legend = document.createElement('legend');
    legend.textContent = title;
    set.append(legend);
    for (const [key, label, help, kind = 'number'] of fields) {
      const wrap = document.createElement('label');
      wrap.title = help;
      wrap.append(label);
      const input = document.createElement('input');
      input.name = key;
      input.id = `field-${key.replace('.', '-')}`;
      if (kind === 'color') {
        input.type = 'color';
      } else {
        // Text with a numeric keypad, so that NaN and Infinity can be typed.
        input.type = 'text';
        input.inputMode = kind === 'number' ? 'decimal' : 'numeric';
        input.spellcheck = false;
      }
      const apply = () => {
        if (kind === 'color') {
          onChange(key, colorFromHex(input.value));
          return;
        }
        const value = parseNumber(input.value, kind);
        input.classList.toggle('invalid', value === null);
        if (value !== null) onChange(key, value);
      };
      input.addEventListener(kind === 'color' ? 'input' : 'change', apply);
      wrap.append(input);
      set.append(wrap);
      inputs.set(key, { input, kind });
    }
    formElement.append(set);
  }
  formElement.addEventListener('submit', (e) => e.preventDefault());
  return function show(p) {
    for (const [key, { input, kind }] of inputs) {
      const value = getField(p, key);
      input.value = kind === 'color' ? hexFromColor(value) : String(value);
      input.classList.remove('invalid');
    }
  };
}
