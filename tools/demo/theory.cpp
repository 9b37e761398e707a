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

// The state the report is about, in the list of every state.
const PatternaStateReport* ReportedState(const Theory& theory) {
    for (const PatternaStateReport& s : theory.states) {
        if (s.u == theory.report.u && s.v == theory.report.v) return &s;
    }
    return nullptr;
}

std::string Held(const char* species, int32_t held) {
    switch (held) {
        case PATTERNA_HELD_ZERO: return std::string(species) + " held at 0";
        case PATTERNA_HELD_LIMIT: return std::string(species) + " held at its limit";
    }
    return std::string(species) + " free";
}

bool Extinct(const PatternaStateReport& s) { return s.u == 0.0 && s.v == 0.0; }

std::string Rate(double rate) { return Number(rate) + " per unit time"; }

// What grows from an unstable state, in words.
std::string Growth(const PatternaStateReport& s) {
    switch (s.pattern) {
        case PATTERNA_LINEAR_TURING:
            return "a pattern of wavelength " + Number(s.pattern_wavelength) + " cells grows (" +
                   Rate(s.pattern_rate) + ")";
        case PATTERNA_LINEAR_OSCILLATORY:
            return "the uniform mode oscillates and grows (" + Rate(s.uniform_rate) + ")";
        case PATTERNA_LINEAR_UNIFORM: return "the uniform mode grows (" + Rate(s.uniform_rate) + ")";
        case PATTERNA_LINEAR_TURING_HOPF:
            return "two instabilities: the uniform mode oscillates and grows (" + Rate(s.uniform_rate) +
                   ") and a stationary pattern of wavelength " + Number(s.pattern_wavelength) +
                   " cells grows too (" + Rate(s.pattern_rate) + ")";
    }
    return PatternName(s.pattern);
}

std::string StateLine(const PatternaStateReport& s) {
    std::string text = "u = " + Number(s.u) + ", v = " + Number(s.v) + " (" +
                       (s.held_u == s.held_v ? Held("both", s.held_u)
                                             : Held("U", s.held_u) + ", " + Held("V", s.held_v)) +
                       (Extinct(s) ? ", extinct" : "") + "): ";
    if (s.stable) return text + "stable";
    return text + "unstable, " + Growth(s);
}

std::string NumberWord(std::size_t n) {
    static const char* const kWords[] = {"no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
    return n < 10 ? kWords[n] : std::to_string(n);
}

// Empty unless several states are stable.
std::string Bistability(const Theory& theory) {
    std::size_t stable = 0;
    bool extinct = false;
    for (const PatternaStateReport& s : theory.states) {
        if (!s.stable) continue;
        ++stable;
        extinct = extinct || Extinct(s);
    }
    if (stable < 2) return "";
    return NumberWord(stable) + " stable uniform states: the run may end in " +
           (stable == 2 ? "either" : "any of them") + ", depending on where its seeds start" +
           (extinct ? "; one is the extinct state u = v = 0, where seeds that start low end" : "");
}

// How fast the time step grows a mode the equations damp, from the
// state's euler_rate: about 1 / (euler_rate x 2 steps x dt) calls.
std::string EulerGrowth(const Preset& preset, const PatternaStateReport* s) {
    if (s == nullptr || !(s->euler_rate > 0)) return "";
    const double calls = 1.0 / (s->euler_rate * 2.0 * preset.params.steps * preset.params.dt);
    if (calls < 1) return "; it grows a mode the equations damp by e within a single call (an explosion)";
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", calls);
    return std::string("; it grows a mode the equations damp by e in about ") + text + " calls" +
           (calls >= 100 ? " (a slow drift)" : "");
}

}  // namespace

Theory Analyse(const PatternaApi& api, const Preset& preset) {
    Theory theory;
    const bool line = preset.model == ModelKind::kLine;
    const auto analyse = line ? api.PatternaLinearAnalysisLine : api.PatternaLinearAnalysis;
    if (analyse == nullptr) return theory;
    theory.available = true;
    const double cells = line ? double(PATTERNA_LINE_CELLS) : double(preset.params.width) * preset.params.height;
    if (cells > kAnalysedCells) {
        theory.skipped = "the " + GridName(preset) + " has more than " +
                         std::to_string(static_cast<int64_t>(kAnalysedCells)) +
                         " cells (8192 x 8192), and the analysis visits every mode of the grid";
        return theory;
    }
    theory.analysed = analyse(preset.params, &theory.report) == 0;
    if (theory.analysed && api.PatternaUniformStates != nullptr) {
        // A reaction has at most nine uniform states.
        constexpr int32_t kMaxStates = 9;
        PatternaStateReport states[kMaxStates];
        const int32_t n = api.PatternaUniformStates(preset.params, line ? 1 : 0, kMaxStates, states);
        theory.listed = n >= 0;
        if (n > 0) theory.states.assign(states, states + (n < kMaxStates ? n : kMaxStates));
    }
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
    if (!theory.analysed || !(dt > r.max_dt)) return "";
    return Number(dt) + " is unstable for these rates on the " + GridName(preset) +
           ": explicit Euler needs dt <= " + NumberAtMost(r.max_dt) +
           " (decay and reaction included), else the time step itself grows " +
           ModeName(preset, r) + ", by a factor " + Number(r.growth_per_call) + " per call" +
           EulerGrowth(preset, ReportedState(theory));
}

