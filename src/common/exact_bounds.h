// The production bound of common/cell_math.h for WebAssembly.  clang's
// wasm back end turns "p < 0.0 ? 0.0 : p" into f64.max, which gives +0.0
// for -0.0 and a canonical NaN for a NaN with a payload, and it may do
// the same with "limit < p ? limit : p" and f64.min.  Hiding each
// comparison's result from the optimiser leaves it no min or max to
// match: the choices stay plain selects on exactly the scalar tests.
#ifndef PATTERNA_COMMON_EXACT_BOUNDS_H
#define PATTERNA_COMMON_EXACT_BOUNDS_H

namespace patterna {
namespace wasm {

// c, which the compiler can no longer trace back to a comparison.
inline bool OpaqueCondition(bool c) {
    __asm__("" : "+r"(c));
    return c;
}

// ClampProduction: the upper test wins over the lower one; comparisons
// with NaN are false, so a NaN production or limit passes p through.
inline double ClampProductionExact(double p, double limit) {
    const double low = OpaqueCondition(p < 0.0) ? 0.0 : p;
    return OpaqueCondition(limit < p) ? limit : low;
}

}  // namespace wasm
}  // namespace patterna

#endif
