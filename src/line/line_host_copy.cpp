// Copying the 150 line cells out to a host and in from one, bit for bit
// (see planar/planar_host_copy.cpp for why the copies bypass floating
// point).
#include <cstring>

#include "core/model_state.h"
#include "line/line.h"
#include "patterna.h"

using patterna::g_model;
using patterna::kLineCells;

extern "C" PATTERNA_API int32_t PATTERNA_CALL PatternaReadLine(double* u, double* v) {
    if (!g_model.live) return -1;
    if (u != nullptr) std::memcpy(u, g_model.lineU + 1, kLineCells * sizeof(double));
    if (v != nullptr) std::memcpy(v, g_model.lineV + 1, kLineCells * sizeof(double));
    return 0;
}

extern "C" PATTERNA_API int32_t PATTERNA_CALL PatternaWriteLine(const double* u, const double* v) {
    if (!g_model.live) return -1;
    if (u != nullptr) std::memcpy(g_model.lineU + 1, u, kLineCells * sizeof(double));
    if (v != nullptr) std::memcpy(g_model.lineV + 1, v, kLineCells * sizeof(double));
    patterna::RefreshEnds(g_model.lineU, g_model.lineV);
    return 0;
}
