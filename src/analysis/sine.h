// sin^2(pi x) with the same bits on every build.  The C runtimes' sin and
// cos differ in their last bits from one platform to the next, so the
// analysis reduces the argument and sums its own polynomials with +, -
// and * alone, which IEEE 754 rounds the same everywhere.
#ifndef PATTERNA_ANALYSIS_SINE_H
#define PATTERNA_ANALYSIS_SINE_H

namespace patterna {

// sin^2(pi x) for any finite x (NaN for a NaN or an infinity), accurate to
// a few units in the last place.
double SinSquaredPi(double x) noexcept;

}  // namespace patterna

#endif
