// Every uniform steady state of the reaction.  A uniform state has no
// diffusion, so it solves
//     decay_U * U = ClampProduction(pU(U, V)),  decay_V * V = likewise for V,
// which is a linear system once each production is known to be free, held
// at 0 or held at its limit: nine regimes, each with at most one solution
// (none where its system is singular, as for a held production on a
// species without decay).
#ifndef PATTERNA_ANALYSIS_UNIFORM_STATES_H
#define PATTERNA_ANALYSIS_UNIFORM_STATES_H

#include <cstdint>

#include "patterna.h"

namespace patterna {

// kFree is 0: the index of the free regime in the tables below.
enum class Seat { kFree = 0, kZero = 1, kLimit = 2 };

struct UniformState {
    Seat seat_u, seat_v;
    double u, v;
    // d(rate of U)/dU, d(rate of U)/dV, d(rate of V)/dU, d(rate of V)/dV,
    // decay included; a production held at a bound contributes nothing.
    double jacobian[4];
};

// One regime for each of the three seats of each production.
constexpr int32_t kMostUniformStates = 9;

struct UniformStates {
    int32_t count = 0;
    UniformState states[kMostUniformStates];
};

// The states in the order of the regimes: both free, then one held (U's
// before V's, 0 before the limit), then both.  A production exactly at a
// bound counts as held, and a state whose production sits at a bound is
// found once however the rounding of the two regimes' solutions falls:
// the free regime and the held one are told apart by one comparison, of
// the free solution's production with the bound.
UniformStates FindUniformStates(const ModelParams& params) noexcept;

// The Jacobian of the regime; with both free, that of the free reaction.
void FillJacobian(const ModelParams& params, Seat seat_u, Seat seat_v, double* jacobian) noexcept;

}  // namespace patterna

#endif
