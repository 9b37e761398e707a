// Seeding, zeroing and editing of the line fields, and the end refresh.
#include "core/fp_environment.h"
#include "core/model_state.h"
#include "core/random.h"
#include "line/line.h"

namespace patterna {

// With its own value copied beyond it, an end cell sees no difference across the boundary. The
// sweeps read these ghosts as neighbours of cells 1 and kLineCells, so they must be renewed after
// the interior changes and before the next sweep.
void RefreshEnds(double* first, double* second) noexcept {
    first[0] = first[1];
    second[0] = second[1];
    first[kLineLength - 1] = first[kLineCells];
    second[kLineLength - 1] = second[kLineCells];
}

namespace {

void SeedLine(const ModelParams& p) noexcept {
    ModelState& m = g_model;
    // U and V take turns drawing from the one shared generator, so filling one field after the
    // other would give the cells different draws from the same generator state.
    for (int32_t i = 1; i <= kLineCells; ++i) {
        m.lineU[i] = SeedLevel(NextDraw(&g_random), p.u.seedMin, p.u.seedMax, p.u.scale);
        m.lineV[i] = SeedLevel(NextDraw(&g_random), p.v.seedMin, p.v.seedMax, p.v.scale);
    }
    RefreshEnds(m.lineU, m.lineV);
}

bool OnLine(int32_t k) { return k >= 0 && k < kLineCells; }

}  // namespace

}  // namespace patterna

using patterna::g_model;

extern "C" PATTERNA_API void PATTERNA_CALL SetInit1(ModelParams params) {
    if (!g_model.live) return;
    patterna::DefaultFpEnvironment env(&params);
    patterna::SeedLine(params);
}

extern "C" PATTERNA_API void PATTERNA_CALL SetZero1(void) {
    if (!g_model.live) return;
    for (int32_t i = 1; i <= patterna::kLineCells; ++i) {
        g_model.lineU[i] = 0.0;
        g_model.lineV[i] = 0.0;
    }
    patterna::RefreshEnds(g_model.lineU, g_model.lineV);
}

// The host counts cells from 0 and the ghost end shifts them by one: k = 0 writes lineU[1] and k =
// 149 writes lineU[150].
extern "C" PATTERNA_API void PATTERNA_CALL SetValueU1(int32_t k, double value) {
    if (!g_model.live || !patterna::OnLine(k)) return;
    g_model.lineU[k + 1] = value;
}

extern "C" PATTERNA_API void PATTERNA_CALL SetValueV1(int32_t k, double value) {
    if (!g_model.live || !patterna::OnLine(k)) return;
    g_model.lineV[k + 1] = value;
}
