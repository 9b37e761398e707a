// The library's sine, with the same bits on every build: sin^2(pi x) for
// the linear analysis, sin(2 pi t) for the seeding band's edge.  The C
// runtimes' sin and cos differ in their last bits from one platform to the
// next, so the argument is reduced and the polynomials summed with +, -
// and * alone, which IEEE 754 rounds the same everywhere.
//
// Everything here is inline: a double returned from a function of
// another object would pass through the x87 stack on 32-bit x86.
#ifndef PATTERNA_ANALYSIS_SINE_H
#define PATTERNA_ANALYSIS_SINE_H

#include "analysis/magnitude.h"

namespace patterna {
namespace sine_detail {

constexpr double kPi = 3.141592653589793;

// floor(x) for 0 <= x: adding and taking away 2^52 rounds to an integer
// in the default rounding mode, and a step back fixes a rounding up.
// (libm's floor would return through the x87 stack on 32-bit x86.)
inline double Floor(double x) noexcept {
    constexpr double kTwo52 = 4503599627370496.0;
    if (!(x < kTwo52)) return x;  // already an integer
    double t = (x + kTwo52) - kTwo52;
    if (t > x) t -= 1.0;
    return t;
}

// Taylor series, Horner in t^2.  On |t| <= pi/4 the first omitted term is
// below 1e-19 of the result.
inline double SinPolynomial(double t) noexcept {
    const double t2 = t * t;
    double s = 1.0 / 355687428096000.0;        // 1/17!
    s = s * t2 - 1.0 / 1307674368000.0;       // 1/15!
    s = s * t2 + 1.0 / 6227020800.0;          // 1/13!
    s = s * t2 - 1.0 / 39916800.0;            // 1/11!
    s = s * t2 + 1.0 / 362880.0;              // 1/9!
    s = s * t2 - 1.0 / 5040.0;                // 1/7!
    s = s * t2 + 1.0 / 120.0;                 // 1/5!
    s = s * t2 - 1.0 / 6.0;                   // 1/3!
    return t + (t * t2) * s;
}

inline double CosPolynomial(double t) noexcept {
    const double t2 = t * t;
    double c = 1.0 / 6402373705728000.0;       // 1/18!
    c = c * t2 - 1.0 / 20922789888000.0;      // 1/16!
    c = c * t2 + 1.0 / 87178291200.0;         // 1/14!
    c = c * t2 - 1.0 / 479001600.0;           // 1/12!
    c = c * t2 + 1.0 / 3628800.0;             // 1/10!
    c = c * t2 - 1.0 / 40320.0;               // 1/8!
    c = c * t2 + 1.0 / 720.0;                 // 1/6!
    c = c * t2 - 1.0 / 24.0;                  // 1/4!
    c = c * t2 + 0.5;
    return 1.0 - t2 * c;
}

// sin(pi x) for 0 <= x <= 1/2: the sine's polynomial up to a quarter
// turn, the cosine's about the top beyond it.
inline double SinPiToHalf(double x) noexcept {
    return x <= 0.25 ? SinPolynomial(kPi * x) : CosPolynomial(kPi * (0.5 - x));
}

}  // namespace sine_detail

// sin^2(pi x) for any finite x (NaN for a NaN or an infinity), accurate to
// a few units in the last place, and exact (0, 1/2, 1) where x is a
// multiple of 1/4.
inline double SinSquaredPi(double x) noexcept {
    if (!(x - x == 0.0)) return x - x;  // NaN for NaN and infinities
    // sin^2(pi x) has period 1 and is even about 0 and about 1/2; every
    // reduction below is exact (the last by Sterbenz' lemma).
    x = Magnitude(x);
    x = x - sine_detail::Floor(x);
    if (x > 0.5) x = 1.0 - x;
    // sin^2(pi/4) = 1/2 exactly, which neither polynomial of pi/4 rounds
    // to: mode n/2 of n cells keeps its exact eigenvalue, -2.
    if (x == 0.25) return 0.5;
    const double s = sine_detail::SinPiToHalf(x);
    return s * s;
}

// sin(2 pi t) for 0 <= t < 1, to a few units in the last place; exactly
// 0, 1, 0 and -1 at the quarter turns.  The reductions are exact: the
// doubling, the half turn taken off (Sterbenz' lemma) and the mirror
// about the quarter turn.
inline double SinOfTurn(double t) noexcept {
    double x = t + t;
    const bool lower = x > 1.0;
    if (lower) x = x - 1.0;
    if (x > 0.5) x = 1.0 - x;
    const double s = sine_detail::SinPiToHalf(x);
    return lower ? -s : s;
}

}  // namespace patterna

#endif
