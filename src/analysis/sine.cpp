#include "analysis/sine.h"

#include <cmath>

namespace patterna {
namespace {

constexpr double kPi = 3.141592653589793;

// Taylor series, Horner in t^2.  On |t| <= pi/4 the first omitted term is
// below 1e-19 of the result.
double SinPolynomial(double t) noexcept {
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

double CosPolynomial(double t) noexcept {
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

}  // namespace

double SinSquaredPi(double x) noexcept {
    if (!std::isfinite(x)) return x - x;  // NaN
    // sin^2(pi x) has period 1 and is even about 0 and about 1/2; both
    // reductions below are exact (the second by Sterbenz' lemma).
    x = std::fabs(x);
    x = x - std::floor(x);
    if (x > 0.5) x = 1.0 - x;
    const double s = x <= 0.25 ? SinPolynomial(kPi * x) : CosPolynomial(kPi * (0.5 - x));
    return s * s;
}

}  // namespace patterna
