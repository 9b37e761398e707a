// The vector forms of the time steps and the views, one table per
// instruction set (see forms/kernel_form.h).  The AVX2 table may only be
// used when CpuSupportsAvx2() is true, the AVX-512 table only when
// CpuSupportsAvx512() is.
#ifndef PATTERNA_X86_KERNELS_H
#define PATTERNA_X86_KERNELS_H

#include "forms/kernel_form.h"

// A 32-bit Windows host keeps the stack only 4-byte aligned, while the
// SSE2 arithmetic reads spilled operands straight from 16-byte aligned
// stack slots: the entry points of the kernels realign the stack.
#if defined(__i386__) && defined(__GNUC__)
#define PATTERNA_KERNEL_ENTRY __attribute__((force_align_arg_pointer))
#else
#define PATTERNA_KERNEL_ENTRY
#endif

namespace patterna {

extern const VectorKernels kSse2Kernels;
extern const VectorKernels kAvx2Kernels;
extern const VectorKernels kAvx512Kernels;

}  // namespace patterna

#endif
