// The vector forms of the time steps and the views for WebAssembly SIMD
// (see forms/kernel_form.h).  A module holding them runs only on an
// engine with SIMD, so they are built into a module of their own
// (PATTERNA_WASM_SIMD) and always used there.
#ifndef PATTERNA_WASM_KERNELS_H
#define PATTERNA_WASM_KERNELS_H

#include "forms/kernel_form.h"

namespace patterna {

extern const VectorKernels kWasmSimdKernels;

}  // namespace patterna

#endif
