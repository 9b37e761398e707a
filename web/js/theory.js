// The theory panel: what the library's linear analysis predicts for the
// current settings (pattern kind, wavelength, the exact time-step bound)
// and the dispersion curve, from a module on the page's own thread (the
// analysis needs no model, so it answers while the worker is busy), in
// words that need no background in the theory.
import { LINE_CELLS, SPECIES } from './library.js';
import { drawDispersion } from './drawing.js';

const KINDS = {
  stable: 'stable: every mode decays, no pattern',
  turing: 'a pattern: one band of wavelengths grows, into spots or stripes',
  oscillatory: 'no pattern: the whole field swings back and forth, alike everywhere',
  uniform: 'no pattern: the whole field runs away, alike everywhere',
  euler_unstable: 'time step too long: over the stable bound, the step itself grows a checkerboard',
};
const CURVE_POINTS = 160;

// The record fields the analysis needs finite, and what else it needs.
const RATE_FIELDS = ['coefU', 'coefV', 'constant', 'limit', 'decay', 'diffusion'];

// Why the analysis cannot use p, naming the fields at fault.
export function unusableFields(p, { line = false } = {}) {
  const faults = [];
  for (const name of ['dt', 'dx']) if (!Number.isFinite(p[name])) faults.push(`${name} is ${p[name]}`);
  for (const s of SPECIES) {
    for (const name of RATE_FIELDS) if (!Number.isFinite(p[s][name])) faults.push(`${s}.${name} is ${p[s][name]}`);
  }
  if (Number.isFinite(p.dx) && p.dx * p.dx === 0) faults.push(`dx ${p.dx} leaves no grid spacing`);
  if (!(p.steps >= 1)) faults.push(`steps is ${p.steps}, below 1`);
  if (!line && !(p.width >= 1 && p.height >= 1)) faults.push(`the grid ${p.width} × ${p.height} is empty`);
  return faults;
}

// Where the eigenvalues of M = J - sigma diag(Du, Dv) / dx^2 turn
// complex or back, sigma = 4 sin^2(pi / wavelength) of each curve point:
// the kinks of the curve, where the two modes' growth meets.
export function cusps(report, p, wavelengths) {
  const [a, b, c, d] = report.jacobian;
  const du = p.u.diffusion / (p.dx * p.dx), dv = p.v.diffusion / (p.dx * p.dx);
  const complex = (w) => {
    const sigma = 4 * Math.sin(Math.PI / w) ** 2;
    const gap = a - sigma * du - (d - sigma * dv);
    return gap * gap + 4 * b * c < 0;
  };
  const found = [];
  for (let i = 1; i < wavelengths.length; ++i) {
    if (complex(wavelengths[i]) !== complex(wavelengths[i - 1])) found.push(Math.sqrt(wavelengths[i] * wavelengths[i - 1]));
  }
  return found;
}

// The analysis of p for what the page shows: reports for the grid and
// the line, and the curve over wavelengths from the grid's shortest (2
// cells) to beyond its longest (twice the longer side).
export function analyse(lib, p, { line = false } = {}) {
  if (!lib.hasAnalysis()) return null;
  const planar = line ? null : lib.linearAnalysis(p);
  const lineReport = lib.linearAnalysis(p, { line: true });
  const report = line ? lineReport : planar;
  if (report === null) return { planar, line: lineReport, report: null, curve: null, faults: unusableFields(p, { line }) };
  const longest = 2 * (line ? LINE_CELLS : Math.max(p.width, p.height));
  const shortest = 2;
  const top = 4 * longest;
  const wavelengths = Array.from({ length: CURVE_POINTS },
    (_, i) => shortest * (top / shortest) ** (i / (CURVE_POINTS - 1)));
  const growth = lib.dispersion(p, wavelengths);
  // A time step beyond the bound grows the grid's fastest mode, which may
  // be shorter than any plane wave along x: it is drawn as a point.
  const unstable = report.pattern === 'euler_unstable' && report.wavelength > 0
    ? { wavelength: report.wavelength, growth: report.growthPerCall } : null;
  const curve = growth && { wavelengths, growth, bandMin: report.bandMin, bandMax: report.bandMax, shortest, longest,
    cusps: cusps(report, p, wavelengths), unstable };
  const hasStates = lib.hasStates?.() ?? false;
  const states = hasStates ? lib.uniformStates(p, { line }) : null;
  // The line's states too, for the wording of the line's stability warning.
  const lineStates = !hasStates ? null : line ? states : lib.uniformStates(p, { line: true });
  return { planar, line: lineReport, report, curve, states, lineStates };
}

const number = (x) => String(Number(x.toPrecision(4)));
const HELD_WORDS = { zero: 'at 0', limit: 'at its limit' };

