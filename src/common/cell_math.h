// The arithmetic of one cell, shared by the planar and the line model and
// by every form of the sweeps (scalar and vector).  D is double or a
// vector of doubles with the same operators; each function below is the
// one place where its formula is written, and the grouping of every
// expression is the binding order of operations.
#ifndef PATTERNA_COMMON_CELL_MATH_H
#define PATTERNA_COMMON_CELL_MATH_H

#include <cstdint>

#include "patterna.h"

#if defined(__wasm__)
#include "common/exact_bounds.h"
#endif

namespace patterna {

// Settings of one species as the time steps use them.  The limit may be
// held in a type of its own that picks a faster ClampProduction, exact
// under what that type promises (see NonNegativeLimit).
template <typename D, typename Limit = D>
struct SpeciesTerms {
    D coefU, coefV, constant;
    Limit limit;
    D decay, diffusion;
};

// Everything one Euler step reads from the record, with dx^2 formed once.
template <typename D, typename Limit = D>
struct StepTerms {
    D dt;
    D dx2;
    SpeciesTerms<D, Limit> u;
    SpeciesTerms<D, Limit> v;
};

// A limit known not to be below zero (zero of either sign, positive,
// infinite or NaN).  Then ClampProduction is min(limit, max(0, p)) in
// the min/max instructions' own order, "a < b ? a : b": for p below zero
// both give +0, for a NaN p or limit both give p, else both the smaller.
template <typename D>
struct NonNegativeLimit {
    D value;
    explicit NonNegativeLimit(double limit) : value(limit) {}
};

inline SpeciesTerms<double> MakeSpeciesTerms(const SpeciesParams& s) {
    return {s.coefU, s.coefV, s.constant, s.limit, s.decay, s.diffusion};
}

inline StepTerms<double> MakeStepTerms(const ModelParams& p) {
    return {p.dt, p.dx * p.dx, MakeSpeciesTerms(p.u), MakeSpeciesTerms(p.v)};
}

// Bounds a production by its limit.  The upper test comes first, so a
// negative limit bounds every production above it; comparisons with NaN
// are false, so a NaN production passes and a NaN limit never bounds.
inline double ClampProduction(double p, double limit) {
#if defined(__wasm__)
    return wasm::ClampProductionExact(p, limit);  // the same tests, kept exact
#else
    if (limit < p) return limit;
    if (p < 0.0) return 0.0;
    return p;
#endif
}

// Unbounded production: the two products first, the constant last.
template <typename D, typename Limit>
inline D Production(D u, D v, const SpeciesTerms<D, Limit>& s) {
    return ClampProduction((u * s.coefU + v * s.coefV) + s.constant, s.limit);
}

// Five-point Laplacian before the division by dx^2: the neighbours in
// this order (x - 1, x + 1, y + 1, y - 1), then 4 x centre subtracted.
template <typename D>
inline D PlanarLaplacian(D west, D east, D north, D south, D centre) {
    return (((west + east) + north) + south) - D(4.0) * centre;
}

// Three-point Laplacian before the division by dx^2.
template <typename D>
inline D LineLaplacian(D left, D right, D centre) {
    return (left + right) - D(2.0) * centre;
}

// The diffusion part of the rate: multiplied by the coefficient before
// the division by dx^2.  The divisor is dx^2 itself or one of the exact
// stand-ins of common/exact_divisor.h.
template <typename D, typename Limit, typename Divisor>
inline D DiffusionPart(D laplacian, const SpeciesTerms<D, Limit>& s, Divisor dx2) {
    return (laplacian * s.diffusion) / dx2;
}

// The rest of the Euler step, given the diffusion part: reaction part
// plus diffusion part, the sum times dt, the old value added last.
template <typename D, typename Limit>
inline D EulerStepWith(D c, D production, D diffusionPart, const SpeciesTerms<D, Limit>& s, D dt) {
    return c + dt * ((production - s.decay * c) + diffusionPart);
}

// One explicit Euler step of one species.
template <typename D, typename Limit, typename Divisor>
inline D EulerStep(D c, D production, D laplacian, const SpeciesTerms<D, Limit>& s, D dt,
                   Divisor dx2) {
    return EulerStepWith(c, production, DiffusionPart(laplacian, s, dx2), s, dt);
}

// Truncation toward zero to a signed 32-bit integer.  NaN, infinities and
// values whose truncation is out of range give INT32_MIN; the range test
// comes first because an out-of-range conversion is undefined in C++.
inline int32_t TruncateToInt32(double x) {
    if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int32_t>(x);
    return INT32_MIN;
}

}  // namespace patterna

#endif
