// Colour maps for one species alone: the value as a share of the
// species' scale (0 .. 1, clamped) to a colour.  The perceptual maps are
// polynomial fits of viridis and magma, within a few levels of the
// published tables; "species" runs from black to the species' own colour
// and "grey" from black to white.  No page access here.

// Coefficients c0 .. c6 of r, g and b in t.
const FITS = {
  viridis: [
    [0.2777273272234177, 0.005407344544966578, 0.3340998053353061],
    [0.1050930431085774, 1.404613529898575, 1.384590162594685],
    [-0.3308618287255563, 0.214847559468213, 0.09509516302823659],
    [-4.634230498983486, -5.799100973351585, -19.33244095627987],
    [6.228269936347081, 14.17993336680509, 56.69055260068105],
    [4.776384997670288, -13.74514537774601, -65.35303263337234],
    [-5.435455855934631, 4.645852612178535, 26.3124352495832],
  ],
  magma: [
    [-0.002136485053939582, -0.000749655052795221, -0.005386127855323933],
    [0.2516605407371642, 0.6775232436837668, 2.494026599312351],
    [8.353717279216625, -3.577719514958484, 0.3144679030132573],
    [-27.66873308576866, 14.26473078096533, -13.64921318813922],
    [52.17613981234068, -27.94360607168351, 12.94416944238394],
    [-50.76852536473588, 29.04658282127291, 4.23415299384598],
    [18.65570506591883, -11.48977351997711, -5.601961508734096],
  ],
};

export const MAPS = ['species', 'grey', 'viridis', 'magma'];
export const LEVELS = 256;
// A value that is not a number is shown in this grey on every map.
export const NOT_A_NUMBER = [128, 128, 128];

const byte = (x) => Math.max(0, Math.min(255, Math.round(255 * x)));

// LEVELS colours as [r0, g0, b0, r1, ...]; colour is the species' display
// colour (0x00BBGGRR) for the "species" map.
export function colourTable(map, colour = 0xffffff) {
  const table = new Uint8Array(3 * LEVELS);
  for (let i = 0; i < LEVELS; ++i) {
    const t = i / (LEVELS - 1);
    let rgb;
    if (map === 'grey') rgb = [t, t, t];
    else if (map === 'species') rgb = [0, 8, 16].map((shift) => (t * ((colour >>> shift) & 0xff)) / 255);
    else if (FITS[map]) rgb = [0, 1, 2].map((k) => FITS[map].reduceRight((sum, c) => sum * t + c[k], 0));
    else throw new Error(`no colour map ${map}`);
    table.set(rgb.map(byte), 3 * i);
  }
  return table;
}

// values (a species' field) as RGBA through table, value / scale giving
// the level.
export function mapField(values, scale, table, rgba = new Uint8ClampedArray(4 * values.length)) {
  const top = LEVELS - 1;
  for (let i = 0, j = 0; i < values.length; ++i, j += 4) {
    const t = values[i] / scale;
    let k;
    if (t === t) {
      k = t <= 0 ? 0 : t >= 1 ? top : Math.round(t * top);
      rgba[j] = table[3 * k];
      rgba[j + 1] = table[3 * k + 1];
      rgba[j + 2] = table[3 * k + 2];
    } else {
      [rgba[j], rgba[j + 1], rgba[j + 2]] = NOT_A_NUMBER;
    }
    rgba[j + 3] = 255;
  }
  return rgba;
}