// One uniform state in words: where it is, and what grows from it.
export function stateWords(s) {
  const held = s.heldU !== 'free' && s.heldU === s.heldV ? [`both productions ${HELD_WORDS[s.heldU].replace('its', 'their')}`]
    : [['U', s.heldU], ['V', s.heldV]].filter(([, h]) => h !== 'free').map(([name, h]) => `${name}'s production ${HELD_WORDS[h]}`);
  const where = `U ${number(s.u)}, V ${number(s.v)}${held.length ? ` (${held.join(', ')})` : ''}`;
  const fate = {
    stable: 'stable, nothing grows from it',
    euler_unstable: 'stable, with a dt below its bound',
    turing: `unstable, a pattern of ${number(s.patternWavelength)} cells grows from it`,
    oscillatory: 'unstable, the whole field swings away from it',
    uniform: 'unstable, the whole field runs away from it',
    turing_hopf: 'unstable, it swings in time and a pattern grows too',
  }[s.pattern] ?? (s.stable ? 'stable' : 'unstable');
  return `${where}: ${fate}`;
}

// Every uniform state, and whether the reaction is bistable; about is
// the state the prediction above is made for.
export function statesWords(states, about = null) {
  if (states === null) return '';
  if (states.length === 0) return 'No uniform state: the reaction has no level where it can rest.';
  const stable = states.filter((s) => s.stable).length;
  const count = states.length === 1 ? 'One uniform state' : `${states.length} uniform states`;
  const which = stable >= 2 ? `, ${stable} stable: bistable, where a run settles depends on where it starts`
    : states.length === 1 ? '' : stable === 1 ? ', one stable' : ', none stable';
  const prediction = about && states.length > 1 ? `; the prediction is about U ${number(about.u)}, V ${number(about.v)}` : '';
  return [`${count}${which}${prediction}.`, ...states.map((s) => `• ${stateWords(s)}`)].join('\n');
}

const cells = (x) => `${Number(x.toPrecision(4))} cells`;

// How fast a step beyond the bound grows a mode the equations damp, from
// the euler_rate of the state the report is about: e in about
// 1 / (rate x 2 steps x dt) calls, so that a dt a hair over the bound
// reads as the slow drift it is and a stiff one as an explosion.
export function eulerGrowth(states, report, p) {
  const s = report && states?.find((x) => x.u === report.u && x.v === report.v);
  if (!s || !(s.eulerRate > 0)) return '';
  const calls = 1 / (s.eulerRate * 2 * p.steps * p.dt);
  if (calls < 1) return '; the step grows a mode the equations damp by e within a single call (an explosion)';
  return `; the step grows a mode the equations damp by e in about ${Number(calls.toPrecision(3))} calls` +
    (calls >= 100 ? ' (a slow drift)' : '');
}

export function showTheory(result, p, elements) {
  const { kind, wavelength, dt, meter, chart, states } = elements;
  if (states) states.textContent = result?.report ? statesWords(result.states ?? null, result.report) : '';
  kind.dataset.pattern = result?.report?.pattern ?? 'none';
  if (result === null) {
    kind.textContent = 'this module has no linear analysis';
    wavelength.textContent = dt.textContent = '–';
    drawDispersion(chart, null);
    return;
  }
  const { report, curve } = result;
  if (report === null) {
    kind.textContent = `no prediction: ${result.faults.length ? result.faults.join(', ') : 'the settings cannot be analysed'}`;
    wavelength.textContent = dt.textContent = '–';
    meter.style.width = '0';
    drawDispersion(chart, null, result.faults);
    return;
  }
  const words = report.pattern === 'turing' && elements.line ? KINDS.turing.replace('spots or stripes', 'a row of peaks')
    : KINDS[report.pattern];
  kind.textContent = words + (report.state === 'clamped' ? ' (about a state where a production is held at 0 or its limit)' : '') +
    (report.state === 'none' ? ' (no uniform state exists)' : '');
  const band = report.bandMax > 0 ? `band ${Number(report.bandMin.toPrecision(4))} – ${cells(report.bandMax)}` : '';
  if (report.pattern === 'turing') {
    wavelength.textContent = `${cells(report.wavelength)} grows fastest${band ? `; ${band}` : ''}`;
  } else if (report.pattern === 'euler_unstable') {
    wavelength.textContent = `${report.wavelength > 0 ? `${cells(report.wavelength)}, ` : ''}` +
      `not a pattern of the equations${band ? `; their ${band}` : ''}`;
  } else if (report.pattern === 'stable') {
    wavelength.textContent = band ? `none fits this grid; ${band}` : 'none: no wave grows';
  } else {
    wavelength.textContent = 'none: the growth is alike everywhere';
  }
  const share = p.dt / report.maxDt;
  const bound = Number(report.maxDt.toPrecision(6));
  dt.textContent = (Number.isFinite(share)
    ? `dt ${p.dt}: ${(100 * share).toFixed(0)} % of the stable bound ${bound}`
    : `dt ${p.dt}; every dt is stable here (bound ${bound})`) +
    eulerGrowth(result.states ?? null, report, p);
  meter.style.width = `${Math.min(100, Math.max(0, 100 * share)) || 0}%`;
  meter.classList.toggle('over', p.dt > report.maxDt);
  drawDispersion(chart, curve);
}
