#include "analysis/grid_modes.h"

namespace patterna {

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

}  // namespace patterna
