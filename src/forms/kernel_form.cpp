/*
 * Picks which implementation of the time steps and views runs and hands callers its table of
 * function pointers. The answer is worked out on every request: a forced form wins over the best
 * one that the build and the processor checks allow. The resulting form is then turned into a
 * kernel table, or into nullptr, which sends the callers to their scalar code.
 */
#include "forms/kernel_form.h"

#if PATTERNA_X86_KERNELS
#include "x86/cpu_features.h"
#include "x86/kernels.h"
#endif
#if PATTERNA_WASM_KERNELS
#include "wasm/kernels.h"
#endif

namespace patterna {

namespace {

// While this is false g_forcedForm is ignored, so clearing the flag alone restores the automatic
// choice.
bool g_forced = false;
KernelForm g_forcedForm = KernelForm::kReference;

KernelForm BestKernelForm() noexcept {
#if PATTERNA_X86_KERNELS
    // The 512-bit form measured 1.4 to 1.9 times as fast as the 256-bit
    // one, and nowhere slower (bench/README.md), so it is taken wherever
    // it may run.
    if (CpuSupportsAvx512()) return KernelForm::kAvx512;
    return CpuSupportsAvx2() ? KernelForm::kAvx2 : KernelForm::kSse2;
#elif PATTERNA_WASM_KERNELS
    return KernelForm::kWasmSimd;
#else
    return KernelForm::kReference;
#endif
}

}  // namespace

bool KernelFormAvailable(KernelForm form) noexcept {
    switch (form) {
        case KernelForm::kReference:
            return true;
#if PATTERNA_X86_KERNELS
        case KernelForm::kSse2:
            return true;
        case KernelForm::kAvx2:
            return CpuSupportsAvx2();
        case KernelForm::kAvx512:
            return CpuSupportsAvx512();
#endif
#if PATTERNA_WASM_KERNELS
        case KernelForm::kWasmSimd:
            return true;
#endif
        // Forms whose kernels are not compiled in have no case above and end here, so a build with
        // only the x86 kernels refuses kWasmSimd.
        default:
            return false;
    }
}

KernelForm ActiveKernelForm() noexcept { return g_forced ? g_forcedForm : BestKernelForm(); }

const VectorKernels* ActiveVectorKernels() noexcept {
#if PATTERNA_X86_KERNELS
    switch (ActiveKernelForm()) {
        case KernelForm::kAvx512:
            return &kAvx512Kernels;
        case KernelForm::kAvx2:
            return &kAvx2Kernels;
        case KernelForm::kSse2:
            return &kSse2Kernels;
        default:
            break;
    }
#endif
#if PATTERNA_WASM_KERNELS
    if (ActiveKernelForm() == KernelForm::kWasmSimd) return &kWasmSimdKernels;
#endif
    return nullptr;
}

namespace testing {

bool ForceKernelForm(KernelForm form) noexcept {
    // Tested before either variable is written, so a refused request leaves an earlier forced form
    // in force.
    if (!KernelFormAvailable(form)) return false;
    g_forced = true;
    g_forcedForm = form;
    return true;
}

void ClearForcedKernelForm() noexcept { g_forced = false; }

}  // namespace testing

}  // namespace patterna
