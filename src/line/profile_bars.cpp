// The profile bars: the line fields converted into bar lengths.
#include "core/fp_environment.h"
#include "core/model_state.h"
#include "line/line.h"

namespace patterna {

namespace {

// Divided by the scale first, then times 75, capped from above only.
inline int32_t Bar(double c, double scale) {
    double b = (c / scale) * 75.0;
    if (b > 75.0) b = 75.0;
    return TruncateToInt32(b);
}

}  // namespace

void RenderBarsReference(double uScale, double vScale) noexcept {
    ModelState& m = g_model;
    for (int32_t k = 0; k < kLineCells; ++k) {
        m.lengthU[k] = Bar(m.lineU[k + 1], uScale);
        m.lengthV[k] = Bar(m.lineV[k + 1], vScale);
    }
}

}  // namespace patterna

using patterna::g_model;

extern "C" PATTERNA_API void PATTERNA_CALL SetLength(ModelParams params) {
    if (!g_model.live) return;
    patterna::DefaultFpEnvironment env(&params);
    patterna::RenderBars(params.u.scale, params.v.scale);
}

extern "C" PATTERNA_API const int32_t* PATTERNA_CALL GetLengthU(void) { return g_model.lengthU; }
extern "C" PATTERNA_API const int32_t* PATTERNA_CALL GetLengthV(void) { return g_model.lengthV; }
