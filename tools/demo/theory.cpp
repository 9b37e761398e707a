/*
 * Turns the library's linear analysis of a preset into text for messages and reports. Analyse runs
 * first and fills a Theory; the text builders for faults, predictions and explanations then only
 * read it, together with the preset, and keep no state of their own. The two flags in Theory say
 * how far the analysis got, and the report holds results only when analysed is true. The helpers
 * in the unnamed namespace fix how numbers, grids and modes are worded, so every message words
 * them alike.
 */
#include "theory.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace demo {
namespace {

// Six significant digits, rounded to nearest, so the text can lie slightly above the value. Use
// NumberAtMost for a limit the reader may copy.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// The shortest text of at least six digits that does not exceed a bound,
// so that a dt written as printed is within it.
std::string NumberAtMost(double bound) {
    // Rounding to nearest may go up, so digits are added until the text reads back no larger than
    // the bound. For 0.12345678, six digits give 0.123457 and seven give 0.1234568, both too
    // large; eight give the bound itself. Seventeen digits reproduce any finite double, so the
    // loop needs no further fallback.
    char text[40];
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, bound);
        if (std::strtod(text, nullptr) <= bound) break;
    }
    return text;
}

std::string GridName(const Preset& preset) {
    if (preset.model == ModelKind::kLine) return "line of " + std::to_string(PATTERNA_LINE_CELLS) + " cells";
    return std::to_string(preset.params.width) + "x" + std::to_string(preset.params.height) + " grid";
}

std::string ModeName(const Preset& preset, const PatternaLinearReport& r) {
    // The uniform mode has no wavelength to print, so it is named before the wavelength is
    // appended.
    if (r.mode_x == 0 && r.mode_y == 0) return "the uniform mode";
    std::string mode = preset.model == ModelKind::kLine
                           ? "mode " + std::to_string(r.mode_x)
                           : "mode (" + std::to_string(r.mode_x) + ", " + std::to_string(r.mode_y) + ")";
    return mode + ", wavelength " + Number(r.wavelength) + " cells";
}

}  // namespace

Theory Analyse(const PatternaApi& api, const Preset& preset) {
    Theory theory;
    const bool line = preset.model == ModelKind::kLine;
    const auto analyse = line ? api.PatternaLinearAnalysisLine : api.PatternaLinearAnalysis;
    // Returning here leaves both flags false and the report zeroed, which Prediction tells apart
    // from a library that refused the settings.
    if (analyse == nullptr) return theory;
    theory.available = true;
    theory.analysed = analyse(preset.params, &theory.report) == 0;
    return theory;
}

std::string DtOrigin(const std::string& preset_path, const std::vector<std::string>& sets) {
    std::string origin = preset_path;
    for (const std::string& set : sets) {
        // A match at position 0 is a prefix test. The loop runs on after a match, so of "dt=0.1"
        // and "dt=0.2" the later one is named.
        if (set.rfind("dt=", 0) == 0) origin = "--set " + set;
    }
    return origin;
}

std::string StabilityFault(const Preset& preset, const Theory& theory) {
    const PatternaLinearReport& r = theory.report;
    const double dt = preset.params.dt;
    // Without the analysed test, a report still at its zeros would make any positive dt look
    // unstable. A dt equal to max_dt is accepted.
    if (!theory.analysed || !(dt > r.max_dt)) return "";
    return Number(dt) + " is unstable for these rates on the " + GridName(preset) +
           ": explicit Euler needs dt <= " + NumberAtMost(r.max_dt) +
           " (decay and reaction included), else the time step itself grows " +
           ModeName(preset, r) + ", by a factor " + Number(r.growth_per_call) + " per call";
}

std::string PatternName(int32_t pattern) {
    switch (pattern) {
        case PATTERNA_LINEAR_STABLE: return "stable";
        case PATTERNA_LINEAR_TURING: return "turing";
        case PATTERNA_LINEAR_OSCILLATORY: return "oscillatory";
        case PATTERNA_LINEAR_UNIFORM: return "uniform";
        case PATTERNA_LINEAR_EULER_UNSTABLE: return "euler_unstable";
    }
    // A code with no name here is still shown by its number.
    return "unknown (" + std::to_string(pattern) + ")";
}

std::string StateName(int32_t state) {
    switch (state) {
        case PATTERNA_STATE_NONE: return "none";
        case PATTERNA_STATE_INTERIOR: return "interior";
        case PATTERNA_STATE_CLAMPED: return "clamped";
    }
    return "unknown (" + std::to_string(state) + ")";
}

std::string Prediction(const Theory& theory) {
    if (!theory.available) return "linear theory: not in this library";
    if (!theory.analysed) return "linear theory: the library cannot analyse these settings";
    const PatternaLinearReport& r = theory.report;
    std::string text = "linear theory: " + PatternName(r.pattern);
    if (r.pattern == PATTERNA_LINEAR_STABLE) return text + " (no mode grows)";
    // A wavelength of zero marks the uniform mode as the fastest-growing one.
    text += r.wavelength > 0 ? ", predicted wavelength " + Number(r.wavelength) + " cells"
                             : ", the uniform mode fastest";
    return text + ", growth x" + Number(r.growth_per_call) + " per call";
}

std::string Explanation(const Preset& preset, const Theory& theory) {
    const PatternaLinearReport& r = theory.report;
    const ModelParams& p = preset.params;
    std::string out = preset.name + ": linear theory on the " + GridName(preset) + "\n";
    out += "  pattern          " + PatternName(r.pattern) + "\n";
    out += "  steady state     " + StateName(r.state) + ", u = " + Number(r.u) + ", v = " + Number(r.v) + "\n";
    out += "  jacobian         [" + Number(r.jacobian[0]) + ", " + Number(r.jacobian[1]) + "; " +
           Number(r.jacobian[2]) + ", " + Number(r.jacobian[3]) + "]\n";
    // The comparison uses the unrounded values, not the printed ones.
    out += "  max dt           " + NumberAtMost(r.max_dt) + " (dt is " + Number(p.dt) +
           (p.dt > r.max_dt ? ", beyond it" : ", within it") + ")\n";
    out += "  fastest mode     " + ModeName(preset, r) + "\n";
    // One call advances two Euler steps for each unit of steps, so steps = 8 prints 16.
    out += "  growth per call  " + Number(r.growth_per_call) + " (" + std::to_string(2 * p.steps) +
           " Euler steps)\n";
    out += "  growth rate      " + Number(r.growth_rate) + " per unit time\n";
    if (r.band_max > 0) {
        out += "  growing band     " + Number(r.band_min) + " to " + Number(r.band_max) +
               " cells (continuous equations)\n";
    } else {
        out += "  growing band     none\n";
    }
    return out;
}

}  // namespace demo
