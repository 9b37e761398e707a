// Chooses the form of the line time step and of the profile bars.
#include "forms/kernel_form.h"
#include "line/line.h"

namespace patterna {

void LineAdvance(const StepTerms<double>& terms, int32_t steps) noexcept {
    if (const VectorKernels* kernels = ActiveVectorKernels()) {
        kernels->lineAdvance(terms, steps);
        return;
    }
    LineAdvanceReference(terms, steps);
}

void RenderBars(double uScale, double vScale) noexcept {
    if (const VectorKernels* kernels = ActiveVectorKernels()) {
        kernels->renderBars(uScale, vScale);
        return;
    }
    RenderBarsReference(uScale, vScale);
}

}  // namespace patterna
