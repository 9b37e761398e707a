// The exported thread-count calls.  A new count with a live model takes
// effect at once: the pool is brought to the new size.
#include "core/model_state.h"
#include "core/threads.h"
#include "patterna.h"

extern "C" PATTERNA_API int32_t PATTERNA_CALL PatternaSetThreads(int32_t n) {
    const int32_t setting = patterna::SetThreadSetting(n);
    if (patterna::g_model.live && patterna::ThreadsAvailable() != setting) {
        patterna::StopThreads();
        patterna::StartThreads();
    }
    return setting;
}

extern "C" PATTERNA_API int32_t PATTERNA_CALL PatternaGetThreads(void) { return patterna::ThreadSetting(); }
