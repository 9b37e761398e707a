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
      // Edges on whole pixels from the cell's exact place, so that bars
      // of equal width tile the chart without seams.
      const x0 = Math.round(left + k * bar), x1 = Math.round(left + (k + 1) * bar);
      context.fillRect(x0, top, Math.max(1, x1 - x0), h);
    }
  }
}

// The dispersion curve: growth per call (y) against wavelength in cells
// (x, logarithmic), the growing band shaded, the line of growth 1 (above
// it a wave grows), the grid's shortest and longest wavelengths, the
// cusps where the two modes' growth meets (their eigenvalues turn
// complex), and the mode that a too long time step grows; a legend
// below.  Growth far above 1 is drawn at the top edge.
const COLOURS = { curve: '#48c', band: '#4a43', bandKey: '#4a48', grid: '#c84', cusp: '#a6c', unstable: '#d33',
  one: '#8888' };
const MAX_SHOWN_GROWTH = 3;

export function drawDispersion(canvas, curve, faults = []) {
  fitCanvas(canvas);
  const context = canvas.getContext('2d');
  const ratio = globalThis.devicePixelRatio || 1;
  const { width, height } = canvas;
  const font = Math.round(10 * ratio);
  const legendRows = 2;
  const pad = { left: 4.4 * font, right: 6 * ratio, top: 6 * ratio, bottom: 2.4 * font + legendRows * 1.3 * font + 4 * ratio };
  context.clearRect(0, 0, width, height);
  context.font = `${font}px system-ui, sans-serif`;
  const ink = getComputedStyle(canvas).color || '#888';
  if (!curve) {
    context.fillStyle = ink;
    context.fillText('no curve for these settings', pad.left, height / 2);
    faults.slice(0, 2).forEach((f, i) => context.fillText(f, pad.left, height / 2 + (i + 1) * 1.3 * font));
    return;
  }
  const { wavelengths, growth, bandMin, bandMax, shortest, longest, cusps = [], unstable = null } = curve;
  const xMin = unstable ? Math.min(wavelengths[0], unstable.wavelength / 1.15) : wavelengths[0];
  const xMax = wavelengths[wavelengths.length - 1];
  const finite = Array.from(growth).filter(Number.isFinite);
  let low = Math.min(1, ...finite), high = Math.min(MAX_SHOWN_GROWTH, Math.max(1, ...finite));
  if (unstable) high = MAX_SHOWN_GROWTH;
  low = Math.max(low, -MAX_SHOWN_GROWTH);
  if (high - low < 1e-9) { low -= 0.01; high += 0.01; }
  const margin = 0.08 * (high - low);
  low -= margin;
  high += margin;
  const lx0 = Math.log(xMin), lx1 = Math.log(xMax);
  const plotW = width - pad.left - pad.right, plotH = height - pad.top - pad.bottom;
  const xOf = (w) => pad.left + ((Math.log(w) - lx0) / (lx1 - lx0)) * plotW;
  const yOf = (g) => pad.top + ((high - Math.min(Math.max(g, low), high)) / (high - low)) * plotH;
  const vertical = (x) => {
    context.beginPath();
    context.moveTo(x, pad.top);
    context.lineTo(x, pad.top + plotH);
    context.stroke();
  };
  if (bandMax > 0) {
    context.fillStyle = COLOURS.band;
    const a = xOf(Math.max(bandMin, xMin));
    const b = xOf(Math.min(bandMax, xMax));
    if (b > a) context.fillRect(a, pad.top, b - a, plotH);
  }
  context.strokeStyle = COLOURS.one;
  context.lineWidth = ratio;
  context.strokeRect(pad.left, pad.top, plotW, plotH);
  context.setLineDash([4 * ratio, 3 * ratio]);
  context.beginPath();
  context.moveTo(pad.left, yOf(1));
  context.lineTo(pad.left + plotW, yOf(1));
  context.stroke();
  context.strokeStyle = COLOURS.grid;
  for (const w of [shortest, longest]) if (w >= xMin && w <= xMax) vertical(xOf(w));
  context.setLineDash([1.5 * ratio, 2.5 * ratio]);
  context.strokeStyle = COLOURS.cusp;
  for (const w of cusps) vertical(xOf(w));
  context.setLineDash([]);
  context.strokeStyle = COLOURS.curve;
  context.lineWidth = 1.5 * ratio;
  context.beginPath();
  let pen = false;
  for (let i = 0; i < wavelengths.length; ++i) {
    const g = growth[i];
    if (!Number.isFinite(g)) { pen = false; continue; }
    const x = xOf(wavelengths[i]), y = yOf(g);
    if (pen) context.lineTo(x, y); else context.moveTo(x, y);
    pen = true;
  }
  context.stroke();
  context.fillStyle = ink;
  if (unstable) {
    const x = xOf(unstable.wavelength), y = yOf(unstable.growth);
    context.fillStyle = COLOURS.unstable;
    context.beginPath();
    context.arc(x, y, 3.5 * ratio, 0, 2 * Math.PI);
    context.fill();
    context.textBaseline = 'top';
    const label = `×${Number(unstable.growth.toPrecision(3))} per call`;
    context.fillText(label, Math.min(x + 5 * ratio, pad.left + plotW - context.measureText(label).width), y + 3 * ratio);
    context.fillStyle = ink;
  }
  // Axes: numbers, then titles.
  context.textBaseline = 'top';
  for (const w of [2, 10, 100, 1000, 10000]) {
    if (w < xMin || w > xMax) continue;
    const label = String(w);
    const x = Math.min(xOf(w) - font / 3, width - context.measureText(label).width - ratio);
    context.fillText(label, x, pad.top + plotH + 3 * ratio);
  }
  context.textAlign = 'center';
  context.fillText('wavelength, cells (log scale)', pad.left + plotW / 2, pad.top + plotH + 1.2 * font + 3 * ratio);
  context.textAlign = 'right';
  context.textBaseline = 'middle';
  const shown = [high - margin, 1, low + margin].filter((g, i, all) => i === 1 || Math.abs(yOf(g) - yOf(1)) > font);
  for (const g of shown) context.fillText(Number(g.toPrecision(3)).toString(), pad.left - 3 * ratio, yOf(g));
  context.save();
  context.translate(font * 0.8, pad.top + plotH / 2);
  context.rotate(-Math.PI / 2);
  context.textAlign = 'center';
  context.fillText('growth per call', 0, 0);
  context.restore();
  // The legend, two rows of keys under the axis title.
  const keys = [
    [(x, y) => { context.fillStyle = COLOURS.bandKey; context.fillRect(x, y - 4 * ratio, 10 * ratio, 8 * ratio); }, 'growing band'],
    [(x, y) => dash(x, y, COLOURS.one, [4, 3]), 'growth 1'],
    [(x, y) => dash(x, y, COLOURS.grid, [4, 3]), 'shortest, longest wave'],
    [(x, y) => dash(x, y, COLOURS.cusp, [1.5, 2.5]), 'cusp: the modes meet'],
  ];
  if (unstable) {
    keys.push([(x, y) => {
      context.fillStyle = COLOURS.unstable;
      context.beginPath();
      context.arc(x + 5 * ratio, y, 3.5 * ratio, 0, 2 * Math.PI);
      context.fill();
    }, 'mode the step grows']);
  }
  function dash(x, y, colour, pattern) {
    context.strokeStyle = colour;
    context.lineWidth = 1.5 * ratio;
    context.setLineDash(pattern.map((n) => n * ratio));
    context.beginPath();
    context.moveTo(x, y);
    context.lineTo(x + 12 * ratio, y);
    context.stroke();
    context.setLineDash([]);
  }
  context.textAlign = 'left';
  context.textBaseline = 'middle';
  let x = 2 * ratio;
  let row = 0;
  const rowY = (r) => height - (legendRows - r - 0.5) * 1.3 * font - 2 * ratio;
  for (const [mark, label] of keys) {
    const needed = 16 * ratio + context.measureText(label).width + 8 * ratio;
    if (x + needed > width && x > 2 * ratio && row + 1 < legendRows) {
      x = 2 * ratio;
      ++row;
    }
    mark(x, rowY(row));
    context.fillStyle = ink;
    context.fillText(label, x + 15 * ratio, rowY(row));
    x += needed;
  }
}
