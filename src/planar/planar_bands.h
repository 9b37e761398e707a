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
// The pieces are listed pass by pass, the trapezoids of a pass before
// its bridges, and the threads take them from one counter in that order.
// Each piece waits only for pieces earlier in the list, which threads
// that are running have already taken, so the call always completes; a
// slow thread takes fewer pieces instead of holding the others up.
// Every cell is computed by the same column kernel with the same inputs
// as in the single pass, so the results are the same bits for any number
// of bands and threads, and whichever thread takes which piece.
#ifndef PATTERNA_PLANAR_PLANAR_BANDS_H
#define PATTERNA_PLANAR_PLANAR_BANDS_H

#include <atomic>
#include <cstdint>

#include "core/threads.h"
#include "planar/planar_kernels.h"
#include "planar/planar_threads.h"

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
    int32_t bands;
    int64_t pieces;              // passes x (2 bands - 1)
    std::atomic<int64_t> next;   // the next piece to take
};

template <typename V, typename L, typename Divisor>
void PlanarBandPiece(const PlanarBandWork<V, L, Divisor>& work, int64_t piece) {
    const int32_t bands = work.bands;
    const int32_t perPiece = 2 * bands - 1;
    const int32_t pass = static_cast<int32_t>(piece / perPiece) + 1;
    const int32_t within = static_cast<int32_t>(piece % perPiece);
    const bool isTrapezoid = within < bands;
    const int32_t band = isTrapezoid ? within : within - bands + 1;
    const int64_t width = g_model.nx - 2;
    const int32_t first = static_cast<int32_t>(1 + width * band / bands);
    const int32_t done = (pass - 1) * work.perPass;
    const int32_t n = work.steps - done < work.perPass ? work.steps - done : work.perPass;
    if (isTrapezoid) {
        // The bridges either side read and wrote this band's edge columns
        // in the pass before (and each of them waited for the trapezoids
        // of that pass on both its sides).
        if (pass > 1) {
            if (band > 0) AwaitProgress(band, kBridgeMark, pass - 1);
            if (band + 1 < bands) AwaitProgress(band + 1, kBridgeMark, pass - 1);
        }
        const int32_t next = static_cast<int32_t>(1 + width * (band + 1) / bands);
        const StageColumns trapezoid = {first, next - 1, band > 0 ? 1 : 0, band + 1 < bands ? -1 : 0};
        PlanarWavefrontPass(work.terms, work.dx2, 2 * n, trapezoid);
        PublishProgress(band, kTrapezoidMark, pass);
    } else {
        AwaitProgress(band - 1, kTrapezoidMark, pass);
        AwaitProgress(band, kTrapezoidMark, pass);
        const StageColumns bridge = {first, first - 1, -1, 1};
        PlanarWavefrontPass(work.terms, work.dx2, 2 * n, bridge);
        PublishProgress(band, kBridgeMark, pass);
    }
}

template <typename V, typename L, typename Divisor>
void PlanarBandTask(void* context, int32_t, int32_t) {
    auto& work = *static_cast<PlanarBandWork<V, L, Divisor>*>(context);
    for (;;) {
        const int64_t piece = work.next.fetch_add(1, std::memory_order_relaxed);
        if (piece >= work.pieces) return;
        PlanarBandPiece(work, piece);
    }
}

// Runs the step on bands of columns when the grid is large enough to
// gain from threads; returns false, doing nothing, when it is not.
template <typename V, typename L, typename Divisor>
bool PlanarWavefrontBands(const StepTerms<V, L>& t, Divisor dx2, int32_t steps, int32_t perPass) {
    const PlanarBandPlan plan = PlanarStepBands(steps, perPass);
    if (plan.threads <= 1) return false;
    const int64_t passes = (int64_t{steps} + perPass - 1) / perPass;
    PlanarBandWork<V, L, Divisor> work = {t, dx2, steps, perPass, plan.bands, passes * (2 * plan.bands - 1), {0}};
    ResetProgress(plan.bands);
    RunOnThreads(plan.threads, &PlanarBandTask<V, L, Divisor>, &work);
    return true;
}

template <typename V, typename DU, typename DV>
struct ViewWork {
    ViewSpecies<V, DU> u;
    ViewSpecies<V, DV> v;
    int32_t rowsPerPart;
};

template <typename V, typename DU, typename DV>
void ViewTask(void* context, int32_t part, int32_t) {
    const auto& work = *static_cast<const ViewWork<V, DU, DV>*>(context);
    const int32_t height = g_model.ny - 2;
    const int32_t first = 1 + part * work.rowsPerPart;
    const int32_t last = height - first < work.rowsPerPart ? height : first + work.rowsPerPart - 1;
    RenderViewWith(work.u, work.v, first, last);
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
    const ViewWork<V, DU, DV> work = {su, sv, rowsPerPart};
    RunOnThreads(parts, &ViewTask<V, DU, DV>, const_cast<ViewWork<V, DU, DV>*>(&work));
}

}  // namespace patterna

#endif
