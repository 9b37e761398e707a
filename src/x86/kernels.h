// The vector forms of the time steps and the views, one set per
// instruction set.  The AVX2 set may only be called when
// CpuSupportsAvx2() is true.
#ifndef PATTERNA_X86_KERNELS_H
#define PATTERNA_X86_KERNELS_H

#include <cstdint>

#include "common/cell_math.h"

// A 32-bit Windows host keeps the stack only 4-byte aligned, while the
// SSE2 arithmetic reads spilled operands straight from 16-byte aligned
// stack slots: the entry points of the kernels realign the stack.
#if defined(__i386__) && defined(__GNUC__)
#define PATTERNA_KERNEL_ENTRY __attribute__((force_align_arg_pointer))
#else
#define PATTERNA_KERNEL_ENTRY
#endif

namespace patterna {

// Planar time step on a grid of at least one interior column and row.
PATTERNA_KERNEL_ENTRY void PlanarAdvanceSse2(const StepTerms<double>& terms, int32_t steps) noexcept;
PATTERNA_KERNEL_ENTRY void PlanarAdvanceAvx2(const StepTerms<double>& terms, int32_t steps) noexcept;

PATTERNA_KERNEL_ENTRY void RenderViewSse2(double uScale, double vScale, int32_t uColor, int32_t vColor) noexcept;
PATTERNA_KERNEL_ENTRY void RenderViewAvx2(double uScale, double vScale, int32_t uColor, int32_t vColor) noexcept;

PATTERNA_KERNEL_ENTRY void LineAdvanceSse2(const StepTerms<double>& terms, int32_t steps) noexcept;
PATTERNA_KERNEL_ENTRY void LineAdvanceAvx2(const StepTerms<double>& terms, int32_t steps) noexcept;

PATTERNA_KERNEL_ENTRY void RenderBarsSse2(double uScale, double vScale) noexcept;
PATTERNA_KERNEL_ENTRY void RenderBarsAvx2(double uScale, double vScale) noexcept;

}  // namespace patterna

#endif
