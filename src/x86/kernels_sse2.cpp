// The vector forms stamped for SSE2.
#include "common/exact_divisor.h"
#include "line/line.h"
#include "line/line_kernels.h"
#include "planar/planar_kernels.h"
#include "x86/kernels.h"
#include "x86/vec_sse2.h"

namespace patterna {

namespace {

PATTERNA_KERNEL_ENTRY void PlanarAdvanceSse2(const StepTerms<double>& terms, int32_t steps) noexcept {
    PlanarAdvanceVector<VecSse2>(terms, steps);
}

PATTERNA_KERNEL_ENTRY void RenderViewSse2(double uScale, double vScale, int32_t uColor, int32_t vColor) noexcept {
    RenderViewVector<VecSse2>(uScale, vScale, uColor, vColor);
}

PATTERNA_KERNEL_ENTRY void LineAdvanceSse2(const StepTerms<double>& terms, int32_t steps) noexcept {
    // With a true division the two-lane kernel measured no faster than the
    // scalar form on a line this short (both wait on the divider), so it
    // runs only where the division goes away.
    double reciprocal = 0.0;
    if (ClassifyDivisor(terms.dx2, &reciprocal) == DivisorKind::kGeneral) {
        LineAdvanceReference(terms, steps);
        return;
    }
    LineAdvanceVector<VecSse2>(terms, steps);
}

PATTERNA_KERNEL_ENTRY void RenderBarsSse2(double uScale, double vScale) noexcept {
    RenderBarsVector<VecSse2>(uScale, vScale);
}

}  // namespace

const VectorKernels kSse2Kernels = {PlanarAdvanceSse2, RenderViewSse2, LineAdvanceSse2, RenderBarsSse2};

}  // namespace patterna
