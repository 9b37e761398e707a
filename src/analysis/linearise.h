// What every analysis of a record shares: which records it can use, and
// the linearised model about a state with the given Jacobian.
#ifndef PATTERNA_ANALYSIS_LINEARISE_H
#define PATTERNA_ANALYSIS_LINEARISE_H

#include "analysis/mode.h"
#include "patterna.h"

namespace patterna {

inline bool Finite(double x) noexcept { return x - x == 0.0; }

inline bool FiniteRates(const SpeciesParams& s) noexcept {
    return Finite(s.coefU) && Finite(s.coefV) && Finite(s.constant) && Finite(s.limit) &&
           Finite(s.decay) && Finite(s.diffusion);
}

// The settings every analysis needs: finite rates, a finite dt, a finite
// dx whose square is not 0 (the time step divides by it) and at least one
// iteration per call.
inline bool UsableRecord(const ModelParams& p) noexcept {
    return Finite(p.dt) && Finite(p.dx) && p.dx * p.dx != 0.0 && p.steps >= 1 && FiniteRates(p.u) &&
           FiniteRates(p.v);
}

inline Linearisation Linearise(const ModelParams& p, const double* jacobian) noexcept {
    const double dx2 = p.dx * p.dx;
    Linearisation lin;
    for (int i = 0; i < 4; ++i) lin.jacobian[i] = jacobian[i];
    lin.diffusion_u = p.u.diffusion / dx2;
    lin.diffusion_v = p.v.diffusion / dx2;
    lin.dt = p.dt;
    return lin;
}

}  // namespace patterna

#endif
