#include "analysis/grid_modes.h"

#include <limits>

namespace patterna {

namespace {

// Rows of sigma along y kept for the whole scan, which otherwise would
// compute each of them once per column (8 KB of stack: nothing is
// allocated).  A taller grid computes the rows past these as it goes.
constexpr int32_t kCachedRows = 1024;

}  // namespace

template <bool kStates>
GridScan ScanGrid(const Linearisation& lin, int32_t width, int32_t height) noexcept {
    GridScan scan;
    scan.uniform = AnalyseMode<kStates>(lin, 0.0);
    scan.growth_rate = scan.uniform.growth_rate;
    scan.max_dt = scan.uniform.dt_bound;
    scan.euler_rate = scan.uniform.euler_rate;
    scan.euler_radius2 = scan.uniform.euler_radius2;
    scan.pattern_rate = -std::numeric_limits<double>::infinity();
    double sigmaY[kCachedRows];
    const int32_t cached = height < kCachedRows ? height : kCachedRows;
    for (int32_t ky = 0; ky < cached; ++ky) sigmaY[ky] = ModeSigma(ky, height);
    // On a square grid mode (b, a) has the same sigma bits as (a, b), so
    // the same result, and comes later in the order: only ky >= kx is
    // visited.  Every extreme is then the same, bits included, and so is
    // the first mode to reach it, which is always one with ky >= kx.
    const bool square = width == height;
    for (int32_t kx = 0; kx < width; ++kx) {
        const double sx = ModeSigma(kx, width);
        for (int32_t ky = kx == 0 ? 1 : square ? kx : 0; ky < height; ++ky) {
            const double sy = ky < cached ? sigmaY[ky] : ModeSigma(ky, height);
            const ModeResult m = AnalyseMode<kStates>(lin, sx + sy);
            if (m.growth_rate > 0.0) scan.other_mode_grows = true;
            if (m.growth_rate > scan.growth_rate) scan.growth_rate = m.growth_rate;
            if (m.dt_bound < scan.max_dt) scan.max_dt = m.dt_bound;
            if (kStates) {
                if (m.growth_rate > 0.0 && !m.oscillates) scan.stationary_mode_grows = true;
                if (m.growth_rate > scan.pattern_rate) {
                    scan.pattern_rate = m.growth_rate;
                    scan.pattern_x = kx;
                    scan.pattern_y = ky;
                }
                if (m.euler_rate > scan.euler_rate) scan.euler_rate = m.euler_rate;
            }
            if (m.euler_radius2 > scan.euler_radius2) {
                scan.euler_radius2 = m.euler_radius2;
                scan.mode_x = kx;
                scan.mode_y = ky;
            }
        }
    }
    return scan;
}

template GridScan ScanGrid<false>(const Linearisation&, int32_t, int32_t) noexcept;
template GridScan ScanGrid<true>(const Linearisation&, int32_t, int32_t) noexcept;

}  // namespace patterna
