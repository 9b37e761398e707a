// What the thread pool needs from the operating system: starting and
// joining a thread, one process-wide lock with a condition to sleep on
// for each thread, the number of processors the process may run on, and
// short waits.  Each platform has its own file here (POSIX threads, Win32
// threads, or none); none of them knows what the threads run.
#ifndef PATTERNA_THREAD_OS_THREAD_OS_H
#define PATTERNA_THREAD_OS_THREAD_OS_H

#include <cstdint>

namespace patterna {

// The most threads the pool runs, the calling thread included.
constexpr int32_t kMaxThreads = 64;

// What a started thread runs: run(index), which returns when the thread
// is to end.  A child process made by fork has only the thread that
// forked, and calls forgetAfterFork() to drop the threads it did not
// inherit.
struct OsThreadHooks {
    void (*run)(int32_t index) noexcept;
    void (*forgetAfterFork)() noexcept;
};

// Starts thread `index` (1 <= index < kMaxThreads), which runs
// hooks.run(index) and then ends.  Returns false, starting nothing, if
// the platform refuses.  On Windows the thread holds a reference on the
// library's module for as long as it runs, so that the code it runs
// cannot be unloaded under it.
bool StartOsThread(int32_t index, const OsThreadHooks& hooks) noexcept;

// Waits for the thread of that index to end and releases it.
void JoinOsThread(int32_t index) noexcept;

// The pool's lock, and the conditions its threads sleep on: condition 0
// for the calling thread, which waits there for the workers of a call,
// and condition i for worker i, so that a call wakes only the workers it
// needs.  Sleep and Wake are called with the lock held; Sleep may return
// spuriously.
void LockPool() noexcept;
void UnlockPool() noexcept;
void SleepOnPool(int32_t condition) noexcept;
void WakeOnPool(int32_t condition) noexcept;

// The number of processors that the process may run on (at least 1).
int32_t AvailableProcessors() noexcept;

// Gives the processor to another thread for a moment, for waits that
// have already spun for a while.
void YieldToOtherThreads() noexcept;

// A monotonic clock in nanoseconds, cheap enough to read every few
// spins: it bounds how long a thread spins before it sleeps.
int64_t MonotonicNanoseconds() noexcept;

}  // namespace patterna

#endif
