#include "analysis/mode.h"

#include <cmath>
#include <limits>

#include "analysis/magnitude.h"

namespace patterna {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The bound from one real eigenvalue: |1 + dt*l| <= 1 for dt <= -2/l.
double RealBound(double l) noexcept { return l < 0.0 ? -2.0 / l : kInfinity; }

// The Euler step's growth rate of one real eigenvalue the equations damp.
double RealEulerRate(double l, double dt) noexcept {
    return l < 0.0 ? l + (dt * (l * l)) * 0.5 : -kInfinity;
}

}  // namespace

template <bool kEulerRate>
ModeResult AnalyseMode(const Linearisation& lin, double sigma) noexcept {
    const double m11 = lin.jacobian[0] - sigma * lin.diffusion_u;
    const double m12 = lin.jacobian[1];
    const double m21 = lin.jacobian[2];
    const double m22 = lin.jacobian[3] - sigma * lin.diffusion_v;
    const double half_trace = (m11 + m22) * 0.5;
    const double det = m11 * m22 - m12 * m21;
    // The difference of the diagonal keeps the discriminant exact in sign
    // where trace^2 and 4*det nearly cancel: disc = ((m11-m22)/2)^2 + m12*m21.
    const double half_gap = (m11 - m22) * 0.5;
    const double disc = half_gap * half_gap + m12 * m21;
    const double dt = lin.dt;

    ModeResult r;
    if (disc < 0.0) {
        // lambda = half_trace +- i*sqrt(-disc); |lambda|^2 = half_trace^2 - disc.
        const double step_re = 1.0 + dt * half_trace;
        r.growth_rate = half_trace;
        r.oscillates = true;
        r.euler_radius2 = step_re * step_re + (dt * dt) * (-disc);
        const double modulus2 = half_trace * half_trace - disc;
        r.dt_bound = half_trace < 0.0 ? (-2.0 * half_trace) / modulus2 : kInfinity;
        r.euler_rate = -kInfinity;
        if (kEulerRate && half_trace < 0.0) r.euler_rate = half_trace + (dt * modulus2) * 0.5;
        return r;
    }
    // Two real eigenvalues; the smaller in magnitude comes from det/other,
    // which avoids the cancellation of half_trace - sqrt(disc).
    const double root = std::sqrt(disc);
    double l_big, l_other;
    if (half_trace >= 0.0) {
        l_big = half_trace + root;
        l_other = l_big != 0.0 ? det / l_big : 0.0;
    } else {
        l_big = half_trace - root;
        l_other = det / l_big;
    }
    const double a = Magnitude(1.0 + dt * l_big);
    const double b = Magnitude(1.0 + dt * l_other);
    const double radius = a < b ? b : a;
    r.growth_rate = l_big < l_other ? l_other : l_big;
    r.oscillates = false;
    r.euler_radius2 = radius * radius;
    const double bound_big = RealBound(l_big);
    const double bound_other = RealBound(l_other);
    r.dt_bound = bound_big < bound_other ? bound_big : bound_other;
    r.euler_rate = -kInfinity;
    if (kEulerRate) {
        const double rate_big = RealEulerRate(l_big, dt);
        const double rate_other = RealEulerRate(l_other, dt);
        r.euler_rate = rate_big < rate_other ? rate_other : rate_big;
    }
    return r;
}

template ModeResult AnalyseMode<false>(const Linearisation&, double) noexcept;
template ModeResult AnalyseMode<true>(const Linearisation&, double) noexcept;

}  // namespace patterna
