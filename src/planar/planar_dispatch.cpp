// Chooses the form of the planar time step.
#include "planar/planar.h"

namespace patterna {

void PlanarAdvance(const StepTerms<double>& terms, int32_t steps) noexcept {
    PlanarAdvanceReference(terms, steps);
}

}  // namespace patterna
