// Extensions that tell a host about the library and the model: version,
// size, memory.
#include "core/model_state.h"
#include "patterna.h"

using patterna::g_model;

extern "C" PATTERNA_API int32_t PATTERNA_CALL PatternaVersion(void) {
    return PATTERNA_VERSION_NUMBER;
}

extern "C" PATTERNA_API int32_t PATTERNA_CALL PatternaGetSize(int32_t* width, int32_t* height) {
    if (!g_model.live) return 0;
    if (width != nullptr) *width = g_model.nx - 2;
    if (height != nullptr) *height = g_model.ny - 2;
    return 1;
}

extern "C" PATTERNA_API int64_t PATTERNA_CALL PatternaModelBytes(int32_t width, int32_t height) {
    return patterna::ModelBytes(width, height);
}
