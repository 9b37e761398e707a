// How many iterations of RD one fused pass over the columns computes
// (planar/planar_kernels.h): a plain decision, compiled once for every
// form.
#ifndef PATTERNA_PLANAR_PLANAR_PASSES_H
#define PATTERNA_PLANAR_PLANAR_PASSES_H

#include <cstdint>

namespace patterna {

// Iterations of RD that one fused pass over the columns computes, for a
// grid of nx columns of ny doubles (ghosts included), on the threads
// available now.
int32_t PlanarIterationsPerPass(int32_t nx, int32_t ny) noexcept;

namespace testing {
// Makes every pass compute n iterations (1 to 8); 0 goes back to the
// automatic choice.  For the benchmarks that measure the choice.
void ForceIterationsPerPass(int32_t n) noexcept;
}  // namespace testing

}  // namespace patterna

#endif
