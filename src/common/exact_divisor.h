// Stand-ins for the division by dx^2 that give the same result bit for
// bit.  When dx^2 is a power of two whose reciprocal is a normal power of
// two, x / dx^2 and x * (1 / dx^2) are both the correctly rounded value
// of the same exact real, subnormal results included; when dx^2 is 1 the
// division changes nothing (its dividend is always the result of a
// multiplication, so never a signalling NaN).
#ifndef PATTERNA_COMMON_EXACT_DIVISOR_H
#define PATTERNA_COMMON_EXACT_DIVISOR_H

namespace patterna {

enum class DivisorKind { kGeneral, kReciprocal, kUnit };

// How the division by dx2 may be done; *reciprocal receives 1 / dx2 when
// the answer is kReciprocal.
DivisorKind ClassifyDivisor(double dx2, double* reciprocal) noexcept;

template <typename D>
struct ReciprocalDivisor {
    D reciprocal;
};

template <typename D>
inline D operator/(D x, ReciprocalDivisor<D> d) {
    return x * d.reciprocal;
}

struct UnitDivisor {};

template <typename D>
inline D operator/(D x, UnitDivisor) {
    return x;
}

// Calls f with the divisor d in the fastest form that is exact for it:
// UnitDivisor, ReciprocalDivisor<D>, or D(d) itself.
template <typename D, typename F>
void WithExactDivisor(double d, F f) {
    double reciprocal = 0.0;
    switch (ClassifyDivisor(d, &reciprocal)) {
        case DivisorKind::kUnit:
            f(UnitDivisor{});
            break;
        case DivisorKind::kReciprocal:
            f(ReciprocalDivisor<D>{D(reciprocal)});
            break;
        default:
            f(D(d));
            break;
    }
}

}  // namespace patterna

#endif
