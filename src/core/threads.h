// The library's threads: the process-wide setting of how many it may use,
// the pool of sleeping workers that serves it while a model is live, and
// the one way the kernels use them, RunOnThreads.
//
// The pool starts nothing unless the host has asked for more than one
// thread.  Its workers are started by Initialize or by the thread-count
// call and stopped by Delete, by another thread count, or when the
// library is unloaded.  After a call they spin for about 100 us, so that
// a host that calls again at once finds them awake, and then sleep on a
// condition until the next call: idle workers use no processor time.
#ifndef PATTERNA_CORE_THREADS_H
#define PATTERNA_CORE_THREADS_H

#include <cstdint>

#include "core/thread_os.h"

namespace patterna {

// The number of threads the host allows (1 .. kMaxThreads), read from
// PATTERNA_THREADS the first time it is needed.
int32_t ThreadSetting() noexcept;

// Sets it as PatternaSetThreads documents and returns the new value; with
// a live model the pool is brought to the new size.
int32_t SetThreadSetting(int32_t requested) noexcept;

// Starts the workers that the setting allows and that are not running
// yet; a worker that cannot be started is left out.  Called with a live
// model.
void StartThreads() noexcept;

// Stops and joins every worker.
void StopThreads() noexcept;

// Threads a call can use now: the calling thread and the running workers.
int32_t ThreadsAvailable() noexcept;

// A part of a call's work: task(context, index, count) does part `index`
// of `count`.
using ThreadTask = void (*)(void* context, int32_t index, int32_t count);

// Runs task for index 0 .. count - 1 (1 <= count <= ThreadsAvailable()),
// part 0 on the calling thread, and returns when every part is done.  The
// workers run in the IEEE default floating-point environment.
void RunOnThreads(int32_t count, ThreadTask task, void* context) noexcept;

// Progress marks of the parts of one RunOnThreads call, for parts that
// wait for their neighbours rather than for all: two counters for each of
// up to kMaxProgressParts parts (which need not be one per thread),
// cleared by ResetProgress before the call.  A part publishes how far it
// has come with Publish and waits for another's mark with AwaitProgress,
// which spins for a short while and then yields the processor.
constexpr int32_t kMaxProgressParts = 4 * kMaxThreads;
void ResetProgress(int32_t count) noexcept;
void PublishProgress(int32_t part, int32_t mark, int32_t value) noexcept;
void AwaitProgress(int32_t part, int32_t mark, int32_t value) noexcept;

namespace testing {
// The number of parts of the last RunOnThreads call (0 after Clear):
// which calls went to the threads.
int32_t LastCallParts() noexcept;
void ClearLastCallParts() noexcept;
// Forgets the setting, so that PATTERNA_THREADS is read again the next
// time it is needed.  Without a live model only.
void ForgetThreadSetting() noexcept;
// Makes every start of a worker after the first `starts` fail, as when
// the platform refuses a thread; a negative number lets them all start.
void LimitThreadStarts(int32_t starts) noexcept;
}  // namespace testing

}  // namespace patterna

#endif
