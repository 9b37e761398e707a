// Drawing the library's outputs: the three colour planes on a canvas of
// one pixel per cell (the page scales it without smoothing), and the line
// model's bars as a chart of U above V.
import { BAR_MAX, LINE_CELLS } from './library.js';
import { hexFromColor } from './settings.js';

// Copies the planes into the canvas, resizing it to the grid.
export function drawPlane(canvas, planes) {
  if (canvas.width !== planes.width || canvas.height !== planes.height) {
    canvas.width = planes.width;
    canvas.height = planes.height;
  }
  const context = canvas.getContext('2d');
  const image = context.createImageData(planes.width, planes.height);
  const rgba = image.data;
  const { r, g, b } = planes;
  for (let i = 0, j = 0; i < r.length; ++i, j += 4) {
    rgba[j] = r[i];
    rgba[j + 1] = g[i];
    rgba[j + 2] = b[i];
    rgba[j + 3] = 255;
  }
  context.putImageData(image, 0, 0);
}

// The bars: U grows up from the middle line, V down from it.  Lengths
// below zero are drawn as zero; INT32_MIN (NaN or out of range) as a
// full-height mark in grey.
export function drawBars(canvas, lengths, settings) {
  const context = canvas.getContext('2d');
  const { width, height } = canvas;
  const middle = Math.floor(height / 2);
  const unit = (middle - 5) / BAR_MAX;
  const bar = width / LINE_CELLS;
  context.fillStyle = '#111';
  context.fillRect(0, 0, width, height);
  context.fillStyle = '#444';
  context.fillRect(0, middle, width, 1);
  const series = [[lengths.u, hexFromColor(settings.u.color), -1], [lengths.v, hexFromColor(settings.v.color), 1]];
  for (const [values, colour, direction] of series) {
    for (let k = 0; k < LINE_CELLS; ++k) {
      const n = values[k];
      const invalid = n === -2147483648;
      const size = invalid ? BAR_MAX : Math.max(0, Math.min(BAR_MAX, n));
      if (size === 0) continue;
      const h = Math.max(1, Math.round(size * unit));
      context.fillStyle = invalid ? '#888' : colour;
      const top = direction < 0 ? middle - h : middle + 1;
      context.fillRect(Math.floor(k * bar), top, Math.max(1, Math.ceil(bar) - 1), h);
    }
  }
}
