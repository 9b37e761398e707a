/*
 * Judges whether a run has diverged by reading both fields through the api into the caller's
 * scratch buffer and comparing the largest magnitude with a bound derived from the preset's own
 * parameters.
 */
#include "blow_up.h"

#include <cmath>

#include "seeding.h"

namespace demo {
namespace {

// fmax skips a NaN level, which then cannot hide a blow-up.
double SpeciesLevel(const SpeciesParams& s) {
    double m = std::fmax(std::fabs(s.scale), std::fabs(s.limit));
    // With scale 1, limit 2 and decay 0.5 the level is 4, so the bound is at least 4000.
    if (s.decay > 0) m = std::fmax(m, std::fabs(s.limit) / s.decay);
    return m;
}

}  // namespace

double BlowUpBound(const ModelParams& params) {
    const double m = std::fmax(1.0, std::fmax(SpeciesLevel(params.u), SpeciesLevel(params.v)));
    return 1000.0 * m;
}

BlowUp CheckBlowUp(const PatternaApi& api, const Preset& preset, std::vector<double>* scratch) {
    const double bound = BlowUpBound(preset.params);
    scratch->resize(FieldCells(preset));
    BlowUp result;
    for (const bool u : {true, false}) {
        if (ReadField(api, preset, u, scratch->data()) != 0) continue;
        for (const double value : *scratch) {
            const double magnitude = std::fabs(value);
            // Kept out of largest, which therefore stays finite.
            if (!std::isfinite(value)) {
                result.non_finite = true;
            } else if (magnitude > result.largest) {
                result.largest = magnitude;
            }
        }
    }
    result.blown = result.non_finite || result.largest > bound;
    return result;
}

}  // namespace demo
