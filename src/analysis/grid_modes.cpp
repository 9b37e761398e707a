#include "analysis/grid_modes.h"

#include <cmath>

#include "analysis/sine.h"

namespace patterna {

double ModeSigma(int32_t k, int32_t n) noexcept {
    return 4.0 * SinSquaredPi(static_cast<double>(k) / (2.0 * static_cast<double>(n)));
}

GridScan ScanGrid(const Linearisation& lin, int32_t width, int32_t height) noexcept {
    GridScan scan;
    scan.uniform = AnalyseMode(lin, 0.0);
    scan.growth_rate = scan.uniform.growth_rate;
    scan.max_dt = scan.uniform.dt_bound;
    scan.euler_radius2 = scan.uniform.euler_radius2;
    for (int32_t kx = 0; kx < width; ++kx) {
        const double sx = ModeSigma(kx, width);
        for (int32_t ky = kx == 0 ? 1 : 0; ky < height; ++ky) {
            const ModeResult m = AnalyseMode(lin, sx + ModeSigma(ky, height));
            if (m.growth_rate > 0.0) scan.other_mode_grows = true;
            if (m.growth_rate > scan.growth_rate) scan.growth_rate = m.growth_rate;
            if (m.dt_bound < scan.max_dt) scan.max_dt = m.dt_bound;
            if (m.euler_radius2 > scan.euler_radius2) {
                scan.euler_radius2 = m.euler_radius2;
                scan.mode_x = kx;
                scan.mode_y = ky;
            }
        }
    }
    return scan;
}

double ModeWavelength(int32_t kx, int32_t width, int32_t ky, int32_t height) noexcept {
    if (kx == 0 && ky == 0) return 0.0;
    // A mode of k half-waves over n cells has wavenumber pi*k/n per cell
    // along its axis; the wavelength is 2*pi over the length of the
    // wave vector.
    const double fx = static_cast<double>(kx) / static_cast<double>(width);
    const double fy = static_cast<double>(ky) / static_cast<double>(height);
    return 2.0 / std::sqrt(fx * fx + fy * fy);
}

}  // namespace patterna
