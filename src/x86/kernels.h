// The vector forms of the time steps and the views, one set per
// instruction set.  The AVX2 set may only be called when
// CpuSupportsAvx2() is true.
#ifndef PATTERNA_X86_KERNELS_H
#define PATTERNA_X86_KERNELS_H

#include <cstdint>

#include "common/cell_math.h"

namespace patterna {

// Planar time step on a grid of at least one interior column and row.
void PlanarAdvanceSse2(const StepTerms<double>& terms, int32_t steps) noexcept;
void PlanarAdvanceAvx2(const StepTerms<double>& terms, int32_t steps) noexcept;

void RenderViewSse2(double uScale, double vScale, int32_t uColor, int32_t vColor) noexcept;
void RenderViewAvx2(double uScale, double vScale, int32_t uColor, int32_t vColor) noexcept;

void LineAdvanceSse2(const StepTerms<double>& terms, int32_t steps) noexcept;
void LineAdvanceAvx2(const StepTerms<double>& terms, int32_t steps) noexcept;

void RenderBarsSse2(double uScale, double vScale) noexcept;
void RenderBarsAvx2(double uScale, double vScale) noexcept;

}  // namespace patterna

#endif
