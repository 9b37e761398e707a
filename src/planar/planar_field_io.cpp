// Copying the planar interior out to a host and in from one, in the host
// layout of the planes (cell (x, y) at x + y * width).
//
// Values are moved as 64-bit words, never through floating-point
// registers, so that every bit arrives: signalling NaNs stay signalling
// and nothing depends on the host's floating-point environment.
#include <cstring>

#include "core/model_state.h"
#include "patterna.h"
#include "planar/planar.h"

namespace patterna {
namespace {

void CopyOut(PlanarField field, double* out, int32_t nx, int32_t ny) noexcept {
    const std::size_t width = static_cast<std::size_t>(nx) - 2;
    for (int32_t x = 1; x <= nx - 2; ++x) {
        const double* column = field[x];
        double* cell = out + (x - 1);
        for (int32_t y = 1; y <= ny - 2; ++y, cell += width) std::memcpy(cell, column + y, sizeof *cell);
    }
}

void CopyIn(PlanarField field, const double* in, int32_t nx, int32_t ny) noexcept {
    const std::size_t width = static_cast<std::size_t>(nx) - 2;
    for (int32_t x = 1; x <= nx - 2; ++x) {
        double* column = field[x];
        const double* cell = in + (x - 1);
        for (int32_t y = 1; y <= ny - 2; ++y, cell += width) std::memcpy(column + y, cell, sizeof *cell);
    }
}

}  // namespace
}  // namespace patterna

using patterna::g_model;

extern "C" PATTERNA_API int32_t PATTERNA_CALL PatternaReadFields(double* u, double* v) {
    if (!g_model.live) return -1;
    if (u != nullptr) patterna::CopyOut(g_model.u, u, g_model.nx, g_model.ny);
    if (v != nullptr) patterna::CopyOut(g_model.v, v, g_model.nx, g_model.ny);
    return 0;
}

extern "C" PATTERNA_API int32_t PATTERNA_CALL PatternaWriteFields(const double* u, const double* v) {
    if (!g_model.live) return -1;
    if (u != nullptr) patterna::CopyIn(g_model.u, u, g_model.nx, g_model.ny);
    if (v != nullptr) patterna::CopyIn(g_model.v, v, g_model.nx, g_model.ny);
    // As after seeding: the ghosts mirror the new interior.
    patterna::RefreshBorder(g_model.u, g_model.v, g_model.nx, g_model.ny);
    return 0;
}
