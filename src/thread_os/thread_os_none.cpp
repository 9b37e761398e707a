// Platforms without threads: the pool never starts one, and every call
// runs on the calling thread.
#include "thread_os/thread_os.h"

namespace patterna {

bool StartOsThread(int32_t, const OsThreadHooks&) noexcept { return false; }
void JoinOsThread(int32_t) noexcept {}
void LockPool() noexcept {}
void UnlockPool() noexcept {}
void SleepOnPool(int32_t) noexcept {}
void WakeOnPool(int32_t) noexcept {}
int32_t AvailableProcessors() noexcept { return 1; }
void YieldToOtherThreads() noexcept {}
int64_t MonotonicNanoseconds() noexcept { return 0; }

}  // namespace patterna
