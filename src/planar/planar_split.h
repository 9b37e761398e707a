// How the planar step and the colour view are shared out among the
// library's threads: the plain decisions, compiled once for every form.
// The threaded kernels themselves are templates (planar/planar_bands.h).
#ifndef PATTERNA_PLANAR_PLANAR_SPLIT_H
#define PATTERNA_PLANAR_PLANAR_SPLIT_H

#include <cstdint>

namespace patterna {

// Below these amounts of work for each thread a call is faster on the
// calling thread alone: waking the pool and the handshakes cost more than
// the thread saves (bench/README.md has the measurements).  RD counts the
// cell updates of the call, SetView the cells.
constexpr int64_t kMinStepWorkPerThread = int64_t{1} << 15;
constexpr int64_t kMinViewWorkPerThread = int64_t{1} << 16;

// Bands of columns per thread that RD aims for.  The threads take the
// bands' pieces of work in order as they come free, so a thread on a
// slower core (or one that woke late) simply takes fewer of them, and
// the call ends within about one band of the fastest.
constexpr int32_t kBandsPerThread = 4;

// How RD shares the model's grid for `steps` iterations in passes of
// `perPass`: on `threads` threads (1 keeps the call on the calling
// thread), in `bands` bands of columns (threads <= bands <=
// kMaxProgressParts).  Every band is at least two columns per stage of a
// pass wide.
struct PlanarBandPlan {
    int32_t threads;
    int32_t bands;
};
PlanarBandPlan PlanarStepBands(int32_t steps, int32_t perPass) noexcept;

// The most bands that `width` interior columns allow for a pass of
// `iterations` (two stages each): the two sides of a band meet at its
// last stage, and below two columns per stage the bridges between bands
// would overlap.
inline int32_t WidestBandCount(int32_t width, int32_t iterations) noexcept {
    return width / (4 * iterations);
}

// The number of parts of rows, and the rows of each (a multiple of 16),
// that SetView splits the model's planes into; 1 part keeps the call on
// the calling thread.
int32_t ViewParts(int32_t* rowsPerPart) noexcept;

namespace testing {
// Replaces the two amounts of work above (1 sends every call that can be
// split to the threads); the constants put them back.
void SetMinimumThreadWork(int64_t step, int64_t view) noexcept;
// Replaces kBandsPerThread (1 gives one band per thread); 0 puts it back.
void SetBandsPerThread(int32_t bands) noexcept;
}  // namespace testing

}  // namespace patterna

#endif
