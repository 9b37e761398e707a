// The library's threads: the process-wide setting of how many it may use,
// the pool of sleeping workers that serves it while a model is live, and
// the one way the kernels use them, RunOnThreads.
//
// The pool starts nothing unless the host has asked for more than one
// thread.  It knows nothing of the model: its owners (the model's
// lifecycle, the thread-count call, the unload hook) start and stop it.  After a call they spin for about 100 us, so that
// a host that calls again at once finds them awake, and then sleep on a
// condition until the next call: idle workers use no processor time.
#ifndef PATTERNA_CORE_THREADS_H
#define PATTERNA_CORE_THREADS_H

#include <cstdint>

#include "thread_os/thread_os.h"

namespace patterna {

// The number of threads the host allows (1 .. kMaxThreads), read from
// PATTERNA_THREADS the first time it is needed.
int32_t ThreadSetting() noexcept;

// Sets it as PatternaSetThreads documents and returns the new value.  The
// pool keeps its size until it is stopped and started again.
int32_t SetThreadSetting(int32_t requested) noexcept;

// Starts the workers that the setting allows and that are not running
// yet; a worker that cannot be started is left out.  Called with a live
// model.
void StartThreads() noexcept;

// Stops and joins every worker.
void StopThreads() noexcept;

// Threads a call can use now: the calling thread and the running workers.
int32_t ThreadsAvailable() noexcept;

// A call's work: task(context, thread, threads) takes pieces of the work
// and does them until none is left to take, then returns.  It runs on the
// calling thread (thread 0) and on every worker that joins the call in
// time (thread = the worker's index, which is `threads` or more for a
// worker late from an earlier call).  The calling thread alone must be
// able to finish the work, so a piece may wait for a piece that a running
// thread has taken, never for one that nobody has taken yet.
using ThreadTask = void (*)(void* context, int32_t thread, int32_t threads);

// Runs task on up to `threads` threads (1 <= threads <=
// ThreadsAvailable()), the calling thread among them, and returns when
// every thread that ran it has returned.  The workers run in the IEEE
// default floating-point environment.
void RunOnThreads(int32_t threads, ThreadTask task, void* context) noexcept;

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
// The threads of the last RunOnThreads call (0 after Clear): which calls
// went to the threads, and to how many.
int32_t LastCallParts() noexcept;
void ClearLastCallParts() noexcept;
// Forgets the setting, so that PATTERNA_THREADS is read again the next
// time it is needed.  Without a live model only.
void ForgetThreadSetting() noexcept;
// Makes every start of a worker after the first `starts` fail, as when
// the platform refuses a thread; a negative number lets them all start.
void LimitThreadStarts(int32_t starts) noexcept;
// Makes worker `index` wait this long after it sees a call before it
// joins (0 for none): a slow core, whose pieces the others take, or a
// worker that comes too late for its call.
void SlowWorker(int32_t index, int32_t microseconds) noexcept;
// The workers (bit i for worker i) that ran the task of the last
// RunOnThreads call that went to the threads, read after it returned: a
// worker whose wake-up failed is missing from it.
uint64_t LastCallWorkers() noexcept;
// While on, the host waits after its own share of a call until every
// worker of the call has joined it (for at most 2 s), so that a test
// can expect all of them.
void AwaitJoins(bool on) noexcept;
// Holds worker `index` in the window between seeing a call open and
// joining it: until the host has closed the call, or until it has
// returned from it (for at most 2 s).  Either way the worker must then
// leave the call alone.  The host keeps each call of more threads than
// that index open until the worker is held in it.  kNone releases it.
enum class HoldPoint : int32_t { kNone = 0, kUntilClosed = 1, kUntilReturned = 2 };
void HoldWorker(int32_t index, HoldPoint point) noexcept;
}  // namespace testing

}  // namespace patterna

#endif
