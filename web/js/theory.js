// The theory panel: what the library's linear analysis predicts for the
// current settings (pattern kind, wavelength, the exact time-step bound)
// and the dispersion curve, from a module on the page's own thread (the
// analysis needs no model, so it answers while the worker is busy).
import { LINE_CELLS } from './library.js';
import { drawDispersion } from './drawing.js';

const KINDS = {
  stable: 'stable: every mode decays',
  turing: 'Turing: a band of wavelengths grows',
  oscillatory: 'oscillatory: the uniform mode grows and oscillates',
  uniform: 'uniform: the uniform mode grows',
  euler_unstable: 'unstable time step: dt is above the bound',
};
const CURVE_POINTS = 160;

// The analysis of p for what the page shows: reports for the grid and
// the line, and the curve over wavelengths from the grid's shortest (2
// cells) to beyond its longest (twice the longer side).
export function analyse(lib, p, { line = false } = {}) {
  if (!lib.hasAnalysis()) return null;
  const planar = line ? null : lib.linearAnalysis(p);
  const lineReport = lib.linearAnalysis(p, { line: true });
  const report = line ? lineReport : planar;
  if (report === null) return { planar, line: lineReport, report: null, curve: null };
  const longest = 2 * (line ? LINE_CELLS : Math.max(p.width, p.height));
  const shortest = 2;
  const top = 4 * longest;
  const wavelengths = Array.from({ length: CURVE_POINTS },
    (_, i) => shortest * (top / shortest) ** (i / (CURVE_POINTS - 1)));
  const growth = lib.dispersion(p, wavelengths);
  const curve = growth && { wavelengths, growth, bandMin: report.bandMin, bandMax: report.bandMax, shortest, longest };
  return { planar, line: lineReport, report, curve };
}

const cells = (x) => `${Number(x.toPrecision(4))} cells`;

export function showTheory(result, p, elements) {
  const { kind, wavelength, dt, meter, chart } = elements;
  if (result === null) {
    kind.textContent = 'this module has no linear analysis';
    wavelength.textContent = dt.textContent = '–';
    drawDispersion(chart, null);
    return;
  }
  const { report, curve } = result;
  if (report === null) {
    kind.textContent = 'no analysis for these settings';
    wavelength.textContent = dt.textContent = '–';
    meter.style.width = '0';
    drawDispersion(chart, null);
    return;
  }
  kind.textContent = KINDS[report.pattern] + (report.state === 'clamped' ? ' (about a clamped state)' : '') +
    (report.state === 'none' ? ' (no uniform state)' : '');
  kind.dataset.pattern = report.pattern;
  wavelength.textContent = report.wavelength > 0
    ? `${cells(report.wavelength)}${report.bandMax > 0 ? `, band ${cells(report.bandMin)} – ${cells(report.bandMax)}` : ''}`
    : (report.bandMax > 0 ? `uniform; band ${cells(report.bandMin)} – ${cells(report.bandMax)}` : 'uniform mode');
  const share = p.dt / report.maxDt;
  dt.textContent = `dt ${p.dt} of bound ${Number(report.maxDt.toPrecision(6))} (${Number.isFinite(share) ? (100 * share).toFixed(0) : '–'} %)`;
  meter.style.width = `${Math.min(100, Math.max(0, 100 * share)) || 0}%`;
  meter.classList.toggle('over', p.dt > report.maxDt);
  drawDispersion(chart, curve);
}
