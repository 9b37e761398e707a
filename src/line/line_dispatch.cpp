// Chooses the form of the line time step.
#include "line/line.h"

namespace patterna {

void LineAdvance(const StepTerms<double>& terms, int32_t steps) noexcept {
    LineAdvanceReference(terms, steps);
}

}  // namespace patterna
