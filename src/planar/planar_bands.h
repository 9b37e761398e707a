// The planar step and the colour view spread over the library's threads
// (core/threads.h), as templates over the vector type like the rest of
// planar/planar_kernels.h, which includes this file at its end.
//
// The step keeps its fused passes.  The grid is cut into bands of
// columns, several per thread, and each pass has two pieces of work per
// band.  First its trapezoid: at stage s it leaves out s columns at each
// side that borders another band, so that it needs nothing from its
// neighbours in this pass.  Then, for every band but the first, the
// bridge at its left edge, the columns that the two trapezoids left out,
// which widens by one column each way per stage: stage s covers the s
// columns either side of the edge.  A bridge waits only for the
// trapezoids on its two sides, and a band's next trapezoid only for the
// bridges on its two sides, so no piece ever waits for all the others.
//
// The threads take the pieces pass by pass, the trapezoids of a pass
// before its bridges: each thread those of its own bands first, then any
// that nobody has taken (PlanarBandTask).  Each piece waits only for
// pieces of an earlier kind or pass, which running threads have already
// taken, so the call always completes; a slow thread takes fewer pieces
// instead of holding the others up.
// Every cell is computed by the same column kernel with the same inputs
// as in the single pass, so the results are the same bits for any number
// of bands and threads, and whichever thread takes which piece.
#ifndef PATTERNA_PLANAR_PLANAR_BANDS_H
#define PATTERNA_PLANAR_PLANAR_BANDS_H

#include <atomic>
#include <cstdint>

#include "core/threads.h"
#include "planar/planar_kernels.h"
#include "planar/planar_split.h"

