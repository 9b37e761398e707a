#include "analysis/band.h"

#include <cmath>

namespace patterna {

Band GrowingBand(const Linearisation& lin) noexcept {
    constexpr double kTwoPi = 6.283185307179586;
    const double* j = lin.jacobian;
    const double du = lin.diffusion_u, dv = lin.diffusion_v;
    Band band;
    // A mode grows where trace(s) > 0 or det(s) < 0.  trace(s) =
    // trace(J) - s*(du + dv) is positive near s = 0 when trace(J) > 0 and
    // for large s when du + dv < 0: neither leaves a finite band.
    if (j[0] + j[3] > 0.0 || du + dv < 0.0) return band;
    // det(s) = a*s^2 + b*s + c: negative on (s1, s2) with 0 < s1 < s2
    // exactly when a > 0, b < 0, c > 0 and the discriminant is positive.
    const double a = du * dv;
    const double b = -(j[0] * dv + j[3] * du);
    const double c = j[0] * j[3] - j[1] * j[2];
    if (!(a > 0.0 && b < 0.0 && c > 0.0)) return band;
    const double disc = b * b - 4.0 * (a * c);
    if (!(disc > 0.0)) return band;
    // The larger root directly, the smaller from the product of the roots.
    const double s2 = (std::sqrt(disc) - b) / (2.0 * a);
    const double s1 = c / (a * s2);
    if (!(s1 > 0.0 && s1 < s2)) return band;
    band.shortest = kTwoPi / std::sqrt(s2);
    band.longest = kTwoPi / std::sqrt(s1);
    return band;
}

}  // namespace patterna
