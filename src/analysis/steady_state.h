// The uniform steady state of the reaction and the reaction's Jacobian
// there.  A uniform state has no diffusion, so it solves
//     decay_U * U = ClampProduction(pU(U, V)),  decay_V * V = likewise for V,
// a linear system once each production is known to be free, at 0 or at
// its limit.
#ifndef PATTERNA_ANALYSIS_STEADY_STATE_H
#define PATTERNA_ANALYSIS_STEADY_STATE_H

#include <cstdint>

#include "patterna.h"

namespace patterna {

struct SteadyState {
    int32_t state = PATTERNA_STATE_NONE;  // PATTERNA_STATE_*
    double u = 0.0, v = 0.0;
    // d(rate of U)/dU, d(rate of U)/dV, d(rate of V)/dU, d(rate of V)/dV,
    // decay included; a production held at a bound contributes nothing.
    double jacobian[4] = {0.0, 0.0, 0.0, 0.0};
};

// The first of FindUniformStates (analysis/uniform_states.h): free
// first, then the fewest held, U's before V's, 0 before the limit.
// Without one (a singular system) the state is NONE at U = V = 0 and the
// Jacobian is that of the free productions, which still governs how two
// solutions in the linear range draw apart.
SteadyState FindSteadyState(const ModelParams& params) noexcept;

}  // namespace patterna

#endif
