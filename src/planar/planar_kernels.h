// The planar time step and the colour view as templates over a vector
// type V (see x86/vec_sse2.h): every lane computes one cell with exactly
// the operations of the reference form, so the results are the same bit
// for bit.  Each instruction set stamps these templates in its own file;
// nothing here may be an inline function that is not a template over V,
// since a file compiled for AVX2 must not emit code that a baseline file
// could end up calling.
//
// Columns are padded (core/allocation.h): a vector that runs past the
// last interior cell reads the ghost cell and the slack behind it and
// writes the ghost cell and the slack.  The ghost cell is refreshed right
// after, and what the padding lanes compute never reaches a real cell.
#ifndef PATTERNA_PLANAR_PLANAR_KERNELS_H
#define PATTERNA_PLANAR_PLANAR_KERNELS_H

#include <cstddef>
#include <cstdint>

#include "common/cell_math.h"
#include "common/exact_divisor.h"
#include "common/vector_exit.h"
#include "common/vector_terms.h"
#include "core/model_state.h"
#include "planar/planar_passes.h"
#include "planar/planar_split.h"

namespace patterna {

// How many vectors of a column the sweep computes side by side (see
// PlanarCells): one, unless the vector type asks for more.
template <typename V, typename = void>
struct CellVectorsPerStep {
    static constexpr int value = 1;
};
template <typename V>
struct CellVectorsPerStep<V, decltype(static_cast<void>(V::kCellVectorsPerStep))> {
    static constexpr int value = V::kCellVectorsPerStep;
};

// K vectors of cells of one column, from (a, b) into (aOut, bOut), at
// y, y + W, ...  (K > 1 computes independent vectors step by step side by
// side; with 16 registers it measured no faster, as they do not hold
// them.)
template <int K, typename V, typename L, typename Divisor>
PATTERNA_ALWAYS_INLINE inline void PlanarCells(const double* aw, const double* ac, const double* ae,
                                               const double* bw, const double* bc, const double* be,
                                               double* ao, double* bo, int32_t y,
                                               const StepTerms<V, L>& t, Divisor dx2) {
    // The diffusion parts first: their divisions are the longest chains,
    // and the productions are computed while they run.
    V u[K], v[K], du[K], dv[K];
    for (int k = 0; k < K; ++k) {
        const int32_t i = y + k * V::kWidth;
        u[k] = V::Load(ac + i);
        v[k] = V::Load(bc + i);
        du[k] = DiffusionPart(PlanarLaplacian(V::Load(aw + i), V::Load(ae + i),
                                              V::LoadUnaligned(ac + i + 1),
                                              V::LoadUnaligned(ac + i - 1), u[k]),
                              t.u, dx2);
        dv[k] = DiffusionPart(PlanarLaplacian(V::Load(bw + i), V::Load(be + i),
                                              V::LoadUnaligned(bc + i + 1),
                                              V::LoadUnaligned(bc + i - 1), v[k]),
                              t.v, dx2);
    }
    for (int k = 0; k < K; ++k) {
        const int32_t i = y + k * V::kWidth;
        EulerStepWith(u[k], Production(u[k], v[k], t.u), du[k], t.u, t.dt).Store(ao + i);
        EulerStepWith(v[k], Production(u[k], v[k], t.v), dv[k], t.v, t.dt).Store(bo + i);
    }
}

// One Euler step of rows first .. last of column x, from (a, b) into
// (aOut, bOut), and the ghost cell at each end of the column that the
// rows reach.  first is a vector's start (1 + a multiple of its width);
// last + 1 is one too, or last is the last interior row, past which a
// vector may run into the ghost cell and the slack.
template <typename V, typename L, typename Divisor>
PATTERNA_ALWAYS_INLINE inline void PlanarSweepRows(double* const* a, double* const* b, double* const* aOut,
                                                   double* const* bOut, int32_t x, int32_t ny, int32_t first,
                                                   int32_t last, const StepTerms<V, L>& t, Divisor dx2) {
    const double* aw = a[x - 1];
    const double* ac = a[x];
    const double* ae = a[x + 1];
    const double* bw = b[x - 1];
    const double* bc = b[x];
    const double* be = b[x + 1];
    double* ao = aOut[x];
    double* bo = bOut[x];
    constexpr int K = CellVectorsPerStep<V>::value;
    int32_t y = first;
    if (K > 1) {
        for (; y + (K - 1) * V::kWidth <= last; y += K * V::kWidth)
            PlanarCells<K, V>(aw, ac, ae, bw, bc, be, ao, bo, y, t, dx2);
    }
    for (; y <= last; y += V::kWidth) PlanarCells<1, V>(aw, ac, ae, bw, bc, be, ao, bo, y, t, dx2);
    if (first == 1) {
        ao[0] = ao[1];
        bo[0] = bo[1];
    }
    if (last == ny - 2) {
        ao[ny - 1] = ao[last];
        bo[ny - 1] = bo[last];
    }
}

template <typename V>
void CopyPlanarRows(const double* from, double* to, int32_t first, int32_t last) {
    for (int32_t y = first; y <= last; ++y) to[y] = from[y];
}

// The columns that one pass computes at each stage: stage s covers
// first + firstStep * s .. last + lastStep * s, each step -1, 0 or +1.  A
// pass over the whole grid keeps every stage on every interior column;
// the bands of a threaded pass (planar/planar_bands.h) narrow or widen
// with the stage.
struct StageColumns {
    int32_t first, last;
    int32_t firstStep, lastStep;
};

// `stages` Euler steps (an even number: whole iterations) in one pass
// over the columns.  Stage s reads the pair that stage s - 1 writes, and
// at each position of the wavefront it works one column behind stage
// s - 1, so the columns of every stage are still in cache when the next
// stage reads them.  Only the four fields are needed: stage s overwrites
// column c of its target after every stage that reads that column's old
// contents (stage s - 1, at columns c - 1 .. c + 1) is done with it.
//
// Tall columns are taken in strips of rows (PlanarStripRows), so that the
// columns in flight are a strip high and stay in the second-level cache.
// Stage s of strip j covers the strip's rows moved up by s vectors (the
// first strip's top and the last one's bottom stay at the grid's ends).
// The wavefront goes over a block of positions strip by strip, top to
// bottom, before the next block: the rows just above a strip's range,
// which its stage s reads, the strip above computed at stage s - 1 at the
// same or an earlier position and overwrites only from stage s + 1 on, a
// vector higher still; the rows just below, the strip below has not
// reached at this position yet.  So every cell is computed from the same
// inputs as in one sweep of whole columns, and the rows a strip shares
// with the one above are still in cache from the block just done.
//
// The border refresh is spread over the pass.  With at least one interior
// column and row it only copies interior values: each column's two ghost
// cells from its ends, and the ghost columns (corners included) as copies
// of the refreshed first and last interior columns, the rows each stage
// computed.
// Stage s of rows top .. bottom of column x, and the ghost column's same
// rows when x is the first or last interior column.
template <typename V, typename L, typename Divisor>
PATTERNA_ALWAYS_INLINE inline void PlanarStageRows(ModelState& m, const StepTerms<V, L>& t, Divisor dx2,
                                                   int32_t x, int32_t s, int32_t top, int32_t bottom) {
    const int32_t nx = m.nx, ny = m.ny;
    const int32_t last = nx - 2;
    const bool forward = (s & 1) == 0;
    double* const* a = forward ? m.u : m.uNext;
    double* const* b = forward ? m.v : m.vNext;
    double* const* aOut = forward ? m.uNext : m.u;
    double* const* bOut = forward ? m.vNext : m.v;
    PlanarSweepRows(a, b, aOut, bOut, x, ny, top, bottom, t, dx2);
    if (x == 1 || x == last) {
        const int32_t rowFrom = top == 1 ? 0 : top;
        const int32_t rowTo = bottom == ny - 2 ? ny - 1 : bottom;
        if (x == 1) {
            CopyPlanarRows<V>(aOut[1], aOut[0], rowFrom, rowTo);
            CopyPlanarRows<V>(bOut[1], bOut[0], rowFrom, rowTo);
        }
        if (x == last) {
            CopyPlanarRows<V>(aOut[last], aOut[nx - 1], rowFrom, rowTo);
            CopyPlanarRows<V>(bOut[last], bOut[nx - 1], rowFrom, rowTo);
        }
    }
}

template <typename V, typename L, typename Divisor>
void PlanarWavefrontPass(const StepTerms<V, L>& terms, Divisor dx2, int32_t stages, StageColumns range) {
    [[maybe_unused]] const VectorExitGuard<V> exitGuard{};
    // A local copy, which the stores cannot alias, so that the settings
    // may stay in registers (or fixed stack slots) across the pass.
    const StepTerms<V, L> t = terms;
    ModelState& m = g_model;
    const int32_t lastRow = m.ny - 2;
    const int32_t end = range.last + (range.lastStep + 1) * (stages - 1);
    const int32_t stripRows = PlanarStripRows(m.ny, stages, V::kWidth);
    const int32_t strips = (lastRow + stripRows - 1) / stripRows;
    if (strips == 1) {
        for (int32_t p = range.first; p <= end; ++p) {
            for (int32_t s = 0; s < stages; ++s) {
                const int32_t x = p - s;
                // The first column moves by at most one per stage, so a
                // column before it stays before it at every later stage.
                if (x < range.first + range.firstStep * s) break;
                if (x > range.last + range.lastStep * s) continue;
                PlanarStageRows(m, t, dx2, x, s, 1, lastRow);
            }
        }
        return;
    }
    for (int32_t from = range.first; from <= end; from += kPlanarStripBlock) {
        const int32_t to = end - from < kPlanarStripBlock ? end : from + kPlanarStripBlock - 1;
        for (int32_t strip = 0; strip < strips; ++strip) {
            for (int32_t p = from; p <= to; ++p) {
                for (int32_t s = 0; s < stages; ++s) {
                    const int32_t x = p - s;
                    if (x < range.first + range.firstStep * s) break;
                    if (x > range.last + range.lastStep * s) continue;
                    const int32_t lift = s * V::kWidth;
                    const int32_t top = strip == 0 ? 1 : 1 + strip * stripRows - lift;
                    const int32_t bottom = strip + 1 == strips ? lastRow : (strip + 1) * stripRows - lift;
                    if (bottom >= top) PlanarStageRows(m, t, dx2, x, s, top, bottom);
                }
            }
        }
    }
}

template <typename V, typename L, typename Divisor>
bool PlanarWavefrontBands(const StepTerms<V, L>& t, Divisor dx2, int32_t steps, int32_t perPass);

template <typename V, typename L, typename Divisor>
void PlanarWavefront(const StepTerms<V, L>& t, Divisor dx2, int32_t steps) {
    const int32_t perPass = PlanarIterationsPerPass(g_model.nx, g_model.ny);
    if (PlanarWavefrontBands(t, dx2, steps, perPass)) return;
    const StageColumns all = {1, g_model.nx - 2, 0, 0};
    for (int32_t done = 0; done < steps;) {
        const int32_t n = steps - done < perPass ? steps - done : perPass;
        PlanarWavefrontPass(t, dx2, 2 * n, all);
        done += n;
    }
}

// steps iterations of RD (steps >= 1) on a grid of at least one interior
// column and one interior row.
template <typename V>
void PlanarAdvanceVector(const StepTerms<double>& terms, int32_t steps) {
    WithBroadcastTerms<V>(terms, [&](const auto& t) {
        WithExactDivisor<V>(terms.dx2, [&](auto dx2) { PlanarWavefront(t, dx2, steps); });
    });
}

// The colours of one species' cells: the divisor of its concentrations
// (the scale itself or an exact stand-in, as for dx^2) and its colour
// bytes as doubles.
template <typename V, typename Divisor>
struct ViewSpecies {
    Divisor scale;
    V red, green, blue;
};

template <typename V, typename Divisor>
ViewSpecies<V, Divisor> MakeViewSpecies(Divisor scale, int32_t color) {
    const auto byteOf = [color](int shift) {
        return static_cast<double>((static_cast<uint32_t>(color) >> shift) & 0xFFu);
    };
    return {scale, V(byteOf(0)), V(byteOf(8)), V(byteOf(16))};
}

// The three channel values of W cells of one column, as int32 lanes
// (TruncateToInt32 of each), lane 0 the top cell.
template <typename V, typename DU, typename DV, typename Lanes>
PATTERNA_ALWAYS_INLINE inline void ViewChannels(V cu, V cv, const ViewSpecies<V, DU>& su,
                                                const ViewSpecies<V, DV>& sv, Lanes* r, Lanes* g,
                                                Lanes* b) {
    const V one(1.0), cap(255.0);
    const V fu = CapAbove(cu / su.scale, one);
    const V fv = CapAbove(cv / sv.scale, one);
    const V vR = CapAbove(su.red * fu + sv.red * fv, cap);
    const V vG = CapAbove(su.green * fu + sv.green * fv, cap);
    const V vB = CapAbove(su.blue * fu + sv.blue * fv, cap);
    *r = TruncateToInt32(vR);
    *g = TruncateToInt32(vG);
    *b = TruncateToInt32(vB);
}

// The colour view.  The cells are independent, so they are visited in
// whatever order is fastest: tiles of kTile columns by W rows, each
// column one vector down the column, whose channel values are then
// turned into W rows of kTile bytes per plane (StoreTileBytes, a byte
// transpose in the integer unit) and stored a row at a time.  The tiles
// go down a band of rows before the next columns; rows of a plane whose
// width is a large power of two map to few cache sets, so writing each
// row in one run keeps the lines being written few, and the prefetches
// keep the tile's columns streaming.  Bands of rows keep the rows being
// written in the second-level cache on tall grids.
template <typename V, typename DU, typename DV>
void RenderViewWith(const ViewSpecies<V, DU>& uSpecies, const ViewSpecies<V, DV>& vSpecies,
                    int32_t firstRow, int32_t lastRow) {
    using Lanes = decltype(TruncateToInt32(V(0.0)));
    constexpr int32_t W = V::kWidth;
    constexpr int32_t kTile = 16;    // columns, as StoreTileBytes takes them
    constexpr int32_t kAhead = 16;   // cells of prefetch distance down a column
    constexpr int32_t kBand = 1024;  // rows; a multiple of every vector width
    // Local copies, which the byte stores cannot alias, so that the
    // colours and scales stay in registers.
    const ViewSpecies<V, DU> su = uSpecies;
    const ViewSpecies<V, DV> sv = vSpecies;
    ModelState& m = g_model;
    const int32_t width = m.nx - 2;
    const int32_t height = m.ny - 2;
    // Locals, since the byte stores could alias the model's own fields.
    double* const* const fieldU = m.u;
    double* const* const fieldV = m.v;
    uint8_t* const planeR = m.viewR;
    uint8_t* const planeG = m.viewG;
    uint8_t* const planeB = m.viewB;
    const std::size_t stride = static_cast<std::size_t>(width);
    for (int32_t band = firstRow; band <= lastRow; band += kBand) {
        const int32_t bandEnd = lastRow - band < kBand ? lastRow : band + kBand - 1;
        for (int32_t tile = 1; tile <= width; tile += kTile) {
            const int32_t columns = width - tile + 1 < kTile ? width - tile + 1 : kTile;
            // A narrow last tile repeats its first column in the lanes
            // past the grid, whose bytes are not stored.
            const double* columnU[kTile];
            const double* columnV[kTile];
            for (int32_t j = 0; j < kTile; ++j) {
                columnU[j] = fieldU[tile + (j < columns ? j : 0)];
                columnV[j] = fieldV[tile + (j < columns ? j : 0)];
            }
            for (int32_t y = band; y <= bandEnd; y += W) {
                const int32_t rows = bandEnd - y + 1 < W ? bandEnd - y + 1 : W;
                // Within the column, so that no pointer runs past its buffer.
                const int32_t ahead = height - y < kAhead ? y : y + kAhead;
                Lanes r[kTile], g[kTile], b[kTile];
                for (int32_t j = 0; j < kTile; ++j) {
                    PATTERNA_PREFETCH(columnU[j] + ahead);
                    PATTERNA_PREFETCH(columnV[j] + ahead);
                    ViewChannels(V::Load(columnU[j] + y), V::Load(columnV[j] + y), su, sv, &r[j], &g[j],
                                 &b[j]);
                }
                const std::size_t i =
                    static_cast<std::size_t>(y - 1) * stride + static_cast<std::size_t>(tile - 1);
                StoreTileBytes(V(0.0), r, planeR + i, stride, rows, columns);
                StoreTileBytes(V(0.0), g, planeG + i, stride, rows, columns);
                StoreTileBytes(V(0.0), b, planeB + i, stride, rows, columns);
            }
        }
    }
}

template <typename V, typename DU, typename DV>
void RenderViewRows(const ViewSpecies<V, DU>& su, const ViewSpecies<V, DV>& sv);

template <typename V>
void RenderViewVector(double uScale, double vScale, int32_t uColor, int32_t vColor) {
    if (g_model.nx - 2 < 1) return;
    // A concentration divided by 1 may be a signalling NaN, which the
    // division would quiet; every NaN gives the same bytes, so the exact
    // stand-ins for the scale are exact here as well.
    WithExactDivisor<V>(uScale, [&](auto du) {
        WithExactDivisor<V>(vScale, [&](auto dv) {
            RenderViewRows(MakeViewSpecies<V>(du, uColor), MakeViewSpecies<V>(dv, vColor));
        });
    });
}

}  // namespace patterna

#include "planar/planar_bands.h"

#endif
