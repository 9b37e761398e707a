// Seeding, zeroing and editing of the planar fields, and the border
// refresh.
#include "core/model_state.h"
#include "core/fp_environment.h"
#include "core/random.h"
#include "planar/planar.h"

namespace patterna {

void RefreshBorder(PlanarField first, PlanarField second, int32_t nx, int32_t ny) noexcept {
    const int32_t xl = nx - 1, xi = nx - 2;  // last column, last interior column
    const int32_t yl = ny - 1, yi = ny - 2;
    // Corners from their diagonal neighbours, first field then second.
    first[0][0] = first[1][1];
    second[0][0] = second[1][1];
    first[0][yl] = first[1][yi];
    second[0][yl] = second[1][yi];
    first[xl][0] = first[xi][1];
    second[xl][0] = second[xi][1];
    first[xl][yl] = first[xi][yi];
    second[xl][yl] = second[xi][yi];
    // Top and bottom ghost cells of every interior column.
    for (int32_t x = 1; x <= xi; ++x) {
        first[x][0] = first[x][1];
        second[x][0] = second[x][1];
        first[x][yl] = first[x][yi];
        second[x][yl] = second[x][yi];
    }
    // The two ghost columns.
    for (int32_t y = 1; y <= yi; ++y) {
        first[0][y] = first[1][y];
        second[0][y] = second[1][y];
        first[xl][y] = first[xi][y];
        second[xl][y] = second[xi][y];
    }
}

namespace {

void SeedPlanar(const ModelParams& p) noexcept {
    ModelState& m = g_model;
    for (int32_t x = 1; x <= m.nx - 2; ++x) {
        double* cu = m.u[x];
        double* cv = m.v[x];
        for (int32_t y = 1; y <= m.ny - 2; ++y) {
            cu[y] = SeedLevel(NextDraw(&g_random), p.u.seedMin, p.u.seedMax, p.u.scale);
            cv[y] = SeedLevel(NextDraw(&g_random), p.v.seedMin, p.v.seedMax, p.v.scale);
        }
    }
    RefreshBorder(m.u, m.v, m.nx, m.ny);
}

// Whether host cell (x, y) lies inside the planar grid.
bool InGrid(int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < g_model.nx - 2 && y < g_model.ny - 2;
}

}  // namespace

}  // namespace patterna

using patterna::g_model;

extern "C" PATTERNA_API void PATTERNA_CALL SetInit(ModelParams params) {
    if (!g_model.live) return;
    patterna::DefaultFpEnvironment env(&params);
    patterna::SeedPlanar(params);
}

extern "C" PATTERNA_API void PATTERNA_CALL SetZero(void) {
    if (!g_model.live) return;
    patterna::ModelState& m = g_model;
    for (int32_t x = 1; x <= m.nx - 2; ++x) {
        for (int32_t y = 1; y <= m.ny - 2; ++y) {
            m.u[x][y] = 0.0;
            m.v[x][y] = 0.0;
        }
    }
    patterna::RefreshBorder(m.u, m.v, m.nx, m.ny);
}

extern "C" PATTERNA_API void PATTERNA_CALL SetValueU(int32_t x, int32_t y, double value) {
    if (!g_model.live || !patterna::InGrid(x, y)) return;
    g_model.u[x + 1][y + 1] = value;
}

extern "C" PATTERNA_API void PATTERNA_CALL SetValueV(int32_t x, int32_t y, double value) {
    if (!g_model.live || !patterna::InGrid(x, y)) return;
    g_model.v[x + 1][y + 1] = value;
}
