#include "analysis/steady_state.h"

namespace patterna {
namespace {

enum class Seat { kFree, kZero, kLimit };

// The production of one species as the time step forms it.
double Production(const SpeciesParams& s, double u, double v) noexcept {
    return (u * s.coefU + v * s.coefV) + s.constant;
}

// Whether ClampProduction(p, limit) gives what the seat assumes.  A
// production exactly at 0 or at its limit counts as held there.
bool Consistent(Seat seat, double p, double limit) noexcept {
    switch (seat) {
        case Seat::kFree: return 0.0 < p && p < limit;
        case Seat::kLimit: return limit < p || p == limit;
        case Seat::kZero: return !(limit < p) && p <= 0.0;
    }
    return false;
}

// One row of the system a*U + b*V = c for a species in its seat.
struct Row {
    double a, b, c;
};

Row RowFor(Seat seat, const SpeciesParams& s, bool is_u) noexcept {
    if (seat == Seat::kFree) {
        // pU - decay*U = 0 with pU linear in U and V.
        return is_u ? Row{s.coefU - s.decay, s.coefV, -s.constant}
                    : Row{s.coefU, s.coefV - s.decay, -s.constant};
    }
    const double held = seat == Seat::kLimit ? s.limit : 0.0;
    return is_u ? Row{s.decay, 0.0, held} : Row{0.0, s.decay, held};
}

void FillJacobian(const ModelParams& p, Seat seat_u, Seat seat_v, double* jacobian) noexcept {
    const bool free_u = seat_u == Seat::kFree;
    const bool free_v = seat_v == Seat::kFree;
    jacobian[0] = (free_u ? p.u.coefU : 0.0) - p.u.decay;
    jacobian[1] = free_u ? p.u.coefV : 0.0;
    jacobian[2] = free_v ? p.v.coefU : 0.0;
    jacobian[3] = (free_v ? p.v.coefV : 0.0) - p.v.decay;
}

}  // namespace

SteadyState FindSteadyState(const ModelParams& params) noexcept {
    // Fewest productions at a bound first, then U's before V's, then 0
    // before the limit.
    static const Seat kOrder[9][2] = {
        {Seat::kFree, Seat::kFree},
        {Seat::kZero, Seat::kFree},  {Seat::kLimit, Seat::kFree},
        {Seat::kFree, Seat::kZero},  {Seat::kFree, Seat::kLimit},
        {Seat::kZero, Seat::kZero},  {Seat::kZero, Seat::kLimit},
        {Seat::kLimit, Seat::kZero}, {Seat::kLimit, Seat::kLimit},
    };
    SteadyState result;
    for (const auto& seats : kOrder) {
        const Row ru = RowFor(seats[0], params.u, true);
        const Row rv = RowFor(seats[1], params.v, false);
        const double det = ru.a * rv.b - ru.b * rv.a;
        if (!(det != 0.0)) continue;
        const double u = (ru.c * rv.b - ru.b * rv.c) / det;
        const double v = (ru.a * rv.c - ru.c * rv.a) / det;
        if (!(u - u == 0.0) || !(v - v == 0.0)) continue;  // overflowed
        if (!Consistent(seats[0], Production(params.u, u, v), params.u.limit)) continue;
        if (!Consistent(seats[1], Production(params.v, u, v), params.v.limit)) continue;
        result.state = seats[0] == Seat::kFree && seats[1] == Seat::kFree ? PATTERNA_STATE_INTERIOR
                                                                          : PATTERNA_STATE_CLAMPED;
        // Cramer's rule can leave a -0 where the state is zero.
        result.u = u + 0.0;
        result.v = v + 0.0;
        FillJacobian(params, seats[0], seats[1], result.jacobian);
        return result;
    }
    FillJacobian(params, Seat::kFree, Seat::kFree, result.jacobian);
    return result;
}

}  // namespace patterna
