// Internal interface of the line model.
#ifndef PATTERNA_LINE_LINE_H
#define PATTERNA_LINE_LINE_H

#include <cstdint>

#include "common/cell_math.h"

namespace patterna {

// Zero-flux refresh of the ghost ends of a pair of line fields, U first.
void RefreshEnds(double* first, double* second) noexcept;

// One Euler step over the 150 interior cells, from (a, b) into
// (aOut, bOut), in the plain scalar form that faster forms must match.
void LineSweepReference(const double* a, const double* b, double* aOut, double* bOut,
                        const StepTerms<double>& terms) noexcept;

// steps iterations of RD1 (steps >= 1) in the reference form.
void LineAdvanceReference(const StepTerms<double>& terms, int32_t steps) noexcept;

// steps iterations of RD1 (steps >= 1) in the fastest form available.
void LineAdvance(const StepTerms<double>& terms, int32_t steps) noexcept;

// Converts the line fields into bar lengths: the reference form, and the
// fastest form available.
void RenderBarsReference(double uScale, double vScale) noexcept;
void RenderBars(double uScale, double vScale) noexcept;

}  // namespace patterna

#endif
