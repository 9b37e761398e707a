// The exported list of every uniform steady state, each with the linear
// theory about it.  A pure function of the record, like the report of
// linear_api.cpp; nothing is allocated.
#include <cstring>

#include "analysis/grid_modes.h"
#include "analysis/linearise.h"
#include "analysis/uniform_states.h"
#include "core/fp_environment.h"
#include "core/model_state.h"
#include "patterna.h"

namespace patterna {
namespace {

int32_t HeldCode(Seat seat) noexcept {
    switch (seat) {
        case Seat::kFree: return PATTERNA_HELD_FREE;
        case Seat::kZero: return PATTERNA_HELD_ZERO;
        case Seat::kLimit: return PATTERNA_HELD_LIMIT;
    }
    return PATTERNA_HELD_FREE;
}

PatternaStateReport Report(const ModelParams& params, const UniformState& state, int32_t width,
                           int32_t height) noexcept {
    const Linearisation lin = Linearise(params, state.jacobian);
    const GridScan scan = ScanGrid<true>(lin, width, height);
    PatternaStateReport r;
    std::memset(&r, 0, sizeof r);
    r.held_u = HeldCode(state.seat_u);
    r.held_v = HeldCode(state.seat_v);
    r.u = state.u;
    r.v = state.v;
    for (int i = 0; i < 4; ++i) r.jacobian[i] = state.jacobian[i];
    r.stable = scan.growth_rate > 0.0 ? 0 : 1;
    r.pattern = PatternOf(params.dt, scan, true);
    r.uniform_rate = scan.uniform.growth_rate;
    r.pattern_rate = scan.pattern_rate;
    r.mode_x = scan.pattern_x;
    r.mode_y = scan.pattern_y;
    r.pattern_wavelength = ModeWavelength(scan.pattern_x, width, scan.pattern_y, height);
    r.max_dt = scan.max_dt;
    // At dt = max_dt the bounding mode's rate is 0 but for its rounding,
    // which must not turn the verdict: within the bound nothing grows.
    r.euler_rate = params.dt <= scan.max_dt && scan.euler_rate > 0.0 ? 0.0 : scan.euler_rate;
    return r;
}

// Stable states first, then by u, then by v.
bool Before(const PatternaStateReport& a, const PatternaStateReport& b) noexcept {
    if (a.stable != b.stable) return a.stable > b.stable;
    if (a.u != b.u) return a.u < b.u;
    return a.v < b.v;
}

int32_t States(const ModelParams& params, int32_t line, int32_t capacity, PatternaStateReport* states) noexcept {
    const int32_t width = line ? kLineCells : params.width;
    const int32_t height = line ? 1 : params.height;
    if (!UsableRecord(params) || capacity < 0 || (capacity > 0 && states == nullptr) ||
        (line != 0 && line != 1) || width < 1 || height < 1) {
        // No more than kMostUniformStates entries are ever written, nor zeroed.
        if (capacity > 0 && states != nullptr) {
            const int32_t n = capacity < kMostUniformStates ? capacity : kMostUniformStates;
            std::memset(states, 0, sizeof *states * static_cast<size_t>(n));
        }
        return -1;
    }

    const UniformStates found = FindUniformStates(params);
    if (capacity == 0) return found.count;
    PatternaStateReport sorted[kMostUniformStates];
    for (int32_t i = 0; i < found.count; ++i) {
        // Insertion, stable: states equal in the order keep the regimes'.
        PatternaStateReport r = Report(params, found.states[i], width, height);
        int32_t j = i;
        for (; j > 0 && Before(r, sorted[j - 1]); --j) sorted[j] = sorted[j - 1];
        sorted[j] = r;
    }
    const int32_t n = found.count < capacity ? found.count : capacity;
    for (int32_t i = 0; i < n; ++i) states[i] = sorted[i];
    return found.count;
}

}  // namespace
}  // namespace patterna

extern "C" PATTERNA_API int32_t PATTERNA_CALL PatternaUniformStates(ModelParams params, int32_t line,
                                                                    int32_t capacity,
                                                                    PatternaStateReport* states) {
    patterna::DefaultFpEnvironment fp(&params);
    return patterna::States(params, line, capacity, states);
}
