// All cosine modes of a grid of width x height cells with zero-flux
// borders.  cos(pi*k*(x + 1/2)/n) is an exact eigenvector of the
// undivided three-point Laplacian with the mirrored ghost cells, with
// eigenvalue -4*sin^2(pi*k/(2n)), k = 0 .. n-1; the five-point Laplacian's
// modes are the products along x and y, whose eigenvalues add.
#ifndef PATTERNA_ANALYSIS_GRID_MODES_H
#define PATTERNA_ANALYSIS_GRID_MODES_H

#include <cmath>
#include <cstdint>

#include "analysis/mode.h"
#include "analysis/sine.h"
#include "patterna.h"

namespace patterna {

struct GridScan {
    ModeResult uniform;            // the mode (0, 0)
    bool other_mode_grows = false; // some mode but the uniform one has growth_rate > 0
    bool stationary_mode_grows = false;  // ... and has real eigenvalues
    double growth_rate;            // the largest over all modes
    double max_dt;                 // the smallest dt_bound over all modes
    double euler_rate;             // the largest over all modes
    double euler_radius2;          // the largest over all modes ...
    int32_t mode_x = 0, mode_y = 0;  // ... first reached at this mode
    double pattern_rate;           // the largest growth_rate but the uniform mode's
    int32_t pattern_x = 0, pattern_y = 0;  // ... first reached at this mode
};

// sigma of mode k of n cells: 4*sin^2(pi*k/(2n)).  (Inline, as the
// functions of analysis/sine.h.)
inline double ModeSigma(int32_t k, int32_t n) noexcept {
    return 4.0 * SinSquaredPi(static_cast<double>(k) / (2.0 * static_cast<double>(n)));
}

// Gives what a visit of every mode, x outer and y inner, in ascending
// order, gives (a square grid skips the mirrored half); pattern_rate is
// -infinity on a single cell, which has no other mode.  Takes time in
// proportion to width * height.
// kStates: whether to fill what only the list of uniform states reads
// (stationary_mode_grows, euler_rate, pattern_rate and its mode); the
// report's scan goes without, at about three quarters of the time.
template <bool kStates>
GridScan ScanGrid(const Linearisation& lin, int32_t width, int32_t height) noexcept;
extern template GridScan ScanGrid<false>(const Linearisation&, int32_t, int32_t) noexcept;
extern template GridScan ScanGrid<true>(const Linearisation&, int32_t, int32_t) noexcept;

// PATTERNA_LINEAR_* for a state with this scan.  TURING_HOPF (a growing
// uniform oscillation beside a growing stationary mode) only where asked:
// PatternaLinearAnalysis keeps the five values that 1.2 hosts know.
inline int32_t PatternOf(double dt, const GridScan& scan, bool turing_hopf) noexcept {
    if (dt > scan.max_dt) return PATTERNA_LINEAR_EULER_UNSTABLE;
    if (scan.uniform.growth_rate > 0.0) {
        if (!scan.uniform.oscillates) return PATTERNA_LINEAR_UNIFORM;
        return turing_hopf && scan.stationary_mode_grows ? PATTERNA_LINEAR_TURING_HOPF
                                                         : PATTERNA_LINEAR_OSCILLATORY;
    }
    if (scan.other_mode_grows) return PATTERNA_LINEAR_TURING;
    return PATTERNA_LINEAR_STABLE;
}

// The wavelength in cells of mode (kx, ky), 0 for the uniform mode.  A
// mode of k half-waves over n cells has wavenumber pi*k/n per cell along
// its axis; the wavelength is 2*pi over the length of the wave vector.
inline double ModeWavelength(int32_t kx, int32_t width, int32_t ky, int32_t height) noexcept {
    if (kx == 0 && ky == 0) return 0.0;
    const double fx = static_cast<double>(kx) / static_cast<double>(width);
    const double fy = static_cast<double>(ky) / static_cast<double>(height);
    return 2.0 / std::sqrt(fx * fx + fy * fy);
}

}  // namespace patterna

#endif
