// One cosine mode of the linearised model.  On a mode whose undivided
// Laplacian eigenvalue is -sigma, the deviation from the steady state
// follows d/dt w = M w with
//     M = J - sigma * diag(D_U, D_V) / dx^2,
// and one explicit Euler step multiplies it by I + dt * M.
#ifndef PATTERNA_ANALYSIS_MODE_H
#define PATTERNA_ANALYSIS_MODE_H

#include <cstdint>

namespace patterna {

// The settings of the linearised model that every mode shares.
struct Linearisation {
    double jacobian[4];
    double diffusion_u, diffusion_v;  // diffusion / dx^2
    double dt;
};

struct ModeResult {
    double growth_rate;     // the largest real part of M's eigenvalues
    bool oscillates;        // M's eigenvalues are a complex pair
    double euler_radius2;   // the square of I + dt*M's spectral radius
    // The largest dt at which every eigenvalue of M with a negative real
    // part still gives an Euler factor of modulus at most 1; infinity
    // without such an eigenvalue.
    double dt_bound;
    // The largest growth rate that the Euler step gives an eigenvalue l
    // with Re l < 0, (|1 + dt*l|^2 - 1) / (2*dt) = Re l + dt*|l|^2/2
    // (written the second way, which does not cancel for a small dt):
    // at most 0 exactly while dt <= dt_bound.  -infinity without such
    // an eigenvalue.
    double euler_rate;
};

// kEulerRate: whether to fill euler_rate (left -infinity otherwise), which
// only the list of uniform states reads; the report's scans go without.
template <bool kEulerRate>
ModeResult AnalyseMode(const Linearisation& lin, double sigma) noexcept;
extern template ModeResult AnalyseMode<false>(const Linearisation&, double) noexcept;
extern template ModeResult AnalyseMode<true>(const Linearisation&, double) noexcept;

// x^n for n >= 0 by repeated squaring, in a fixed order.  (Inline: see
// analysis/sine.h.)
inline double PowerOf(double x, int32_t n) noexcept {
    double result = 1.0;
    double base = x;
    for (uint32_t e = static_cast<uint32_t>(n); e != 0; e >>= 1) {
        if (e & 1u) result *= base;
        base *= base;
    }
    return result;
}

}  // namespace patterna

#endif
