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

// The rows of each strip that a pass of `stages` stages takes at a time
// on a grid of ny doubles a column (ghosts included), for vectors of
// `width` doubles: a multiple of 16, or ny - 2 and over, one strip.
int32_t PlanarStripRows(int32_t ny, int32_t stages, int32_t width) noexcept;

// Positions of the wavefront that a pass in strips takes strip by strip
// before the next ones: few enough that the strips' columns in flight
// stay in the second-level cache from one strip to the next, enough that
// each strip's first stages are a small part of them.  (Strips of 512
// rows in blocks of 32 measured 10-13 % faster than whole columns at
// 2048² and 4096² on one thread; bench/README.md.)
constexpr int32_t kPlanarStripBlock = 32;

namespace testing {
// Sets the rows of a strip (rounded up to a multiple of 16 and to the
// least a pass allows); 0 goes back to the automatic choice.
void ForceStripRows(int32_t rows) noexcept;
// Makes every pass compute n iterations (1 to 8); 0 goes back to the
// automatic choice.  For the benchmarks that measure the choice.
void ForceIterationsPerPass(int32_t n) noexcept;
}  // namespace testing

}  // namespace patterna

#endif
