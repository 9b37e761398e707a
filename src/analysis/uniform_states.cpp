#include "analysis/uniform_states.h"

#include "analysis/magnitude.h"

namespace patterna {
namespace {

// The production of one species as the time step forms it.
double Production(const SpeciesParams& s, double u, double v) noexcept {
    return (u * s.coefU + v * s.coefV) + s.constant;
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

struct Solution {
    bool exists = false;
    double u = 0.0, v = 0.0;
    double det = 0.0;
};

Solution Solve(const ModelParams& p, Seat seat_u, Seat seat_v) noexcept {
    const Row ru = RowFor(seat_u, p.u, true);
    const Row rv = RowFor(seat_v, p.v, false);
    Solution s;
    s.det = ru.a * rv.b - ru.b * rv.a;
    if (!(s.det != 0.0)) return s;
    s.u = (ru.c * rv.b - ru.b * rv.c) / s.det;
    s.v = (ru.a * rv.c - ru.c * rv.a) / s.det;
    s.exists = s.u - s.u == 0.0 && s.v - s.v == 0.0;  // not overflowed
    return s;
}

int Sign(double x) noexcept { return (x > 0.0) - (x < 0.0); }

// Productions within this many roundings of their terms' size count as
// at the bound: a production that lies on a bound in the decimal
// settings lands on either side of it in binary, by about that much.
constexpr double kTieRoundings = 64.0 * 2.220446049250313e-16;

// The sign of p - bound at (u, v), 0 within rounding of the bound; 2 when
// p is NaN.
int Compare(const SpeciesParams& s, double u, double v, double bound) noexcept {
    const double p = Production(s, u, v);
    if (!(p == p)) return 2;
    const double size = ((Magnitude(u * s.coefU) + Magnitude(v * s.coefV)) + Magnitude(s.constant)) + Magnitude(bound);
    if (Magnitude(p - bound) <= kTieRoundings * size) return 0;
    return Sign(p - bound);
}

// The sign of (production - bound) at the solution of a regime that holds
// the species at that bound.  Along the other species' row the species'
// net free rate is linear, 0 at the free solution F, and the held
// solution H has decay * c = bound; so
//     p(H) - bound = -(det_F / det_H) * (p(F) - bound),
// and the sign is read from the free solution, with the comparison that
// decides the free regime too: at a bound exactly one of the two holds
// (or, where det_F and det_H have one sign and both hold off the bound,
// only the held one on it), whichever way either solution rounds.
// Without a free solution, at the held one itself.
int HeldSign(const SpeciesParams& s, double bound, const Solution& held, const Solution& free) noexcept {
    if (free.exists) {
        const int c = Compare(s, free.u, free.v, bound);
        if (c != 2) return -(Sign(free.det) * Sign(held.det)) * c;
    }
    return Compare(s, held.u, held.v, bound);
}

// Whether the species' bounded production at the regime's solution is
// what its seat assumes (ClampProduction: the limit first, then 0).  A
// production at a bound counts as held there.
bool SeatHolds(const SpeciesParams& s, Seat seat, const Solution& own, const Solution& free) noexcept {
    switch (seat) {
        case Seat::kFree:
            return Compare(s, own.u, own.v, 0.0) == 1 && Compare(s, own.u, own.v, s.limit) == -1;
        case Seat::kLimit: {
            // At a limit of 0 or below only a production above it is held
            // there (the zero seat takes the rest).
            const int c = HeldSign(s, s.limit, own, free);
            return c == 1 || (c == 0 && s.limit > 0.0);
        }
        case Seat::kZero: {
            const int c = HeldSign(s, 0.0, own, free);
            // Below a negative limit the production is held at 0 only if
            // it is not above the limit.
            return (c == -1 || c == 0) && (!(s.limit < 0.0) || Compare(s, own.u, own.v, s.limit) != 1);
        }
    }
    return false;
}

}  // namespace

void FillJacobian(const ModelParams& p, Seat seat_u, Seat seat_v, double* jacobian) noexcept {
    const bool free_u = seat_u == Seat::kFree;
    const bool free_v = seat_v == Seat::kFree;
    jacobian[0] = (free_u ? p.u.coefU : 0.0) - p.u.decay;
    jacobian[1] = free_u ? p.u.coefV : 0.0;
    jacobian[2] = free_v ? p.v.coefU : 0.0;
    jacobian[3] = (free_v ? p.v.coefV : 0.0) - p.v.decay;
}

UniformStates FindUniformStates(const ModelParams& params) noexcept {
    static const Seat kOrder[kMostUniformStates][2] = {
        {Seat::kFree, Seat::kFree},
        {Seat::kZero, Seat::kFree},  {Seat::kLimit, Seat::kFree},
        {Seat::kFree, Seat::kZero},  {Seat::kFree, Seat::kLimit},
        {Seat::kZero, Seat::kZero},  {Seat::kZero, Seat::kLimit},
        {Seat::kLimit, Seat::kZero}, {Seat::kLimit, Seat::kLimit},
    };
    Solution solutions[3][3];
    for (int su = 0; su < 3; ++su)
        for (int sv = 0; sv < 3; ++sv)
            solutions[su][sv] = Solve(params, static_cast<Seat>(su), static_cast<Seat>(sv));
    UniformStates result;
    for (const auto& seats : kOrder) {
        const int su = static_cast<int>(seats[0]), sv = static_cast<int>(seats[1]);
        const Solution& own = solutions[su][sv];
        if (!own.exists) continue;
        // U's pair differs in U's seat alone, V's in V's.
        if (!SeatHolds(params.u, seats[0], own, solutions[0][sv])) continue;
        if (!SeatHolds(params.v, seats[1], own, solutions[su][0])) continue;
        UniformState& state = result.states[result.count++];
        state.seat_u = seats[0];
        state.seat_v = seats[1];
        // Cramer's rule can leave a -0 where the state is zero.
        state.u = own.u + 0.0;
        state.v = own.v + 0.0;
        FillJacobian(params, seats[0], seats[1], state.jacobian);
    }
    return result;
}

}  // namespace patterna
