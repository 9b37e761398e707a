#include "common/exact_divisor.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace patterna {

namespace {

// Whether d is a finite positive power of two (subnormal ones included),
// read from its bits: a library call returning a double would come back
// through the x87 unit on 32-bit x86.
bool IsPowerOfTwo(double d) {
    if (!(d > 0.0)) return false;
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    const uint64_t exponent = bits >> 52;  // the sign is 0
    const uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    if (exponent == 0x7FF) return false;                    // infinity
    if (exponent == 0) return (mantissa & (mantissa - 1)) == 0;  // subnormal
    return mantissa == 0;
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
