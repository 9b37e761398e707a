// What the library's linear theory says about a preset: the exact
// explicit-Euler bound behind the stability warning and --strict, the
// predicted pattern for the summary, and the whole report for --explain;
// every uniform state with its stability, and bistability in words.
#ifndef PATTERNA_DEMO_THEORY_H
#define PATTERNA_DEMO_THEORY_H

#include <string>
#include <vector>

#include "library_loader.h"
#include "preset.h"

namespace demo {

struct Theory {
    bool available = false;  // the library has the analysis (1.1 libraries may not)
    bool analysed = false;   // ... and it took the record
    std::string skipped;     // why the analysis was not run, when it was not
    PatternaLinearReport report{};
    bool listed = false;     // the library listed every uniform state (1.3 on)
    std::vector<PatternaStateReport> states;  // stable first, then by u
};

// The largest grid the demo analyses: the analysis visits every mode of
// the grid (about a second at this size), so a larger one is not analysed
// and the run says so.
constexpr double kAnalysedCells = 67108864.0;  // 8192 x 8192

// Analyses the preset's record on its model's grid (the planar grid or
// the line).
Theory Analyse(const PatternaApi& api, const Preset& preset);

// Where the preset's dt came from, for messages: the last --set dt=...
// or the preset file.
std::string DtOrigin(const std::string& preset_path, const std::vector<std::string>& sets);

// Empty when dt is within the report's max_dt; else why the time step
// will grow modes that the equations damp.
std::string StabilityFault(const Preset& preset, const Theory& theory);

// "turing", "stable", ..., "turing_hopf" and "interior", "clamped", "none".
std::string PatternName(int32_t pattern);
std::string StateName(int32_t state);

// For the summary: the predicted pattern and its wavelength, then, when
// there are several, the uniform states (lines after the first indented
// by two spaces).
std::string Prediction(const Theory& theory);

// The whole report, several lines, for --explain.
std::string Explanation(const Preset& preset, const Theory& theory);

}  // namespace demo

#endif
