// The exported thread-count calls.
#include "core/threads.h"
#include "patterna.h"

extern "C" PATTERNA_API int32_t PATTERNA_CALL PatternaSetThreads(int32_t n) {
    return patterna::SetThreadSetting(n);
}

extern "C" PATTERNA_API int32_t PATTERNA_CALL PatternaGetThreads(void) { return patterna::ThreadSetting(); }
