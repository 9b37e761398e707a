// What the library's linear theory says about a preset: the exact
// explicit-Euler bound behind the stability warning and --strict, the
// predicted pattern for the summary, and the whole report for --explain.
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
    PatternaLinearReport report{};
};

// Analyses the preset's record on its model's grid (the planar grid or
// the line).
Theory Analyse(const PatternaApi& api, const Preset& preset);

// Where the preset's dt came from, for messages: the last --set dt=...
// or the preset file.
std::string DtOrigin(const std::string& preset_path, const std::vector<std::string>& sets);

// Empty when dt is within the report's max_dt; else why the time step
// will grow modes that the equations damp.
std::string StabilityFault(const Preset& preset, const Theory& theory);

// "turing", "stable", ... and "interior", "clamped", "none".
std::string PatternName(int32_t pattern);
std::string StateName(int32_t state);

// One line for the summary: the predicted pattern and its wavelength.
std::string Prediction(const Theory& theory);

// The whole report, several lines, for --explain.
std::string Explanation(const Preset& preset, const Theory& theory);

}  // namespace demo

#endif
