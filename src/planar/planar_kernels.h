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
#include "core/model_state.h"

namespace patterna {

template <typename V>
SpeciesTerms<V> BroadcastSpecies(const SpeciesTerms<double>& s) {
    return {V(s.coefU), V(s.coefV), V(s.constant), V(s.limit), V(s.decay), V(s.diffusion)};
}

template <typename V>
StepTerms<V> BroadcastTerms(const StepTerms<double>& t) {
    return {V(t.dt), V(t.dx2), BroadcastSpecies<V>(t.u), BroadcastSpecies<V>(t.v)};
}

// One Euler step of column x, from (a, b) into (aOut, bOut), then the two
// ghost cells of the new column.
template <typename V, typename Divisor>
void PlanarSweepColumn(double* const* a, double* const* b, double* const* aOut,
                       double* const* bOut, int32_t x, int32_t ny, const StepTerms<V>& t,
                       Divisor dx2) {
    const double* aw = a[x - 1];
    const double* ac = a[x];
    const double* ae = a[x + 1];
    const double* bw = b[x - 1];
    const double* bc = b[x];
    const double* be = b[x + 1];
    double* ao = aOut[x];
    double* bo = bOut[x];
    const int32_t last = ny - 2;
    for (int32_t y = 1; y <= last; y += V::kWidth) {
        const V u = V::Load(ac + y);
        const V v = V::Load(bc + y);
        const V pu = Production(u, v, t.u);
        const V pv = Production(u, v, t.v);
        const V lu = PlanarLaplacian(V::Load(aw + y), V::Load(ae + y), V::LoadUnaligned(ac + y + 1),
                                     V::LoadUnaligned(ac + y - 1), u);
        const V lv = PlanarLaplacian(V::Load(bw + y), V::Load(be + y), V::LoadUnaligned(bc + y + 1),
                                     V::LoadUnaligned(bc + y - 1), v);
        EulerStep(u, pu, lu, t.u, t.dt, dx2).Store(ao + y);
        EulerStep(v, pv, lv, t.v, t.dt, dx2).Store(bo + y);
    }
    ao[0] = ao[1];
    bo[0] = bo[1];
    ao[ny - 1] = ao[last];
    bo[ny - 1] = bo[last];
}

template <typename V>
void CopyPlanarColumn(const double* from, double* to, int32_t ny) {
    for (int32_t y = 0; y < ny; ++y) to[y] = from[y];
}

// `stages` Euler steps (an even number: whole iterations) in one pass
// over the columns.  Stage s reads the pair that stage s - 1 writes, and
// at each position of the wavefront it works one column behind stage
// s - 1, so the columns of every stage are still in cache when the next
// stage reads them.  Only the four fields are needed: stage s overwrites
// column c of its target after every stage that reads that column's old
// contents (stage s - 1, at columns c - 1 .. c + 1) is done with it.
//
// The border refresh is spread over the pass.  With at least one interior
// column and row it only copies interior values: each column's two ghost
// cells from its ends, and the ghost columns (corners included) as whole
// copies of the refreshed first and last interior columns.
template <typename V, typename Divisor>
void PlanarWavefrontPass(const StepTerms<V>& t, Divisor dx2, int32_t stages) {
    ModelState& m = g_model;
    const int32_t nx = m.nx, ny = m.ny;
    const int32_t last = nx - 2;
    for (int32_t p = 1; p <= last + stages - 1; ++p) {
        for (int32_t s = 0; s < stages; ++s) {
            const int32_t x = p - s;
            if (x < 1) break;
            if (x > last) continue;
            const bool forward = (s & 1) == 0;
            double* const* a = forward ? m.u : m.uNext;
            double* const* b = forward ? m.v : m.vNext;
            double* const* aOut = forward ? m.uNext : m.u;
            double* const* bOut = forward ? m.vNext : m.v;
            PlanarSweepColumn(a, b, aOut, bOut, x, ny, t, dx2);
            if (x == 1) {
                CopyPlanarColumn<V>(aOut[1], aOut[0], ny);
                CopyPlanarColumn<V>(bOut[1], bOut[0], ny);
            }
            if (x == last) {
                CopyPlanarColumn<V>(aOut[last], aOut[nx - 1], ny);
                CopyPlanarColumn<V>(bOut[last], bOut[nx - 1], ny);
            }
        }
    }
}

template <typename V, typename Divisor>
void PlanarWavefront(const StepTerms<V>& t, Divisor dx2, int32_t steps) {
    // Iterations per pass: as many as keep the columns in flight (two per
    // stage plus the margins, four fields each) within about the size of
    // a second-level cache.
    const std::size_t columnBytes = static_cast<std::size_t>(g_model.ny) * 4 * sizeof(double);
    const std::size_t budget = std::size_t{1} << 19;
    int32_t perPass = 1;
    while (perPass < 8 && (2 * (perPass + 1) + 3) * columnBytes <= budget) ++perPass;
    for (int32_t done = 0; done < steps;) {
        const int32_t n = steps - done < perPass ? steps - done : perPass;
        PlanarWavefrontPass(t, dx2, 2 * n);
        done += n;
    }
}

// steps iterations of RD (steps >= 1) on a grid of at least one interior
// column and one interior row.
template <typename V>
void PlanarAdvanceVector(const StepTerms<double>& terms, int32_t steps) {
    const StepTerms<V> t = BroadcastTerms<V>(terms);
    double reciprocal = 0.0;
    switch (ClassifyDivisor(terms.dx2, &reciprocal)) {
        case DivisorKind::kUnit:
            PlanarWavefront(t, UnitDivisor{}, steps);
            break;
        case DivisorKind::kReciprocal:
            PlanarWavefront(t, ReciprocalDivisor<V>{V(reciprocal)}, steps);
            break;
        default:
            PlanarWavefront(t, t.dx2, steps);
            break;
    }
}

// The colour view, column by column as the reference form; a vector of
// cells along y lands in W rows of the planes.
template <typename V>
void RenderViewVector(double uScale, double vScale, int32_t uColor, int32_t vColor) {
    ModelState& m = g_model;
    const int32_t width = m.nx - 2;
    const int32_t height = m.ny - 2;
    if (width < 1) return;
    const V su(uScale), sv(vScale);
    const V one(1.0), cap(255.0);
    const V ur(static_cast<double>(static_cast<uint32_t>(uColor) & 0xFFu));
    const V ug(static_cast<double>((static_cast<uint32_t>(uColor) >> 8) & 0xFFu));
    const V ub(static_cast<double>((static_cast<uint32_t>(uColor) >> 16) & 0xFFu));
    const V vr(static_cast<double>(static_cast<uint32_t>(vColor) & 0xFFu));
    const V vg(static_cast<double>((static_cast<uint32_t>(vColor) >> 8) & 0xFFu));
    const V vb(static_cast<double>((static_cast<uint32_t>(vColor) >> 16) & 0xFFu));
    const std::size_t stride = static_cast<std::size_t>(width);
    for (int32_t x = 1; x <= width; ++x) {
        const double* cu = m.u[x];
        const double* cv = m.v[x];
        uint8_t* r = m.viewR + (x - 1);
        uint8_t* g = m.viewG + (x - 1);
        uint8_t* bl = m.viewB + (x - 1);
        for (int32_t y = 1; y <= height; y += V::kWidth) {
            const V fu = CapAbove(V::Load(cu + y) / su, one);
            const V fv = CapAbove(V::Load(cv + y) / sv, one);
            const V vR = CapAbove(ur * fu + vr * fv, cap);
            const V vG = CapAbove(ug * fu + vg * fv, cap);
            const V vB = CapAbove(ub * fu + vb * fv, cap);
            uint32_t bytesR = LowBytes(vR, TruncateToInt32(vR));
            uint32_t bytesG = LowBytes(vG, TruncateToInt32(vG));
            uint32_t bytesB = LowBytes(vB, TruncateToInt32(vB));
            const int32_t n = height - y + 1 < V::kWidth ? height - y + 1 : V::kWidth;
            std::size_t i = static_cast<std::size_t>(y - 1) * stride;
            for (int32_t k = 0; k < n; ++k, i += stride) {
                r[i] = static_cast<uint8_t>(bytesR);
                g[i] = static_cast<uint8_t>(bytesG);
                bl[i] = static_cast<uint8_t>(bytesB);
                bytesR >>= 8;
                bytesG >>= 8;
                bytesB >>= 8;
            }
        }
    }
}

}  // namespace patterna

#endif
