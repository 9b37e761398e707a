#include "blow_up.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace demo {
namespace {

// fmax skips a NaN level, which then cannot hide a blow-up.
double SpeciesLevel(const SpeciesParams& s) {
    double m = std::fmax(std::fabs(s.scale), std::fabs(s.limit));
    // With scale 1, limit 2 and decay 0.5 the level is 4, so the bound is at least 4000.
    if (s.decay > 0) m = std::fmax(m, std::fabs(s.limit) / s.decay);
    return m;
}

size_t Cells(const Preset& preset) {
    return preset.model == ModelKind::kLine
               ? size_t{PATTERNA_LINE_CELLS}
               : size_t(preset.params.width) * size_t(preset.params.height);
}

// The offending value of one field, if any: the first non-finite one, else
// the largest magnitude beyond the bound.  Returns whether it found one.
bool Offender(const std::vector<double>& field, double bound, int64_t* cell, double* value) {
    double largest = -1.0;
    int64_t where = -1;
    for (size_t i = 0; i < field.size(); ++i) {
        const double x = field[i];
        if (!std::isfinite(x)) {
            *cell = int64_t(i);
            *value = x;
            return true;
        }
        if (std::fabs(x) > largest) {
            largest = std::fabs(x);
            where = int64_t(i);
        }
    }
    if (where < 0 || !(largest > bound)) return false;
    *cell = where;
    *value = field[size_t(where)];
    return true;
}

}  // namespace

double BlowUpBound(const ModelParams& params) {
    const double m = std::fmax(1.0, std::fmax(SpeciesLevel(params.u), SpeciesLevel(params.v)));
    return 1000.0 * m;
}

BlowUpWatch::BlowUpWatch(const PatternaApi& api, const Preset& preset)
    : api_(api), preset_(preset), bound_(BlowUpBound(preset.params)) {
    const size_t cells = Cells(preset);
    u_.resize(cells);
    v_.resize(cells);
    good_u_.resize(cells);
    good_v_.resize(cells);
}

bool BlowUpWatch::Read(std::vector<double>* u, std::vector<double>* v) const {
    const int32_t status = preset_.model == ModelKind::kLine
                               ? api_.PatternaReadLine(u->data(), v->data())
                               : api_.PatternaReadFields(u->data(), v->data());
    return status == 0;
}

bool BlowUpWatch::Check(int32_t call) {
    if (result_.blown) return true;
    if (!Read(&u_, &v_)) return false;
    BlowUp in_u, in_v;
    in_v.field = 'v';
    const bool u_bad = Offender(u_, bound_, &in_u.cell, &in_u.value);
    const bool v_bad = Offender(v_, bound_, &in_v.cell, &in_v.value);
    if (!u_bad && !v_bad) {
        // Within the rule: this state is the one to show should a later
        // call blow up.
        u_.swap(good_u_);
        v_.swap(good_v_);
        good_call_ = call;
        return false;
    }
    // A non-finite value outranks a finite one, then the larger magnitude;
    // U on a tie.
    const bool take_v =
        !u_bad || (v_bad && std::isfinite(in_u.value) &&
                   (!std::isfinite(in_v.value) || std::fabs(in_v.value) > std::fabs(in_u.value)));
    result_ = take_v ? in_v : in_u;
    result_.blown = true;
    result_.call = call;
    return true;
}

bool BlowUpWatch::RestoreLastGood() const {
    if (good_call_ < 0) return false;
    const int32_t status = preset_.model == ModelKind::kLine
                               ? api_.PatternaWriteLine(good_u_.data(), good_v_.data())
                               : api_.PatternaWriteFields(good_u_.data(), good_v_.data());
    return status == 0;
}

std::string DescribeBlowUp(const BlowUp& blow_up, const Preset& preset) {
    char where[64];
    if (preset.model == ModelKind::kLine) {
        std::snprintf(where, sizeof where, "line cell %lld", static_cast<long long>(blow_up.cell));
    } else {
        const int64_t width = std::max<int64_t>(1, preset.params.width);
        std::snprintf(where, sizeof where, "cell (%lld, %lld)",
                      static_cast<long long>(blow_up.cell % width),
                      static_cast<long long>(blow_up.cell / width));
    }
    char what[96];
    if (std::isnan(blow_up.value)) {
        std::snprintf(what, sizeof what, "%c is NaN", blow_up.field);
    } else if (std::isinf(blow_up.value)) {
        std::snprintf(what, sizeof what, "%c is %sinfinite", blow_up.field,
                      blow_up.value < 0 ? "minus " : "");
    } else {
        // A whole number in full (2010000, not 2.01e+06), else six digits.
        const bool whole = blow_up.value == std::trunc(blow_up.value) &&
                           std::fabs(blow_up.value) < 1e15;
        std::snprintf(what, sizeof what, whole ? "%c reached %.0f" : "%c reached %.6g",
                      blow_up.field, blow_up.value);
    }
    return std::string(what) + " at " + where;
}

void MarkBlownUp(Image* image) {
    const int w = image->width, h = image->height;
    if (w <= 0 || h <= 0) return;
    const int thick = std::max(1, std::min(w, h) / 40);
    const int dash = 4 * thick;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int edge = std::min(std::min(x, w - 1 - x), std::min(y, h - 1 - y));
            if (edge >= thick) continue;
            // Dashes along the frame, counted around it from the top left.
            const bool red = ((x + y) / dash) % 2 == 0;
            uint8_t* p = &image->rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
            p[0] = 255;
            p[1] = red ? 0 : 255;
            p[2] = red ? 0 : 255;
        }
    }
}

}  // namespace demo
