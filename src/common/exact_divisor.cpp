#include "common/exact_divisor.h"

#include <cmath>

namespace patterna {

namespace {

// Whether d is a finite positive power of two (subnormal ones included).
bool IsPowerOfTwo(double d) {
    if (!(d > 0.0) || !std::isfinite(d)) return false;
    int exponent = 0;
    return std::frexp(d, &exponent) == 0.5;
}

}  // namespace

DivisorKind ClassifyDivisor(double dx2, double* reciprocal) noexcept {
    if (dx2 == 1.0) return DivisorKind::kUnit;
    if (!IsPowerOfTwo(dx2)) return DivisorKind::kGeneral;
    const double r = 1.0 / dx2;
    // The reciprocal must itself be exact: a normal power of two, neither
    // rounded to infinity nor to a subnormal.
    if (!std::isnormal(r) || !IsPowerOfTwo(r)) return DivisorKind::kGeneral;
    *reciprocal = r;
    return DivisorKind::kReciprocal;
}

}  // namespace patterna
