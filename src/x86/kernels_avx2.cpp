// The vector forms stamped for AVX2.
// This file alone is compiled for AVX2.
#include "line/line_kernels.h"
#include "planar/planar_kernels.h"
#include "x86/kernels.h"
#include "x86/vec_avx2.h"

namespace patterna {

namespace {

PATTERNA_KERNEL_ENTRY void PlanarAdvanceAvx2(const StepTerms<double>& terms, int32_t steps) noexcept {
    PlanarAdvanceVector<VecAvx2>(terms, steps);
}

PATTERNA_KERNEL_ENTRY void RenderViewAvx2(double uScale, double vScale, int32_t uColor, int32_t vColor) noexcept {
    RenderViewVector<VecAvx2>(uScale, vScale, uColor, vColor);
}

PATTERNA_KERNEL_ENTRY void LineAdvanceAvx2(const StepTerms<double>& terms, int32_t steps) noexcept {
    LineAdvanceVector<VecAvx2>(terms, steps);
}

PATTERNA_KERNEL_ENTRY void RenderBarsAvx2(double uScale, double vScale) noexcept {
    RenderBarsVector<VecAvx2>(uScale, vScale);
}

}  // namespace

// Constant-initialised data only: nothing in this file runs before the
// processor has been checked.
const VectorKernels kAvx2Kernels = {PlanarAdvanceAvx2, RenderViewAvx2, LineAdvanceAvx2, RenderBarsAvx2};

}  // namespace patterna
