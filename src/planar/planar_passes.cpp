#include "planar/planar_passes.h"

#include <cstddef>

#include "core/threads.h"
#include "planar/planar_split.h"

namespace patterna {

namespace {

constexpr int32_t kMostPerPass = 8;

int32_t g_forcedPerPass = 0;
int32_t g_forcedStripRows = 0;

// Strips of this many rows once a pass's columns in flight (its stages
// plus five, four fields each) would not fit in this many bytes: below
// that whole columns stay in the second-level cache and strips only add
// the rows they share (measured 12 % slower at 2048² with four iterations
// a pass, 5 % faster with eight).
constexpr int32_t kStripRows = 512;
constexpr std::size_t kStripColumnsBytes = std::size_t{1} << 20;

// The most iterations whose columns in flight (two per stage plus the
// margins, four fields each) fit in budget bytes, at least one.
int32_t IterationsWithin(std::size_t columnBytes, std::size_t budget) noexcept {
    int32_t perPass = 1;
    while (perPass < kMostPerPass && (2 * (perPass + 1) + 3) * columnBytes <= budget) ++perPass;
    return perPass;
}

}  // namespace

int32_t PlanarIterationsPerPass(int32_t nx, int32_t ny) noexcept {
    if (g_forcedPerPass > 0) return g_forcedPerPass;
    const std::size_t columnBytes = static_cast<std::size_t>(ny) * 4 * sizeof(double);
    // Within about 2 MB, the second-level cache and a share of the third:
    // measured best wherever that allows several iterations.
    const int32_t inSecondLevel = IterationsWithin(columnBytes, std::size_t{1} << 21);
    // Tall columns allow few iterations or one within that, and a pass
    // that does one iteration streams all four fields through memory.
    // Their columns in flight still fit a share of the third-level cache:
    // 16 MB on one thread, 8 MB for each band on several.  On tall grids
    // this measured up to about 1.6 times faster on one core and 1.7
    // times on eight (bench/README.md).
    const int32_t threads = ThreadsAvailable();
    if (threads <= 1) {
        const int32_t inThirdLevel = IterationsWithin(columnBytes, std::size_t{16} << 20);
        return inThirdLevel > inSecondLevel ? inThirdLevel : inSecondLevel;
    }
    int32_t inThirdLevel = IterationsWithin(columnBytes, std::size_t{8} << 20);
    // But not so many that the bands, at least two columns per stage wide,
    // would be fewer than the threads: on a narrow grid the threads are
    // worth more than the longer pass.
    const int32_t width = nx - 2;
    while (inThirdLevel > inSecondLevel && WidestBandCount(width, inThirdLevel) < threads) --inThirdLevel;
    return inThirdLevel > inSecondLevel ? inThirdLevel : inSecondLevel;
}

int32_t PlanarStripRows(int32_t ny, int32_t stages, int32_t width) noexcept {
    const int32_t rows = ny - 2;
    int32_t strip = g_forcedStripRows;
    if (strip == 0) {
        const std::size_t inFlight = static_cast<std::size_t>(stages + 5) * 4 * sizeof(double) *
                                     static_cast<std::size_t>(ny);
        if (inFlight <= kStripColumnsBytes || rows <= 2 * kStripRows) return rows > 1 ? rows : 1;
        strip = kStripRows;
    }
    // Each stage moves a strip's rows up by one vector, and a strip must
    // still reach below the first at the last stage.
    const int32_t least = (stages + 1) * width;
    if (strip < least) strip = least;
    strip = (strip + 15) / 16 * 16;
    return strip < rows ? strip : (rows > 1 ? rows : 1);
}

namespace testing {
void ForceStripRows(int32_t rows) noexcept { g_forcedStripRows = rows > 0 ? rows : 0; }
void ForceIterationsPerPass(int32_t n) noexcept {
    g_forcedPerPass = n < 0 ? 0 : n > kMostPerPass ? kMostPerPass : n;
}
}  // namespace testing

}  // namespace patterna
