// Run-time detection of the vector instruction sets that the library's
// kernels use.  SSE2 is the baseline of every x86 build; AVX2 and
// AVX-512 are used only when both the processor and the operating system
// support them.
#ifndef PATTERNA_X86_CPU_FEATURES_H
#define PATTERNA_X86_CPU_FEATURES_H

namespace patterna {

// Whether AVX2 instructions may run: the CPUID bits for AVX and AVX2, and
// the operating system saving the YMM state (OSXSAVE and XCR0).
bool CpuSupportsAvx2() noexcept;

// Whether the AVX-512 kernels may run: AVX2 as above, the CPUID bits for
// AVX-512F and AVX-512VL (the 256-bit forms of its conversions and masked
// stores), and the operating system saving the opmask and ZMM state.
bool CpuSupportsAvx512() noexcept;

}  // namespace patterna

#endif
