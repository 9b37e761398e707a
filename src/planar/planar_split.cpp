/*
 * Decides how many threads and pieces a planar step or a colour view is worth, from the model's
 * interior size, the threads available and a minimum of work for each thread. Both decisions read
 * g_model afresh on every call and fall back to one when sharing would not pay. The minimums and
 * the bands per thread are variables so that the testing functions can replace them.
 */
#include "planar/planar_split.h"

#include <cstddef>

#include "core/model_state.h"
#include "core/threads.h"

namespace patterna {

namespace {
int64_t g_minStepWork = kMinStepWorkPerThread;
int64_t g_minViewWork = kMinViewWorkPerThread;
int32_t g_bandsPerThread = kBandsPerThread;
}  // namespace

PlanarBandPlan PlanarStepBands(int32_t steps, int32_t perPass) noexcept {
    const int32_t available = ThreadsAvailable();
    if (available <= 1) return {1, 1};
    const int32_t width = g_model.nx - 2;
    const int64_t height = g_model.ny - 2;
    const int32_t widest = WidestBandCount(width, steps < perPass ? steps : perPass);
    // (Past a million iterations the count only needs to be large.)
    const int64_t work = width * height * 2 * (steps < (1 << 20) ? steps : (1 << 20));
    // One iteration on a 256 by 256 interior is 131072 updates, enough for 2 threads at the
    // default 65536.
    const int64_t byWork = work / g_minStepWork;
    int32_t threads = available;
    // Zero on a grid too narrow for one band, which the test below turns into a single-thread
    // plan.
    if (threads > widest) threads = widest;
    if (threads > byWork) threads = static_cast<int32_t>(byWork);
    if (threads <= 1) return {1, 1};
    int32_t bands = threads * g_bandsPerThread;
    if (bands > widest) bands = widest;
    if (bands > kMaxProgressParts) bands = kMaxProgressParts;
    return {threads, bands};
}

int32_t ViewParts(int32_t* rowsPerPart) noexcept {
    const int32_t width = g_model.nx - 2;
    const int32_t height = g_model.ny - 2;
    *rowsPerPart = height;
    const int32_t available = ThreadsAvailable();
    if (available <= 1 || width < 1 || height < 1) return 1;
    const int64_t byWork = int64_t{width} * height / g_minViewWork;
    int32_t parts = available;
    if (parts > byWork) parts = static_cast<int32_t>(byWork);
    if (parts <= 1) return 1;
    // Whole tiles of 16 rows, so that every part starts where a vector
    // starts.
    const int32_t tiles = (height + 15) / 16;
    if (parts > tiles) parts = tiles;
    const int32_t tilesPerPart = (tiles + parts - 1) / parts;
    *rowsPerPart = 16 * tilesPerPart;
    // Rounding up can leave fewer parts than planned: 80 rows in 4 parts make 5 tiles, 2 a part,
    // so 3 parts of 32 rows.
    return (height + *rowsPerPart - 1) / *rowsPerPart;
}

namespace testing {
void SetMinimumThreadWork(int64_t step, int64_t view) noexcept {
    // Kept at least 1, since both are divisors.
    g_minStepWork = step > 0 ? step : 1;
    g_minViewWork = view > 0 ? view : 1;
}
void SetBandsPerThread(int32_t bands) noexcept { g_bandsPerThread = bands > 0 ? bands : kBandsPerThread; }
}  // namespace testing

}  // namespace patterna
