// Chooses the form of the planar time step.
#include "core/model_state.h"
#include "forms/kernel_form.h"
#include "planar/planar.h"

namespace patterna {

void PlanarAdvance(const StepTerms<double>& terms, int32_t steps) noexcept {
    // The vector forms spread the border refresh over the sweep, which
    // needs an interior; without one only the refreshes run, and the
    // reference form does them exactly as defined.
    const VectorKernels* kernels = ActiveVectorKernels();
    if (kernels != nullptr && g_model.nx >= 3 && g_model.ny >= 3) {
        kernels->planarAdvance(terms, steps);
        return;
    }
    PlanarAdvanceReference(terms, steps);
}

}  // namespace patterna
