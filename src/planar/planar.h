// Internal interface of the planar model.
#ifndef PATTERNA_PLANAR_PLANAR_H
#define PATTERNA_PLANAR_PLANAR_H

#include <cstdint>

#include "common/cell_math.h"

namespace patterna {

// A planar field: nx column pointers, each to ny doubles.
using PlanarField = double* const*;

// Zero-flux refresh of the ghost border of a pair of planar fields, U
// field first: every ghost cell takes the value of its nearest interior
// cell, corners from their diagonal neighbours.
void RefreshBorder(PlanarField first, PlanarField second, int32_t nx, int32_t ny) noexcept;

// One Euler step over every interior cell, from (a, b) into (aOut, bOut),
// in the plain scalar form: the reference that every faster form must
// match bit for bit.
void PlanarSweepReference(PlanarField a, PlanarField b, PlanarField aOut, PlanarField bOut,
                          int32_t nx, int32_t ny, const StepTerms<double>& terms) noexcept;

// steps iterations of RD (steps >= 1) on the model's planar fields in the
// reference form.
void PlanarAdvanceReference(const StepTerms<double>& terms, int32_t steps) noexcept;

// steps iterations of RD (steps >= 1) in the fastest form available.
void PlanarAdvance(const StepTerms<double>& terms, int32_t steps) noexcept;

// Renders the colour view of the model's planar fields: the reference
// form, and the fastest form available.
void RenderViewReference(double uScale, double vScale, int32_t uColor, int32_t vColor) noexcept;
void RenderView(double uScale, double vScale, int32_t uColor, int32_t vColor) noexcept;

}  // namespace patterna

#endif
