// The vector forms stamped for WebAssembly SIMD.
#include "line/line.h"
#include "line/line_kernels.h"
#include "planar/planar_kernels.h"
#include "wasm/kernels.h"
#include "wasm/vec_simd128.h"

namespace patterna {

namespace {

// A plain function around the template, so that the table below can hold its address.
void PlanarAdvanceSimd128(const StepTerms<double>& terms, int32_t steps) noexcept {
    PlanarAdvanceVector<VecSimd128>(terms, steps);
}

void RenderViewSimd128(double uScale, double vScale, int32_t uColor, int32_t vColor) noexcept {
    RenderViewVector<VecSimd128>(uScale, vScale, uColor, vColor);
}

void LineAdvanceSimd128(const StepTerms<double>& terms, int32_t steps) noexcept {
    LineAdvanceVector<VecSimd128>(terms, steps);
}

void RenderBarsSimd128(double uScale, double vScale) noexcept {
    RenderBarsVector<VecSimd128>(uScale, vScale);
}

}  // namespace

// Filled by position: the two advance functions have the same signature, so swapping them would
// still compile. The extern declaration in the header gives this const object external linkage.
const VectorKernels kWasmSimdKernels = {PlanarAdvanceSimd128, RenderViewSimd128, LineAdvanceSimd128,
                                        RenderBarsSimd128};

}  // namespace patterna
