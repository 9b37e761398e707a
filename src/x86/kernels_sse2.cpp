// The vector forms stamped for SSE2.
#include "x86/kernels.h"

#include "line/line_kernels.h"
#include "planar/planar_kernels.h"
#include "x86/vec_sse2.h"

namespace patterna {

PATTERNA_KERNEL_ENTRY void PlanarAdvanceSse2(const StepTerms<double>& terms, int32_t steps) noexcept {
    PlanarAdvanceVector<VecSse2>(terms, steps);
}

PATTERNA_KERNEL_ENTRY void RenderViewSse2(double uScale, double vScale, int32_t uColor, int32_t vColor) noexcept {
    RenderViewVector<VecSse2>(uScale, vScale, uColor, vColor);
}

PATTERNA_KERNEL_ENTRY void LineAdvanceSse2(const StepTerms<double>& terms, int32_t steps) noexcept {
    LineAdvanceVector<VecSse2>(terms, steps);
}

PATTERNA_KERNEL_ENTRY void RenderBarsSse2(double uScale, double vScale) noexcept {
    RenderBarsVector<VecSse2>(uScale, vScale);
}

}  // namespace patterna
