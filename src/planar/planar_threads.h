// How the planar step and the colour view are shared out among the
// library's threads: the plain decisions, compiled once for every form.
// The threaded kernels themselves are templates (planar/planar_bands.h).
#ifndef PATTERNA_PLANAR_PLANAR_THREADS_H
#define PATTERNA_PLANAR_PLANAR_THREADS_H

#include <cstdint>

namespace patterna {

// Below these amounts of work for each thread a call is faster on the
// calling thread alone: waking the pool and the handshakes cost more than
// the thread saves (bench/README.md has the measurements).  RD counts the
// cell updates of the call, SetView the cells.
constexpr int64_t kMinStepWorkPerThread = int64_t{1} << 16;
constexpr int64_t kMinViewWorkPerThread = int64_t{1} << 16;

// The number of bands of columns, one per thread, that RD splits the
// model's grid into for `steps` iterations in passes of `perPass`; 1 keeps
// the call on the calling thread.  Every band is at least two columns per
// stage of a pass wide.
int32_t PlanarStepBands(int32_t steps, int32_t perPass) noexcept;

// The number of parts of rows, and the rows of each (a multiple of 16),
// that SetView splits the model's planes into; 1 part keeps the call on
// the calling thread.
int32_t ViewParts(int32_t* rowsPerPart) noexcept;

namespace testing {
// Replaces the two amounts of work above (1 sends every call that can be
// split to the threads); the constants put them back.
void SetMinimumThreadWork(int64_t step, int64_t view) noexcept;
}  // namespace testing

}  // namespace patterna

#endif
