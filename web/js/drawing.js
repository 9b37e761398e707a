// Drawing the library's outputs: the colour planes at one pixel per cell
// on an off-screen canvas, scaled without smoothing onto the picture at
// the size shown; the line model's bars as a chart of U above V with an
// axis; and the dispersion curve of the theory panel.
import { BAR_MAX, LINE_CELLS } from './library.js';
import { hexFromColor } from './settings.js';

// Sets a canvas's backing store to its displayed size in device pixels;
// true when it changed.
export function fitCanvas(canvas) {
  const ratio = globalThis.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
  const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width === width && canvas.height === height) return false;
  canvas.width = width;
  canvas.height = height;
  return true;
}

// The image from the worker ({ width, height, rgba }) into cells, a
// canvas of one pixel per cell.
export function drawCells(cells, image) {
  if (cells.width !== image.width || cells.height !== image.height) {
    cells.width = image.width;
    cells.height = image.height;
  }
  cells.getContext('2d').putImageData(new ImageData(image.rgba, image.width, image.height), 0, 0);
}

// cells scaled onto the picture, each cell a block of whole or nearly
// whole pixels.
export function drawPicture(canvas, cells) {
  fitCanvas(canvas);
  const context = canvas.getContext('2d');
  context.imageSmoothingEnabled = false;
  context.drawImage(cells, 0, 0, canvas.width, canvas.height);
}

// The bars: U grows up from the middle line, V down from it.  Lengths
// below zero are drawn as zero; INT32_MIN (NaN or out of range) as a
// full-height mark in grey.  The labels name the species in their
// colours; the axis counts cells.
export function drawBars(canvas, lengths, settings) {
  fitCanvas(canvas);
  const context = canvas.getContext('2d');
  const ratio = globalThis.devicePixelRatio || 1;
  const { width, height } = canvas;
  const font = Math.round(11 * ratio);
  const axis = font + 6 * ratio;            // room for the cell numbers
  const left = 2.2 * font;                  // room for the labels
  const plotWidth = width - left - 4 * ratio;
  const middle = Math.floor((height - axis) / 2);
  const unit = (middle - 4 * ratio) / BAR_MAX;
  const bar = plotWidth / LINE_CELLS;
  context.fillStyle = '#111';
  context.fillRect(0, 0, width, height);
  context.fillStyle = '#555';
  context.fillRect(left, middle, plotWidth, 1);
  context.font = `${font}px system-ui, sans-serif`;
  context.textBaseline = 'middle';
  const uColour = hexFromColor(settings.u.color), vColour = hexFromColor(settings.v.color);
  context.fillStyle = uColour;
  context.fillText('U', 3 * ratio, middle / 2);
  context.fillStyle = vColour;
  context.fillText('V', 3 * ratio, middle + middle / 2);
  // Axis: a tick every 25 cells, numbered.
  context.fillStyle = '#999';
  context.textAlign = 'center';
  context.textBaseline = 'top';
  const axisTop = 2 * middle + 2 * ratio;
  for (let k = 0; k <= LINE_CELLS; k += 25) {
    const x = left + k * bar;
    context.fillRect(Math.min(x, width - ratio), axisTop, ratio, 3 * ratio);
    context.fillText(String(k), Math.min(Math.max(x, font), width - font), axisTop + 3 * ratio);
  }
  context.textAlign = 'start';
  const series = [[lengths.u, uColour, -1], [lengths.v, vColour, 1]];
  for (const [values, colour, direction] of series) {
    for (let k = 0; k < LINE_CELLS; ++k) {
      const n = values[k];
      const invalid = n === -2147483648;
      const size = invalid ? BAR_MAX : Math.max(0, Math.min(BAR_MAX, n));
      if (size === 0) continue;
      const h = Math.max(1, Math.round(size * unit));
      context.fillStyle = invalid ? '#888' : colour;
      const top = direction < 0 ? middle - h : middle + 1;
      context.fillRect(Math.floor(left + k * bar), top, Math.max(1, Math.ceil(bar) - 1), h);
    }
  }
}

