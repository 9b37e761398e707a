// The vector forms stamped for AVX-512.
// This file alone is compiled for AVX-512.
#include "line/line_kernels.h"
#include "planar/planar_kernels.h"
#include "x86/kernels.h"
#include "x86/vec_avx512.h"

namespace patterna {

namespace {

PATTERNA_KERNEL_ENTRY void PlanarAdvanceAvx512(const StepTerms<double>& terms, int32_t steps) noexcept {
    PlanarAdvanceVector<VecAvx512>(terms, steps);
}

PATTERNA_KERNEL_ENTRY void RenderViewAvx512(double uScale, double vScale, int32_t uColor, int32_t vColor) noexcept {
    RenderViewVector<VecAvx512>(uScale, vScale, uColor, vColor);
}

PATTERNA_KERNEL_ENTRY void LineAdvanceAvx512(const StepTerms<double>& terms, int32_t steps) noexcept {
    LineAdvanceVector<VecAvx512>(terms, steps);
}

PATTERNA_KERNEL_ENTRY void RenderBarsAvx512(double uScale, double vScale) noexcept {
    RenderBarsVector<VecAvx512>(uScale, vScale);
}

}  // namespace

// Constant-initialised data only: nothing in this file runs before the
// processor has been checked.
const VectorKernels kAvx512Kernels = {PlanarAdvanceAvx512, RenderViewAvx512, LineAdvanceAvx512, RenderBarsAvx512};

}  // namespace patterna
