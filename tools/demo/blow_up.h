// Whether a run has blown up.  Every host of the library uses this rule:
// let m = max(1, |u.scale|, |v.scale|, |u.limit|, |v.limit|) and, for each
// species with decay > 0, also |limit| / decay (the level that species
// settles at under its largest production); a run has blown up when any
// value of either field is non-finite or its magnitude exceeds 1000 m.
//
// The demo looks after every call, so that it can say where and when the
// run blew up and show the last state that was still within the rule
// instead of a picture of overflowed fields.
#ifndef PATTERNA_DEMO_BLOW_UP_H
#define PATTERNA_DEMO_BLOW_UP_H

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"
#include "library_loader.h"
#include "preset.h"

namespace demo {

// 1000 m for the settings.
double BlowUpBound(const ModelParams& params);

// The value that broke the rule: the first non-finite one (U before V,
// cell after cell) or, when all are finite, the one of largest magnitude.
struct BlowUp {
    bool blown = false;
    int32_t call = -1;       // the call after which it was seen; 0: the seeded state
    char field = 'u';        // 'u' or 'v'
    int64_t cell = 0;        // index in the field: x + y * width, or the line cell
    double value = 0.0;
};

// Reads the fields of the preset's model after each call and keeps the
// last state within the rule.  Its own buffers: two copies of both fields
// (BlowUpWatchBytes).
class BlowUpWatch {
public:
    BlowUpWatch(const PatternaApi& api, const Preset& preset);

    // Reads the fields after this call; true once they have blown up (the
    // first call that broke the rule is the one kept in result()).
    bool Check(int32_t call);
    const BlowUp& result() const { return result_; }

    // The call of the last state within the rule, -1 when there is none.
    int32_t last_good_call() const { return good_call_; }

    // Writes the last state within the rule back into the library's model,
    // so that a picture can be made of it.  False when there is none.
    bool RestoreLastGood() const;

private:
    bool Read(std::vector<double>* u, std::vector<double>* v) const;

    const PatternaApi& api_;
    const Preset& preset_;
    double bound_;
    std::vector<double> u_, v_, good_u_, good_v_;
    int32_t good_call_ = -1;
    BlowUp result_;
};

// The bytes of a BlowUpWatch's buffers for a grid of this many cells.
inline double BlowUpWatchBytes(double cells) { return 4.0 * 8.0 * cells; }

// "u reached 1100 at cell (3, 2)", "v is NaN at line cell 75": what blew up.
std::string DescribeBlowUp(const BlowUp& blow_up, const Preset& preset);

// Marks a picture as one of a run that blew up: a red and white dashed
// frame around it, about a fortieth of its shorter side wide.
void MarkBlownUp(Image* image);

}  // namespace demo

#endif
