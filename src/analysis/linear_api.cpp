// The exported linear theory: the report of a record on the planar grid
// or on the line, and the dispersion relation for plotting.  Pure
// functions of the record; no model is read and nothing is allocated.
#include <cmath>
#include <cstring>

#include "analysis/band.h"
#include "analysis/grid_modes.h"
#include "analysis/linearise.h"
#include "analysis/magnitude.h"
#include "analysis/mode.h"
#include "analysis/sine.h"
#include "analysis/steady_state.h"
#include "core/fp_environment.h"
#include "core/model_state.h"
#include "patterna.h"

namespace patterna {
namespace {

int32_t Analyse(const ModelParams& params, int32_t width, int32_t height,
                PatternaLinearReport* report) noexcept {
    if (report == nullptr) return -1;
    std::memset(report, 0, sizeof *report);
    if (!UsableRecord(params) || width < 1 || height < 1) return -1;

    const SteadyState steady = FindSteadyState(params);
    const Linearisation lin = Linearise(params, steady.jacobian);
    const GridScan scan = ScanGrid<false>(lin, width, height);
    const Band band = GrowingBand(lin);

    report->state = steady.state;
    report->pattern = PatternOf(lin.dt, scan, false);
    report->u = steady.u;
    report->v = steady.v;
    for (int i = 0; i < 4; ++i) report->jacobian[i] = steady.jacobian[i];
    report->max_dt = scan.max_dt;
    report->growth_per_call = PowerOf(scan.euler_radius2, params.steps);
    report->wavelength = ModeWavelength(scan.mode_x, width, scan.mode_y, height);
    report->mode_x = scan.mode_x;
    report->mode_y = scan.mode_y;
    report->band_min = band.shortest;
    report->band_max = band.longest;
    report->growth_rate = scan.growth_rate;
    return 0;
}

}  // namespace
}  // namespace patterna

extern "C" PATTERNA_API int32_t PATTERNA_CALL PatternaLinearAnalysis(ModelParams params,
                                                                     PatternaLinearReport* report) {
    patterna::DefaultFpEnvironment fp(&params);
    return patterna::Analyse(params, params.width, params.height, report);
}

extern "C" PATTERNA_API int32_t PATTERNA_CALL PatternaLinearAnalysisLine(ModelParams params,
                                                                         PatternaLinearReport* report) {
    patterna::DefaultFpEnvironment fp(&params);
    return patterna::Analyse(params, patterna::kLineCells, 1, report);
}

extern "C" PATTERNA_API int32_t PATTERNA_CALL PatternaDispersion(ModelParams params, int32_t count,
                                                                 const double* wavelengths,
                                                                 double* growth_per_call) {
    patterna::DefaultFpEnvironment fp(&params);
    if (!patterna::UsableRecord(params) || count < 0) return -1;
    if (count > 0 && (wavelengths == nullptr || growth_per_call == nullptr)) return -1;
    const patterna::SteadyState steady = patterna::FindSteadyState(params);
    const patterna::Linearisation lin = patterna::Linearise(params, steady.jacobian);
    for (int32_t i = 0; i < count; ++i) {
        const double wavelength = patterna::Magnitude(wavelengths[i]);
        // A plane wave of wavelength L cells along x: the undivided
        // Laplacian's eigenvalue is -4*sin^2(pi/L).  0 and infinity stand
        // for the uniform mode.
        const bool uniform = wavelength == 0.0 || wavelength == HUGE_VAL;
        const double sigma = uniform ? 0.0 : 4.0 * patterna::SinSquaredPi(1.0 / wavelength);
        const patterna::ModeResult m = patterna::AnalyseMode<false>(lin, sigma);
        growth_per_call[i] = patterna::PowerOf(m.euler_radius2, params.steps);
    }
    return 0;
}
