// Chooses the form of the line time step and of the profile bars.
#include "common/exact_divisor.h"
#include "common/kernel_form.h"
#include "line/line.h"
#if PATTERNA_X86_KERNELS
#include "x86/kernels.h"
#endif

namespace patterna {

void LineAdvance(const StepTerms<double>& terms, int32_t steps) noexcept {
#if PATTERNA_X86_KERNELS
    switch (ActiveKernelForm()) {
        case KernelForm::kAvx2:
            LineAdvanceAvx2(terms, steps);
            return;
        case KernelForm::kSse2: {
            // With a true division the two-lane kernel measured no faster
            // than the scalar form on a line this short (both wait on the
            // divider), so it runs only where the division goes away.
            double reciprocal = 0.0;
            if (ClassifyDivisor(terms.dx2, &reciprocal) != DivisorKind::kGeneral) {
                LineAdvanceSse2(terms, steps);
                return;
            }
            break;
        }
        default:
            break;
    }
#endif
    LineAdvanceReference(terms, steps);
}

void RenderBars(double uScale, double vScale) noexcept {
#if PATTERNA_X86_KERNELS
    switch (ActiveKernelForm()) {
        case KernelForm::kAvx2:
            RenderBarsAvx2(uScale, vScale);
            return;
        case KernelForm::kSse2:
            RenderBarsSse2(uScale, vScale);
            return;
        default:
            break;
    }
#endif
    RenderBarsReference(uScale, vScale);
}

}  // namespace patterna