// The dispersion curve: growth per call (y) against wavelength in cells
// (x, logarithmic), the growing band shaded, the line of no growth, and
// the grid's shortest and longest wavelengths marked.
export function drawDispersion(canvas, curve) {
  fitCanvas(canvas);
  const context = canvas.getContext('2d');
  const ratio = globalThis.devicePixelRatio || 1;
  const { width, height } = canvas;
  const font = Math.round(10 * ratio);
  const pad = { left: 3.2 * font, right: 6 * ratio, top: 6 * ratio, bottom: font + 8 * ratio };
  context.clearRect(0, 0, width, height);
  context.font = `${font}px system-ui, sans-serif`;
  const ink = getComputedStyle(canvas).color || '#888';
  if (!curve) {
    context.fillStyle = ink;
    context.fillText('no analysis for these settings', pad.left, height / 2);
    return;
  }
  const { wavelengths, growth, bandMin, bandMax, shortest, longest } = curve;
  const finite = Array.from(growth).filter(Number.isFinite);
  let low = Math.min(1, ...finite), high = Math.max(1, ...finite);
  if (high - low < 1e-9) { low -= 0.01; high += 0.01; }
  const margin = 0.08 * (high - low);
  low -= margin;
  high += margin;
  const lx0 = Math.log(wavelengths[0]), lx1 = Math.log(wavelengths[wavelengths.length - 1]);
  const plotW = width - pad.left - pad.right, plotH = height - pad.top - pad.bottom;
  const xOf = (w) => pad.left + ((Math.log(w) - lx0) / (lx1 - lx0)) * plotW;
  const yOf = (g) => pad.top + ((high - g) / (high - low)) * plotH;
  if (bandMax > 0) {
    context.fillStyle = '#4a43';
    const a = xOf(Math.max(bandMin, wavelengths[0]));
    const b = xOf(Math.min(bandMax, wavelengths[wavelengths.length - 1]));
    if (b > a) context.fillRect(a, pad.top, b - a, plotH);
  }
  context.strokeStyle = '#8888';
  context.lineWidth = ratio;
  context.strokeRect(pad.left, pad.top, plotW, plotH);
  context.setLineDash([4 * ratio, 3 * ratio]);
  context.beginPath();
  context.moveTo(pad.left, yOf(1));
  context.lineTo(pad.left + plotW, yOf(1));
  context.stroke();
  context.strokeStyle = '#c84';
  for (const w of [shortest, longest]) {
    if (!(w >= wavelengths[0] && w <= wavelengths[wavelengths.length - 1])) continue;
    context.beginPath();
    context.moveTo(xOf(w), pad.top);
    context.lineTo(xOf(w), pad.top + plotH);
    context.stroke();
  }
  context.setLineDash([]);
  context.strokeStyle = '#48c';
  context.lineWidth = 1.5 * ratio;
  context.beginPath();
  let pen = false;
  for (let i = 0; i < wavelengths.length; ++i) {
    const g = growth[i];
    if (!Number.isFinite(g)) { pen = false; continue; }
    const x = xOf(wavelengths[i]), y = Math.min(Math.max(yOf(g), pad.top), pad.top + plotH);
    if (pen) context.lineTo(x, y); else context.moveTo(x, y);
    pen = true;
  }
  context.stroke();
  context.fillStyle = ink;
  context.textBaseline = 'top';
  for (const w of [2, 10, 100, 1000, 10000]) {
    if (w < wavelengths[0] || w > wavelengths[wavelengths.length - 1]) continue;
    const label = String(w);
    const x = Math.min(xOf(w) - font / 3, width - context.measureText(label).width - ratio);
    context.fillText(label, x, pad.top + plotH + 3 * ratio);
  }
  context.textAlign = 'right';
  context.fillText('cells', pad.left + plotW, pad.top + 2 * ratio);
  context.textAlign = 'left';
  context.textBaseline = 'middle';
  for (const g of [high - margin, 1, low + margin]) {
    context.fillText(g.toPrecision(3), 2 * ratio, yOf(g));
  }
}
