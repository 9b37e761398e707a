// Run-time detection of the vector instruction sets that the library's
// kernels use.  SSE2 is the baseline of every x86 build; AVX2 is used
// only when both the processor and the operating system support it.
#ifndef PATTERNA_X86_CPU_FEATURES_H
#define PATTERNA_X86_CPU_FEATURES_H

namespace patterna {

// Whether AVX2 instructions may run: the CPUID bits for AVX and AVX2, and
// the operating system saving the YMM state (OSXSAVE and XCR0).
bool CpuSupportsAvx2() noexcept;

}  // namespace patterna

#endif
