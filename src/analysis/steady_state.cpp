#include "analysis/steady_state.h"

#include "analysis/uniform_states.h"

namespace patterna {

SteadyState FindSteadyState(const ModelParams& params) noexcept {
    const UniformStates states = FindUniformStates(params);
    SteadyState result;
    if (states.count == 0) {
        FillJacobian(params, Seat::kFree, Seat::kFree, result.jacobian);
        return result;
    }
    // The first in the regimes' order: free first, then the fewest held.
    const UniformState& s = states.states[0];
    result.state = s.seat_u == Seat::kFree && s.seat_v == Seat::kFree ? PATTERNA_STATE_INTERIOR
                                                                      : PATTERNA_STATE_CLAMPED;
    result.u = s.u;
    result.v = s.v;
    for (int i = 0; i < 4; ++i) result.jacobian[i] = s.jacobian[i];
    return result;
}

}  // namespace patterna
