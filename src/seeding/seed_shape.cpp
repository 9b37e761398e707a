// The seeding shapes: a square in the middle of the grid (of the line), or
// a band along its left edge (its first cells) whose right edge may swing,
// painted over whatever the fields hold, as after SetInit's noise.
//
// The band's edge comes from the library's own sine, so that every build
// and every host puts it on the same cells: a platform's sin differs in
// the last bit now and then, which moves an edge that falls near a cell
// boundary across it.
#include <cstdint>

#include "analysis/sine.h"
#include "core/fp_environment.h"
#include "core/model_state.h"
#include "line/line.h"
#include "patterna.h"
#include "planar/planar.h"

namespace patterna {
namespace {

// [lo, hi) clipped to [0, n).
struct Span {
    int32_t lo, hi;
};

Span Clip(int64_t lo, int64_t hi, int32_t n) noexcept {
    if (lo < 0) lo = 0;
    if (hi > n) hi = n;
    if (hi < lo) hi = lo;
    return {static_cast<int32_t>(lo), static_cast<int32_t>(hi)};
}

// The cells from lo on of a run of n that a centred run of size covers.
Span Centred(int32_t n, int32_t size) noexcept {
    const int64_t lo = (static_cast<int64_t>(n) - size) / 2;  // toward zero, as int32_t divides
    return Clip(lo, lo + size, n);
}

void PaintSquare(int32_t size, double u, double v) noexcept {
    ModelState& m = g_model;
    const Span xs = Centred(m.nx - 2, size), ys = Centred(m.ny - 2, size);
    for (int32_t x = xs.lo; x < xs.hi; ++x) {
        for (int32_t y = ys.lo; y < ys.hi; ++y) {
            m.u[x + 1][y + 1] = u;
            m.v[x + 1][y + 1] = v;
        }
    }
}

void PaintBand(int32_t size, int32_t wave, double u, double v) noexcept {
    ModelState& m = g_model;
    const int32_t width = m.nx - 2, height = m.ny - 2;
    for (int32_t y = 0; y < height; ++y) {
        const double t = static_cast<double>(y) / static_cast<double>(height);
        const double edge = static_cast<double>(size) + static_cast<double>(wave) * 0.5 * (1.0 + SinOfTurn(t));
        for (int32_t x = 0; x < width && static_cast<double>(x) < edge; ++x) {
            m.u[x + 1][y + 1] = u;
            m.v[x + 1][y + 1] = v;
        }
    }
}

}  // namespace
}  // namespace patterna

using patterna::g_model;

extern "C" PATTERNA_API int32_t PATTERNA_CALL PatternaSeedShape(ModelParams params, int32_t shape, int32_t size,
                                                                int32_t wave, double u, double v) {
    patterna::DefaultFpEnvironment env(&params);
    if (!g_model.live || size < 1 || wave < 0) return -1;
    const double uValue = (u * params.u.scale) / 100.0, vValue = (v * params.v.scale) / 100.0;
    if (shape == PATTERNA_SHAPE_SQUARE && wave == 0) {
        patterna::PaintSquare(size, uValue, vValue);
    } else if (shape == PATTERNA_SHAPE_BAND) {
        patterna::PaintBand(size, wave, uValue, vValue);
    } else {
        return -1;
    }
    patterna::RefreshBorder(g_model.u, g_model.v, g_model.nx, g_model.ny);
    return 0;
}

extern "C" PATTERNA_API int32_t PATTERNA_CALL PatternaSeedShapeLine(ModelParams params, int32_t shape, int32_t size,
                                                                    double u, double v) {
    patterna::DefaultFpEnvironment env(&params);
    if (!g_model.live || size < 1) return -1;
    if (shape != PATTERNA_SHAPE_SQUARE && shape != PATTERNA_SHAPE_BAND) return -1;
    const double uValue = (u * params.u.scale) / 100.0, vValue = (v * params.v.scale) / 100.0;
    const patterna::Span ks = shape == PATTERNA_SHAPE_SQUARE ? patterna::Centred(patterna::kLineCells, size)
                                                             : patterna::Clip(0, size, patterna::kLineCells);
    for (int32_t k = ks.lo; k < ks.hi; ++k) {
        g_model.lineU[k + 1] = uValue;
        g_model.lineV[k + 1] = vValue;
    }
    patterna::RefreshEnds(g_model.lineU, g_model.lineV);
    return 0;
}
