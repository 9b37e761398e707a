#include "core/threads.h"

#include <atomic>
#include <cstdlib>

#include "core/fp_environment.h"
#include "core/model_state.h"
#if !defined(_WIN32)
#include "core/process_exit.h"
#endif

namespace patterna {

namespace {

// 0 until the setting has been read from the environment.
int32_t g_setting = 0;

// The pool.  The host's thread alone starts and stops workers and posts
// work, one call at a time; the fields below `running` are shared with
// the workers under the pool's lock, `remaining` without it.
struct Pool {
    int32_t running = 0;  // workers 1 .. running exist
    bool stopping = false;
    uint32_t generation = 0;  // counts the calls posted
    ThreadTask task = nullptr;
    void* context = nullptr;
    int32_t count = 0;
    std::atomic<int32_t> remaining{0};  // workers of the current call still busy
};
Pool g_pool;

// The generation each worker last saw, set before it starts so that it
// cannot miss a call posted while it was still starting.
uint32_t g_seen[kMaxThreads];

struct alignas(64) Progress {
    std::atomic<int32_t> mark[2];
};
Progress g_progress[kMaxThreads];

int32_t g_lastParts = 0;
int32_t g_startLimit = -1;

inline void SpinPause() noexcept {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

// A wait spins this many pauses (some tens of microseconds) before it
// sleeps or yields.
constexpr int kSpins = 2000;

int32_t Normalise(int32_t n) noexcept {
    if (n < 0) return 1;
    if (n == 0) n = AvailableProcessors();
    return n < kMaxThreads ? n : kMaxThreads;
}

// A decimal number, with an optional sign; anything else counts as 1.
int32_t ParseSetting(const char* text) noexcept {
    if (text == nullptr) return 1;
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return 1;
    int32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (value < kMaxThreads) value = value * 10 + (*p - '0');
    }
    if (*p != '\0') return 1;
    return negative ? (value == 0 ? 0 : -1) : value;
}

}  // namespace

int32_t ThreadSetting() noexcept {
    if (g_setting == 0) g_setting = Normalise(ParseSetting(std::getenv("PATTERNA_THREADS")));
    return g_setting;
}

int32_t SetThreadSetting(int32_t requested) noexcept {
    g_setting = Normalise(requested);
    if (g_model.live && g_pool.running + 1 != g_setting) {
        StopThreads();
        StartThreads();
    }
    return g_setting;
}

void RunPoolWorker(int32_t index) noexcept {
    // A new thread may inherit its creator's environment, which is the
    // host's at Initialize; the kernels need the default one.
    SavedFpEnvironment unused;
    EnterDefaultFpEnvironment(&unused);
    LockPool();
    uint32_t seen = g_seen[index];
    for (;;) {
        while (g_pool.generation == seen && !g_pool.stopping) SleepOnPool(index);
        if (g_pool.stopping) break;
        seen = g_pool.generation;
        if (index >= g_pool.count) continue;
        const ThreadTask task = g_pool.task;
        void* const context = g_pool.context;
        const int32_t count = g_pool.count;
        UnlockPool();
        task(context, index, count);
        if (g_pool.remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            LockPool();
            WakeOnPool(0);
            UnlockPool();
        }
        LockPool();
    }
    UnlockPool();
}

void ForgetWorkersAfterFork() noexcept {
    g_pool.running = 0;
    g_pool.stopping = false;
    g_pool.remaining.store(0, std::memory_order_relaxed);
}

void StartThreads() noexcept {
    const int32_t target = ThreadSetting() - 1;
    for (int32_t i = g_pool.running + 1; i <= target; ++i) {
        LockPool();
        g_seen[i] = g_pool.generation;
        UnlockPool();
        // One that cannot start leaves the work to those that did.
        if (g_startLimit >= 0 && i > g_startLimit) break;
        if (!StartOsThread(i)) break;
        g_pool.running = i;
    }
}

void StopThreads() noexcept {
    if (g_pool.running == 0) return;
    LockPool();
    g_pool.stopping = true;
    for (int32_t i = 1; i <= g_pool.running; ++i) WakeOnPool(i);
    UnlockPool();
    for (int32_t i = 1; i <= g_pool.running; ++i) JoinOsThread(i);
    LockPool();
    g_pool.stopping = false;
    UnlockPool();
    g_pool.running = 0;
}

int32_t ThreadsAvailable() noexcept { return g_pool.running + 1; }

void RunOnThreads(int32_t count, ThreadTask task, void* context) noexcept {
    g_lastParts = count;
    if (count <= 1) {
        task(context, 0, 1);
        return;
    }
    LockPool();
    g_pool.task = task;
    g_pool.context = context;
    g_pool.count = count;
    g_pool.remaining.store(count - 1, std::memory_order_relaxed);
    ++g_pool.generation;
    // Only the workers of this call: the others sleep on.
    for (int32_t i = 1; i < count; ++i) WakeOnPool(i);
    UnlockPool();
    task(context, 0, count);
    // The other parts usually end within microseconds of this one; a short
    // spin saves the sleep and the wake-up.
    for (int i = 0; i < kSpins && g_pool.remaining.load(std::memory_order_acquire) != 0; ++i) SpinPause();
    if (g_pool.remaining.load(std::memory_order_acquire) != 0) {
        LockPool();
        while (g_pool.remaining.load(std::memory_order_acquire) != 0) SleepOnPool(0);
        UnlockPool();
    }
}

void ResetProgress(int32_t count) noexcept {
    for (int32_t i = 0; i < count; ++i) {
        g_progress[i].mark[0].store(0, std::memory_order_relaxed);
        g_progress[i].mark[1].store(0, std::memory_order_relaxed);
    }
}

void PublishProgress(int32_t part, int32_t mark, int32_t value) noexcept {
    g_progress[part].mark[mark].store(value, std::memory_order_release);
}

void AwaitProgress(int32_t part, int32_t mark, int32_t value) noexcept {
    const std::atomic<int32_t>& m = g_progress[part].mark[mark];
    for (int i = 0; m.load(std::memory_order_acquire) < value; ++i) {
        // Past a short spin the neighbour has probably lost its processor
        // (more threads than free cores): let it have one.
        if (i < kSpins) {
            SpinPause();
        } else {
            YieldToOtherThreads();
        }
    }
}

namespace testing {
int32_t LastCallParts() noexcept { return g_lastParts; }
void ClearLastCallParts() noexcept { g_lastParts = 0; }
void ForgetThreadSetting() noexcept { g_setting = 0; }
void LimitThreadStarts(int32_t starts) noexcept { g_startLimit = starts; }
}  // namespace testing

#if !defined(_WIN32)
// Unloading the library without Delete (dlclose) must not leave a thread
// that runs its code: the workers are stopped and joined before the code
// goes away.  At process exit nothing is joined: a worker may be waiting
// for a part that will never finish, and the code stays mapped until the
// process ends.  (On Windows each worker holds the module instead, and
// nothing may wait for a thread during the unload.)
__attribute__((destructor)) void StopThreadsOnUnload() {
    if (!ProcessIsExiting()) StopThreads();
}
#endif

}  // namespace patterna
