// The planar time step, RD, in its reference form.
#include "core/fp_environment.h"
#include "core/model_state.h"
#include "planar/planar.h"

namespace patterna {

// Computes the interior cells from a and b alone and leaves the ghost cells of the outputs
// unwritten. The outputs must not overlap the inputs, because a cell's neighbours are still read
// after the cell itself is done.
void PlanarSweepReference(PlanarField a, PlanarField b, PlanarField aOut, PlanarField bOut,
                          int32_t nx, int32_t ny, const StepTerms<double>& t) noexcept {
    for (int32_t x = 1; x <= nx - 2; ++x) {
        for (int32_t y = 1; y <= ny - 2; ++y) {
            const double u = a[x][y];
            const double v = b[x][y];
            const double pu = Production(u, v, t.u);
            const double pv = Production(u, v, t.v);
            const double lu = PlanarLaplacian(a[x - 1][y], a[x + 1][y], a[x][y + 1], a[x][y - 1], u);
            const double lv = PlanarLaplacian(b[x - 1][y], b[x + 1][y], b[x][y + 1], b[x][y - 1], v);
            aOut[x][y] = EulerStep(u, pu, lu, t.u, t.dt, t.dx2);
            bOut[x][y] = EulerStep(v, pv, lv, t.v, t.dt, t.dx2);
        }
    }
}

// Each iteration is two sweeps, there and back, so the result always ends in u and v without
// swapping pointers.
void PlanarAdvanceReference(const StepTerms<double>& terms, int32_t steps) noexcept {
    ModelState& m = g_model;
    for (int32_t i = 0; i < steps; ++i) {
        PlanarSweepReference(m.u, m.v, m.uNext, m.vNext, m.nx, m.ny, terms);
        // The next sweep reads these ghosts as neighbours, so they must be refreshed first.
        RefreshBorder(m.uNext, m.vNext, m.nx, m.ny);
        PlanarSweepReference(m.uNext, m.vNext, m.u, m.v, m.nx, m.ny, terms);
        RefreshBorder(m.u, m.v, m.nx, m.ny);
    }
}

}  // namespace patterna

extern "C" PATTERNA_API void PATTERNA_CALL RD(ModelParams params) {
    if (!patterna::g_model.live) return;
    // Built before MakeStepTerms and alive until the return, so the coefficients and the sweeps
    // are computed under the same environment.
    patterna::DefaultFpEnvironment env(&params);
    if (params.steps < 1) return;
    patterna::PlanarAdvance(patterna::MakeStepTerms(params), params.steps);
}