std::string PatternName(int32_t pattern) {
    switch (pattern) {
        case PATTERNA_LINEAR_STABLE: return "stable";
        case PATTERNA_LINEAR_TURING: return "turing";
        case PATTERNA_LINEAR_OSCILLATORY: return "oscillatory";
        case PATTERNA_LINEAR_UNIFORM: return "uniform";
        case PATTERNA_LINEAR_EULER_UNSTABLE: return "euler_unstable";
        case PATTERNA_LINEAR_TURING_HOPF: return "turing_hopf";
    }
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
    if (!theory.skipped.empty()) return "linear theory: not run: " + theory.skipped;
    if (!theory.analysed) return "linear theory: the library cannot analyse these settings";
    const PatternaLinearReport& r = theory.report;
    const PatternaStateReport* reported = ReportedState(theory);
    std::string text;
    if (reported != nullptr && reported->pattern == PATTERNA_LINEAR_TURING_HOPF) {
        text = "linear theory: turing_hopf, " + Growth(*reported);
    } else {
        text = "linear theory: " + PatternName(r.pattern);
        if (r.pattern == PATTERNA_LINEAR_STABLE) {
            text += " (no mode grows)";
        } else {
            text += r.wavelength > 0 ? ", predicted wavelength " + Number(r.wavelength) + " cells"
                                     : ", the uniform mode fastest";
            text += ", growth x" + Number(r.growth_per_call) + " per call";
        }
    }
    if (theory.states.size() > 1) {
        text += "\n  " + NumberWord(theory.states.size()) + " uniform states (the prediction is about u = " +
                Number(r.u) + ", v = " + Number(r.v) + "):";
        for (const PatternaStateReport& s : theory.states) text += "\n    " + StateLine(s);
        const std::string bistable = Bistability(theory);
        if (!bistable.empty()) text += "\n  " + bistable;
    }
    return text;
}

std::string Explanation(const Preset& preset, const Theory& theory) {
    const PatternaLinearReport& r = theory.report;
    const ModelParams& p = preset.params;
    std::string out = preset.name + ": linear theory on the " + GridName(preset) + "\n";
    out += "  pattern          " + PatternName(r.pattern) + "\n";
    out += "  steady state     " + StateName(r.state) + ", u = " + Number(r.u) + ", v = " + Number(r.v) + "\n";
    out += "  jacobian         [" + Number(r.jacobian[0]) + ", " + Number(r.jacobian[1]) + "; " +
           Number(r.jacobian[2]) + ", " + Number(r.jacobian[3]) + "]\n";
    out += "  max dt           " + NumberAtMost(r.max_dt) + " (dt is " + Number(p.dt) +
           (p.dt > r.max_dt ? ", beyond it" : ", within it") + ")\n";
    out += "  fastest mode     " + ModeName(preset, r) + "\n";
    out += "  growth per call  " + Number(r.growth_per_call) + " (" + std::to_string(2 * p.steps) +
           " Euler steps)\n";
    out += "  growth rate      " + Number(r.growth_rate) + " per unit time\n";
    if (r.band_max > 0) {
        out += "  growing band     " + Number(r.band_min) + " to " + Number(r.band_max) +
               " cells (continuous equations)\n";
    } else {
        out += "  growing band     none\n";
    }
    if (!theory.listed) return out;
    std::size_t stable = 0;
    for (const PatternaStateReport& s : theory.states) stable += s.stable ? 1 : 0;
    out += "  uniform states   " + std::to_string(theory.states.size()) + " (" + std::to_string(stable) +
           " stable), stable first\n";
    for (std::size_t i = 0; i < theory.states.size(); ++i) {
        const PatternaStateReport& s = theory.states[i];
        out += "    " + std::to_string(i + 1) + ". " + StateLine(s) + "\n";
        out += "       pattern " + PatternName(s.pattern) + "; uniform mode " + Rate(s.uniform_rate);
        if (s.mode_x != 0 || s.mode_y != 0) {
            out += "; fastest other mode (" + std::to_string(s.mode_x) + ", " + std::to_string(s.mode_y) +
                   "), wavelength " + Number(s.pattern_wavelength) + " cells, " + Rate(s.pattern_rate);
        }
        out += "\n       max dt " + NumberAtMost(s.max_dt) + "; Euler step's growth of damped modes " +
               (s.euler_rate > 0 ? Rate(s.euler_rate) + EulerGrowth(preset, &s)
                                 : std::string("none (dt within the bound)")) +
               "\n";
    }
    const std::string bistable = Bistability(theory);
    if (!bistable.empty()) out += "  " + bistable + "\n";
    return out;
}

}  // namespace demo
