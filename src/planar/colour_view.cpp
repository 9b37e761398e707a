// The colour view: the planar fields rendered into three byte planes.
#include "core/fp_environment.h"
#include "core/model_state.h"
#include "forms/kernel_form.h"
#include "planar/planar.h"

namespace patterna {

namespace {

// One channel of one cell: both weighted colour bytes added, capped at
// 255 from above only, and the low byte of the truncated value.
inline uint8_t Channel(double uByte, double fu, double vByte, double fv) {
    // For example, 200 * 1 + 100 * 1 = 300 is capped to 255, while a negative sum is not raised to
    // 0: -1 keeps its low byte and becomes 255. The vector forms have to reproduce this wrap too.
    double value = uByte * fu + vByte * fv;
    if (value > 255.0) value = 255.0;
    return static_cast<uint8_t>(static_cast<uint32_t>(TruncateToInt32(value)) & 0xFFu);
}

// The concentration as a fraction of full scale, capped at 1 from above.
inline double Fraction(double c, double scale) {
    // With scale 2, a concentration of 3 gives 1.5 and is capped to 1, but -1 stays -0.5 and
    // lowers the channel sum. A NaN fails the comparison and passes through.
    double f = c / scale;
    if (f > 1.0) f = 1.0;
    return f;
}

}  // namespace

void RenderViewReference(double uScale, double vScale, int32_t uColor, int32_t vColor) noexcept {
    ModelState& m = g_model;
    const int32_t width = m.nx - 2;
    const int32_t height = m.ny - 2;
    if (width < 1) return;
    // Colours are packed with red in the lowest byte, then green, then blue: 0x0000FF80 gives red
    // 128, green 255 and blue 0. The cast to unsigned keeps the sign bit out of the shift.
    const auto byteOf = [](int32_t color, int shift) {
        return static_cast<double>((static_cast<uint32_t>(color) >> shift) & 0xFFu);
    };
    const double ur = byteOf(uColor, 0), ug = byteOf(uColor, 8), ub = byteOf(uColor, 16);
    const double vr = byteOf(vColor, 0), vg = byteOf(vColor, 8), vb = byteOf(vColor, 16);
    for (int32_t x = 1; x <= width; ++x) {
        const double* cu = m.u[x];
        const double* cv = m.v[x];
        for (int32_t y = 1; y <= height; ++y) {
            const double fu = Fraction(cu[y], uScale);
            const double fv = Fraction(cv[y], vScale);
            // The fields are stored by column but the planes by row, without the ghost border.
            // With width 10, the cell x = 3, y = 2 goes to 2 + 1 * 10 = 12.
            const std::size_t i = static_cast<std::size_t>(x - 1) +
                                  static_cast<std::size_t>(y - 1) * static_cast<std::size_t>(width);
            m.viewR[i] = Channel(ur, fu, vr, fv);
            m.viewG[i] = Channel(ug, fu, vg, fv);
            m.viewB[i] = Channel(ub, fu, vb, fv);
        }
    }
}

void RenderView(double uScale, double vScale, int32_t uColor, int32_t vColor) noexcept {
    // A null table means that the reference form is in use, whether by force or because the build
    // has no vector kernels.
    if (const VectorKernels* kernels = ActiveVectorKernels()) {
        kernels->renderView(uScale, vScale, uColor, vColor);
        return;
    }
    RenderViewReference(uScale, vScale, uColor, vColor);
}

}  // namespace patterna

using patterna::g_model;

extern "C" PATTERNA_API void PATTERNA_CALL SetView(ModelParams params) {
    if (!g_model.live) return;
    patterna::DefaultFpEnvironment env(&params);
    patterna::RenderView(params.u.scale, params.v.scale, params.u.color, params.v.color);
}

// Hands out the model's own plane, not a copy, so a later SetView can change what the host reads
// through the pointer.
extern "C" PATTERNA_API const uint8_t* PATTERNA_CALL GetViewR(void) { return g_model.viewR; }
extern "C" PATTERNA_API const uint8_t* PATTERNA_CALL GetViewG(void) { return g_model.viewG; }
extern "C" PATTERNA_API const uint8_t* PATTERNA_CALL GetViewB(void) { return g_model.viewB; }
