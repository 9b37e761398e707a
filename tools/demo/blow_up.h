// Whether a run has blown up.  Every host of the library uses this rule:
// let m = max(1, |u.scale|, |v.scale|, |u.limit|, |v.limit|) and, for each
// species with decay > 0, also |limit| / decay (the level that species
// settles at under its largest production); a run has blown up when any
// value of either field is non-finite or its magnitude exceeds 1000 m.
#ifndef PATTERNA_DEMO_BLOW_UP_H
#define PATTERNA_DEMO_BLOW_UP_H

#include <vector>

#include "library_loader.h"
#include "preset.h"

namespace demo {

// 1000 m for the settings.
double BlowUpBound(const ModelParams& params);

struct BlowUp {
    bool blown = false;
    bool non_finite = false;  // a value is infinite or NaN
    double largest = 0.0;     // the largest finite magnitude seen
};

// Reads both fields of the preset's model (scratch holds one of them)
// and applies the rule.
BlowUp CheckBlowUp(const PatternaApi& api, const Preset& preset, std::vector<double>* scratch);

}  // namespace demo

#endif
