// The forms in which the time steps and the views can run.  Every form
// gives the same results bit for bit; the reference form is the portable
// fallback and the oracle of the others.  The form is chosen once, from
// what the processor supports.
#ifndef PATTERNA_FORMS_KERNEL_FORM_H
#define PATTERNA_FORMS_KERNEL_FORM_H

#include <cstdint>

#include "common/cell_math.h"

namespace patterna {

enum class KernelForm { kReference, kSse2, kAvx2, kWasmSimd, kAvx512 };

// The vector forms of one instruction set, stamped from the same
// templates (planar/planar_kernels.h, line/line_kernels.h).
struct VectorKernels {
    // The planar time step, on a grid of at least one interior column and
    // row.
    void (*planarAdvance)(const StepTerms<double>& terms, int32_t steps) noexcept;
    void (*renderView)(double uScale, double vScale, int32_t uColor, int32_t vColor) noexcept;
    void (*lineAdvance)(const StepTerms<double>& terms, int32_t steps) noexcept;
    void (*renderBars)(double uScale, double vScale) noexcept;
};

// The form in use: the fastest one the machine supports, unless a test
// has forced another.
KernelForm ActiveKernelForm() noexcept;

// The vector kernels of the form in use, or nullptr for the reference
// form.
const VectorKernels* ActiveVectorKernels() noexcept;

// Whether this build and this machine can run the form.
bool KernelFormAvailable(KernelForm form) noexcept;

namespace testing {
// Makes every later call use the form; returns false, changing nothing,
// if the form cannot run here.
bool ForceKernelForm(KernelForm form) noexcept;
// Goes back to the automatic choice.
void ClearForcedKernelForm() noexcept;
}  // namespace testing

}  // namespace patterna

#endif
