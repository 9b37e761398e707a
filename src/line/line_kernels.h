// The line time step and the profile bars as templates over a vector type
// V, with the same rules as planar/planar_kernels.h: lane by lane the
// operations of the reference form, and no inline function here that is
// not a template over V.  The line fields are padded (core/model_state.h),
// so the last vector of a sweep may run into the ghost end and the slack
// behind it; the ghost end is refreshed after each sweep.
#ifndef PATTERNA_LINE_LINE_KERNELS_H
#define PATTERNA_LINE_LINE_KERNELS_H

#include <cstdint>

#include "common/cell_math.h"
#include "common/exact_divisor.h"
#include "common/vector_exit.h"
#include "common/vector_terms.h"
#include "core/model_state.h"

namespace patterna {

template <typename V, typename L, typename Divisor>
PATTERNA_ALWAYS_INLINE inline void LineSweepVector(const double* a, const double* b, double* aOut,
                                                   double* bOut, const StepTerms<V, L>& t,
                                                   Divisor dx2) {
    for (int32_t i = 1; i <= kLineCells; i += V::kWidth) {
        const V u = V::LoadUnaligned(a + i);
        const V v = V::LoadUnaligned(b + i);
        const V pu = Production(u, v, t.u);
        const V pv = Production(u, v, t.v);
        const V lu = LineLaplacian(V::LoadUnaligned(a + i - 1), V::LoadUnaligned(a + i + 1), u);
        const V lv = LineLaplacian(V::LoadUnaligned(b + i - 1), V::LoadUnaligned(b + i + 1), v);
        EulerStep(u, pu, lu, t.u, t.dt, dx2).StoreUnaligned(aOut + i);
        EulerStep(v, pv, lv, t.v, t.dt, dx2).StoreUnaligned(bOut + i);
    }
    // The ends of the new pair, as RefreshEnds does them.
    aOut[0] = aOut[1];
    bOut[0] = bOut[1];
    aOut[kLineLength - 1] = aOut[kLineCells];
    bOut[kLineLength - 1] = bOut[kLineCells];
}

template <typename V, typename L, typename Divisor>
void LineIterations(const StepTerms<V, L>& terms, Divisor dx2, int32_t steps) {
    [[maybe_unused]] const VectorExitGuard<V> exitGuard{};
    // Locals, which the stores cannot alias, so that the settings and the
    // field pointers stay in registers or fixed stack slots.
    const StepTerms<V, L> t = terms;
    ModelState& m = g_model;
    double* const u = m.lineU;
    double* const v = m.lineV;
    double* const uNext = m.lineUNext;
    double* const vNext = m.lineVNext;
    for (int32_t i = 0; i < steps; ++i) {
        LineSweepVector(u, v, uNext, vNext, t, dx2);
        LineSweepVector(uNext, vNext, u, v, t, dx2);
    }
}

template <typename V>
void LineAdvanceVector(const StepTerms<double>& terms, int32_t steps) {
    WithBroadcastTerms<V>(terms, [&](const auto& t) {
        WithExactDivisor<V>(terms.dx2, [&](auto dx2) { LineIterations(t, dx2, steps); });
    });
}

template <typename V>
void RenderBarsOf(const double* field, double scale, int32_t* bars) {
    const V s(scale), full(75.0);
    for (int32_t k = 0; k < kLineCells; k += V::kWidth) {
        const V bar = CapAbove((V::LoadUnaligned(field + 1 + k) / s) * full, full);
        const int32_t n = kLineCells - k < V::kWidth ? kLineCells - k : V::kWidth;
        StoreInt32Lanes(bar, TruncateToInt32(bar), bars + k, n);
    }
}

template <typename V>
void RenderBarsVector(double uScale, double vScale) {
    ModelState& m = g_model;
    RenderBarsOf<V>(m.lineU, uScale, m.lengthU);
    RenderBarsOf<V>(m.lineV, vScale, m.lengthV);
}

}  // namespace patterna

#endif