namespace patterna {

// Marks of the progress of each band (core/threads.h): the last pass
// whose trapezoid, and whose bridge, it has finished.
constexpr int32_t kTrapezoidMark = 0;
constexpr int32_t kBridgeMark = 1;

template <typename V, typename L, typename Divisor>
struct PlanarBandWork {
    StepTerms<V, L> terms;
    Divisor dx2;
    int32_t steps;
    int32_t perPass;
    int32_t passes;
    int32_t bands;
    // The last pass whose trapezoid, and whose bridge, of each band a
    // thread has taken.
    std::atomic<int32_t> trapezoidTaken[kMaxProgressParts];
    std::atomic<int32_t> bridgeTaken[kMaxProgressParts];
};

template <typename V, typename L, typename Divisor>
void PlanarTrapezoid(const PlanarBandWork<V, L, Divisor>& work, int32_t pass, int32_t band) {
    const int32_t bands = work.bands;
    const int64_t width = g_model.nx - 2;
    const int32_t first = static_cast<int32_t>(1 + width * band / bands);
    const int32_t next = static_cast<int32_t>(1 + width * (band + 1) / bands);
    const int32_t done = (pass - 1) * work.perPass;
    const int32_t n = work.steps - done < work.perPass ? work.steps - done : work.perPass;
    // The bridges either side read and wrote this band's edge columns in
    // the pass before (and each of them waited for the trapezoids of that
    // pass on both its sides).
    if (pass > 1) {
        if (band > 0) AwaitProgress(band, kBridgeMark, pass - 1);
        if (band + 1 < bands) AwaitProgress(band + 1, kBridgeMark, pass - 1);
    }
    const StageColumns trapezoid = {first, next - 1, band > 0 ? 1 : 0, band + 1 < bands ? -1 : 0};
    PlanarWavefrontPass(work.terms, work.dx2, 2 * n, trapezoid);
    PublishProgress(band, kTrapezoidMark, pass);
}

template <typename V, typename L, typename Divisor>
void PlanarBridge(const PlanarBandWork<V, L, Divisor>& work, int32_t pass, int32_t band) {
    const int64_t width = g_model.nx - 2;
    const int32_t first = static_cast<int32_t>(1 + width * band / work.bands);
    const int32_t done = (pass - 1) * work.perPass;
    const int32_t n = work.steps - done < work.perPass ? work.steps - done : work.perPass;
    AwaitProgress(band - 1, kTrapezoidMark, pass);
    AwaitProgress(band, kTrapezoidMark, pass);
    const StageColumns bridge = {first, first - 1, -1, 1};
    PlanarWavefrontPass(work.terms, work.dx2, 2 * n, bridge);
    PublishProgress(band, kBridgeMark, pass);
}

// One thread's share of the call.  Each thread has home bands, the same
// ones call after call, so that their columns are usually still in its
// own cache; it takes their pieces first and then whatever pieces of the
// same kind and pass nobody has taken, before it moves on to the next
// kind or pass.  A piece waits only for pieces of an earlier kind or pass,
// all of which some running thread had taken when this one moved on.
template <typename V, typename L, typename Divisor>
void PlanarBandTask(void* context, int32_t thread, int32_t threads) {
    auto& work = *static_cast<PlanarBandWork<V, L, Divisor>*>(context);
    const int32_t bands = work.bands;
    const int32_t home = thread < threads ? static_cast<int32_t>(int64_t{bands} * thread / threads) : 0;
    for (int32_t pass = 1; pass <= work.passes; ++pass) {
        for (int32_t k = 0; k < bands; ++k) {
            const int32_t band = (home + k) % bands;
            int32_t last = pass - 1;
            if (work.trapezoidTaken[band].load(std::memory_order_relaxed) != last) continue;
            if (!work.trapezoidTaken[band].compare_exchange_strong(last, pass, std::memory_order_relaxed)) continue;
            PlanarTrapezoid(work, pass, band);
        }
        for (int32_t k = 0; k < bands; ++k) {
            const int32_t band = (home + k) % bands;
            int32_t last = pass - 1;
            if (band == 0 || work.bridgeTaken[band].load(std::memory_order_relaxed) != last) continue;
            if (!work.bridgeTaken[band].compare_exchange_strong(last, pass, std::memory_order_relaxed)) continue;
            PlanarBridge(work, pass, band);
        }
    }
}

// Runs the step on bands of columns when the grid is large enough to
// gain from threads; returns false, doing nothing, when it is not.
template <typename V, typename L, typename Divisor>
bool PlanarWavefrontBands(const StepTerms<V, L>& t, Divisor dx2, int32_t steps, int32_t perPass) {
    const PlanarBandPlan plan = PlanarStepBands(steps, perPass);
    if (plan.threads <= 1) return false;
    const int32_t passes = static_cast<int32_t>((int64_t{steps} + perPass - 1) / perPass);
    // (The taken marks start at 0: no pass taken.)
    PlanarBandWork<V, L, Divisor> work = {t, dx2, steps, perPass, passes, plan.bands, {}, {}};
    ResetProgress(plan.bands);
    RunOnThreads(plan.threads, &PlanarBandTask<V, L, Divisor>, &work);
    return true;
}

template <typename V, typename DU, typename DV>
struct ViewWork {
    ViewSpecies<V, DU> u;
    ViewSpecies<V, DV> v;
    int32_t rowsPerPart;
    int32_t parts;
    std::atomic<int32_t> next;  // the next part to take
};

template <typename V, typename DU, typename DV>
void ViewTask(void* context, int32_t, int32_t) {
    auto& work = *static_cast<ViewWork<V, DU, DV>*>(context);
    const int32_t height = g_model.ny - 2;
    for (;;) {
        const int32_t part = work.next.fetch_add(1, std::memory_order_relaxed);
        if (part >= work.parts) return;
        const int32_t first = 1 + part * work.rowsPerPart;
        const int32_t last = height - first < work.rowsPerPart ? height : first + work.rowsPerPart - 1;
        RenderViewWith(work.u, work.v, first, last);
    }
}

// The colour view, in parts of whole rows on large grids: every row of
// the planes is written by one thread.
template <typename V, typename DU, typename DV>
void RenderViewRows(const ViewSpecies<V, DU>& su, const ViewSpecies<V, DV>& sv) {
    int32_t rowsPerPart = 0;
    const int32_t parts = ViewParts(&rowsPerPart);
    if (parts <= 1) {
        RenderViewWith(su, sv, 1, g_model.ny - 2);
        return;
    }
    ViewWork<V, DU, DV> work = {su, sv, rowsPerPart, parts, {0}};
    RunOnThreads(parts, &ViewTask<V, DU, DV>, &work);
}

}  // namespace patterna

#endif
