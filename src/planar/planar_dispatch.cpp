// Chooses the form of the planar time step.
#include "common/kernel_form.h"
#include "core/model_state.h"
#include "planar/planar.h"
#if PATTERNA_X86_KERNELS
#include "x86/kernels.h"
#endif

namespace patterna {

void PlanarAdvance(const StepTerms<double>& terms, int32_t steps) noexcept {
#if PATTERNA_X86_KERNELS
    // The vector forms spread the border refresh over the sweep, which
    // needs an interior; without one only the refreshes run, and the
    // reference form does them exactly as defined.
    if (g_model.nx >= 3 && g_model.ny >= 3) {
        switch (ActiveKernelForm()) {
            case KernelForm::kAvx2:
                PlanarAdvanceAvx2(terms, steps);
                return;
            case KernelForm::kSse2:
                PlanarAdvanceSse2(terms, steps);
                return;
            default:
                break;
        }
    }
#endif
    PlanarAdvanceReference(terms, steps);
}

}  // namespace patterna
