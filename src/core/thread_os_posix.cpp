// POSIX threads.
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "core/thread_os.h"

namespace patterna {

namespace {

pthread_t g_threads[kMaxThreads];

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_conditions[kMaxThreads];
pthread_once_t g_conditionsMade = PTHREAD_ONCE_INIT;

void MakeConditions() {
    for (pthread_cond_t& c : g_conditions) pthread_cond_init(&c, nullptr);
}

// A fork copies only the thread that calls it.  The pool's lock is held
// across the fork so that the child's copy is in a known state, and the
// child starts afresh with no workers.
void BeforeFork() { pthread_mutex_lock(&g_lock); }
void AfterForkInParent() { pthread_mutex_unlock(&g_lock); }
void AfterForkInChild() {
    pthread_mutex_init(&g_lock, nullptr);
    MakeConditions();
    ForgetWorkersAfterFork();
}

pthread_once_t g_forkHandlers = PTHREAD_ONCE_INIT;
void InstallForkHandlers() { pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild); }

void* Run(void* index) {
#if defined(__linux__) && defined(__GLIBC__)
    // Named, so that a host (or a debugger) can tell the library's
    // threads from its own.
    pthread_setname_np(pthread_self(), "patterna");
#endif
    RunPoolWorker(static_cast<int32_t>(reinterpret_cast<intptr_t>(index)));
    return nullptr;
}

}  // namespace

bool PlatformHasThreads() noexcept { return true; }

bool StartOsThread(int32_t index) noexcept {
    pthread_once(&g_forkHandlers, InstallForkHandlers);
    pthread_once(&g_conditionsMade, MakeConditions);
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    // The kernels need little stack; a small one keeps the reservation
    // modest.
    pthread_attr_setstacksize(&attr, 256 * 1024);
    const bool ok = pthread_create(&g_threads[index], &attr, Run,
                                   reinterpret_cast<void*>(static_cast<intptr_t>(index))) == 0;
    pthread_attr_destroy(&attr);
    return ok;
}

void JoinOsThread(int32_t index) noexcept { pthread_join(g_threads[index], nullptr); }

void LockPool() noexcept { pthread_mutex_lock(&g_lock); }
void UnlockPool() noexcept { pthread_mutex_unlock(&g_lock); }
// (No condition is used before the first thread starts, which makes them.)
void SleepOnPool(int32_t condition) noexcept { pthread_cond_wait(&g_conditions[condition], &g_lock); }
void WakeOnPool(int32_t condition) noexcept { pthread_cond_broadcast(&g_conditions[condition]); }

int32_t AvailableProcessors() noexcept {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
#endif
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int32_t>(n) : 1;
}

void YieldToOtherThreads() noexcept { sched_yield(); }

int64_t MonotonicNanoseconds() noexcept {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

}  // namespace patterna
