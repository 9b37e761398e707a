// The line time step, RD1, in its reference form.
#include "core/fp_environment.h"
#include "core/model_state.h"
#include "line/line.h"

namespace patterna {

// The outputs must not overlap the inputs, because cell i still needs the old value of cell i - 1.
// The ghost ends of a and b must be current on entry; those of the outputs are left to the caller.
void LineSweepReference(const double* a, const double* b, double* aOut, double* bOut,
                        const StepTerms<double>& t) noexcept {
    for (int32_t i = 1; i <= kLineCells; ++i) {
        const double u = a[i];
        const double v = b[i];
        const double pu = Production(u, v, t.u);
        const double pv = Production(u, v, t.v);
        const double lu = LineLaplacian(a[i - 1], a[i + 1], u);
        const double lv = LineLaplacian(b[i - 1], b[i + 1], v);
        aOut[i] = EulerStep(u, pu, lu, t.u, t.dt, t.dx2);
        bOut[i] = EulerStep(v, pv, lv, t.v, t.dt, t.dx2);
    }
}

void LineAdvanceReference(const StepTerms<double>& terms, int32_t steps) noexcept {
    ModelState& m = g_model;
    // An iteration is two Euler steps, out to the Next pair and back, so the result always ends in
    // lineU and lineV without swapping pointers: steps = 3 makes six sweeps.
    for (int32_t i = 0; i < steps; ++i) {
        LineSweepReference(m.lineU, m.lineV, m.lineUNext, m.lineVNext, terms);
        RefreshEnds(m.lineUNext, m.lineVNext);
        LineSweepReference(m.lineUNext, m.lineVNext, m.lineU, m.lineV, terms);
        RefreshEnds(m.lineU, m.lineV);
    }
}

}  // namespace patterna

extern "C" PATTERNA_API void PATTERNA_CALL RD1(ModelParams params) {
    if (!patterna::g_model.live) return;
    // Stays in scope until the return, so the derivation of the terms and the sweeps both run
    // under it.
    patterna::DefaultFpEnvironment env(&params);
    if (params.steps < 1) return;
    patterna::LineAdvance(patterna::MakeStepTerms(params), params.steps);
}
