#include "core/threads.h"

#include <atomic>
#include <cstdlib>

#include "core/fp_environment.h"

namespace patterna {

namespace {

// 0 until the setting has been read from the environment.
int32_t g_setting = 0;

// The pool.  The host's thread alone starts and stops workers and posts
// work, one call at a time.  Each worker has a mailbox of its own, on its
// own cache line: the host bumps `posted` in the mailboxes of the workers
// it wants for a call, and the others are not touched.  A worker that has
// finished a call spins on its mailbox for a while, so that the next call
// of a host that calls again and again reaches it in microseconds, and
// then sleeps on its condition until woken.
//
// A call's pieces are taken by whoever comes: the host and every worker
// that joins in time.  A worker joins by announcing the call in `inside`
// and then finding it still open; the host, once nothing is left for it
// to take, closes the call and waits only for the workers that joined.
// So a worker that lost its processor while the call ran (a busy shared
// machine) costs nothing unless it holds a piece, and one that comes late
// finds the call closed and touches none of it.
struct alignas(64) Mailbox {
    std::atomic<uint32_t> posted{0};    // counts the calls posted to it
    std::atomic<bool> sleeping{false};  // on its condition, or about to be
    std::atomic<uint32_t> inside{0};    // the call it has joined, 0 for none
    std::atomic<uint32_t> ran{0};       // the last call whose task it ran
    // `posted` when the worker was started, so that it cannot miss a call
    // posted before it first looks.
    uint32_t seenAtStart = 0;
};
Mailbox g_mail[kMaxThreads];

struct alignas(64) Pool {
    int32_t running = 0;  // workers 1 .. running exist
    uint32_t calls = 0;   // numbers the calls, 0 skipped
    std::atomic<bool> stopping{false};
    std::atomic<uint32_t> open{0};  // the call that may be joined, 0 for none
    std::atomic<bool> hostSleeping{false};  // the host waits on condition 0
    std::atomic<uint32_t> finished{0};      // the last call the host has returned from
    // The open call, written before it opens and read by those who joined.
    ThreadTask task = nullptr;
    void* context = nullptr;
    int32_t threads = 0;
};
Pool g_pool;

// How long a worker spins for the next call, and the host for the end of
// one, before sleeping: long enough to bridge the gap between calls that
// follow each other, short enough that a host that has stopped calling
// costs next to nothing.
constexpr int64_t kSpinNanoseconds = 100000;

struct alignas(64) Progress {
    std::atomic<int32_t> mark[2];
};
Progress g_progress[kMaxProgressParts];

int32_t g_lastParts = 0;
uint32_t g_lastCall = 0;  // the last call that went to the threads, 0 for none
int32_t g_startLimit = -1;
std::atomic<int32_t> g_slowWorker{0};
std::atomic<int32_t> g_slowMicroseconds{0};
std::atomic<bool> g_awaitJoins{false};
std::atomic<int32_t> g_heldWorker{0};
std::atomic<int32_t> g_holdPoint{0};
std::atomic<uint32_t> g_holding{0};  // the call the held worker is held in

// The test switches' waits end after this long whatever happens, so that
// a pool that fails them fails a check instead of hanging.
constexpr int64_t kTestWaitNanoseconds = 2000000000;

// Worker `index`, when a test holds it, waits at `point` of its joining
// until the host has done what the point names.
void HoldIfAsked(int32_t index, testing::HoldPoint point, uint32_t call) noexcept {
    if (g_heldWorker.load(std::memory_order_relaxed) != index ||
        g_holdPoint.load(std::memory_order_relaxed) != static_cast<int32_t>(point)) {
        return;
    }
    g_holding.store(call, std::memory_order_release);
    const int64_t until = MonotonicNanoseconds() + kTestWaitNanoseconds;
    const auto passed = [&] {
        return point == testing::HoldPoint::kBeforeAnnouncing
                   ? g_pool.finished.load(std::memory_order_acquire) == call
                   : g_pool.open.load(std::memory_order_acquire) != call;
    };
    while (!passed() && MonotonicNanoseconds() < until) YieldToOtherThreads();
}

inline void SpinPause() noexcept {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

// Spins until done() or until kSpinNanoseconds have passed; returns
// done().  The clock is read every few pauses only.
template <typename Done>
bool SpinFor(Done done) noexcept {
    if (done()) return true;
    const int64_t deadline = MonotonicNanoseconds() + kSpinNanoseconds;
    for (;;) {
        for (int i = 0; i < 16; ++i) {
            SpinPause();
            if (done()) return true;
        }
        if (MonotonicNanoseconds() > deadline) return done();
    }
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
    return g_setting;
}

namespace {

// The body of worker `index` (1 <= index < kMaxThreads), until the pool
// stops it.
void RunPoolWorker(int32_t index) noexcept {
    // A new thread may inherit its creator's environment, which is the
    // host's at Initialize; the kernels need the default one.
    SavedFpEnvironment unused;
    EnterDefaultFpEnvironment(&unused);
    Mailbox& mail = g_mail[index];
    uint32_t seen = mail.seenAtStart;
    const auto called = [&] {
        return mail.posted.load(std::memory_order_acquire) != seen ||
               g_pool.stopping.load(std::memory_order_acquire);
    };
    for (;;) {
        if (!SpinFor(called)) {
            // The host sees `sleeping` or this thread sees the call: the
            // two seq_cst pairs cannot both miss.  The lock makes the check
            // and the sleep one step for a host that wakes it.
            LockPool();
            mail.sleeping.store(true, std::memory_order_seq_cst);
            while (mail.posted.load(std::memory_order_seq_cst) == seen &&
                   !g_pool.stopping.load(std::memory_order_seq_cst)) {
                SleepOnPool(index);
            }
            mail.sleeping.store(false, std::memory_order_relaxed);
            UnlockPool();
        }
        if (g_pool.stopping.load(std::memory_order_acquire)) break;
        seen = mail.posted.load(std::memory_order_acquire);
        if (g_slowWorker.load(std::memory_order_relaxed) == index) {
            const int64_t until = MonotonicNanoseconds() +
                                  int64_t{1000} * g_slowMicroseconds.load(std::memory_order_relaxed);
            while (MonotonicNanoseconds() < until) YieldToOtherThreads();
        }
        // Join the call if it is still open: announce it, then look again
        // (the host closes, then looks at `inside`: one of the two sees
        // the other).
        const uint32_t call = g_pool.open.load(std::memory_order_acquire);
        if (call == 0) continue;
        HoldIfAsked(index, testing::HoldPoint::kBeforeAnnouncing, call);
        mail.inside.store(call, std::memory_order_seq_cst);
        HoldIfAsked(index, testing::HoldPoint::kBeforeLookingAgain, call);
        if (g_pool.open.load(std::memory_order_seq_cst) == call) {
            mail.ran.store(call, std::memory_order_relaxed);
            g_pool.task(g_pool.context, index, g_pool.threads);
        }
        mail.inside.store(0, std::memory_order_seq_cst);
        if (g_pool.hostSleeping.load(std::memory_order_seq_cst)) {
            LockPool();
            WakeOnPool(0);
            UnlockPool();
        }
    }
}

// Forgets every worker in a child process made by fork: its calls then
// run on the thread that forked.
void ForgetWorkersAfterFork() noexcept {
    g_pool.running = 0;
    g_pool.stopping.store(false, std::memory_order_relaxed);
    g_pool.open.store(0, std::memory_order_relaxed);
    g_pool.hostSleeping.store(false, std::memory_order_relaxed);
    for (Mailbox& m : g_mail) {
        m.sleeping.store(false, std::memory_order_relaxed);
        m.inside.store(0, std::memory_order_relaxed);
        m.ran.store(0, std::memory_order_relaxed);
    }
}

constexpr OsThreadHooks kWorkerHooks = {RunPoolWorker, ForgetWorkersAfterFork};

}  // namespace

void StartThreads() noexcept {
    const int32_t target = ThreadSetting() - 1;
    for (int32_t i = g_pool.running + 1; i <= target; ++i) {
        // One that cannot start leaves the work to those that did.
        if (g_startLimit >= 0 && i > g_startLimit) break;
        g_mail[i].seenAtStart = g_mail[i].posted.load(std::memory_order_relaxed);
        if (!StartOsThread(i, kWorkerHooks)) break;
        g_pool.running = i;
    }
}

void StopThreads() noexcept {
    if (g_pool.running == 0) return;
    LockPool();
    g_pool.stopping.store(true, std::memory_order_seq_cst);
    for (int32_t i = 1; i <= g_pool.running; ++i) WakeOnPool(i);
    UnlockPool();
    for (int32_t i = 1; i <= g_pool.running; ++i) JoinOsThread(i);
    g_pool.stopping.store(false, std::memory_order_relaxed);
    g_pool.running = 0;
}

int32_t ThreadsAvailable() noexcept { return g_pool.running + 1; }

void RunOnThreads(int32_t threads, ThreadTask task, void* context) noexcept {
    g_lastParts = threads;
    g_lastCall = 0;
    if (threads <= 1) {
        task(context, 0, 1);
        return;
    }
    g_pool.task = task;
    g_pool.context = context;
    g_pool.threads = threads;
    if (++g_pool.calls == 0) g_pool.calls = 1;
    const uint32_t call = g_pool.calls;
    g_lastCall = call;
    g_pool.open.store(call, std::memory_order_seq_cst);
    bool anyAsleep = false;
    for (int32_t i = 1; i < threads; ++i) {
        g_mail[i].posted.fetch_add(1, std::memory_order_seq_cst);
        anyAsleep = anyAsleep || g_mail[i].sleeping.load(std::memory_order_seq_cst);
    }
    // Only the workers of this call, and only those that have gone to
    // sleep: the others are spinning and have seen it already.
    if (anyAsleep) {
        LockPool();
        for (int32_t i = 1; i < threads; ++i) {
            if (g_mail[i].sleeping.load(std::memory_order_relaxed)) WakeOnPool(i);
        }
        UnlockPool();
    }
    task(context, 0, threads);
    // (A test's held worker must have seen the call before it closes.)
    const int32_t held = g_heldWorker.load(std::memory_order_relaxed);
    if (held != 0 && held < threads) {
        const int64_t until = MonotonicNanoseconds() + kTestWaitNanoseconds;
        while (g_holding.load(std::memory_order_acquire) != call && MonotonicNanoseconds() < until) {
            YieldToOtherThreads();
        }
    }
    if (g_awaitJoins.load(std::memory_order_relaxed)) {
        const int64_t until = MonotonicNanoseconds() + kTestWaitNanoseconds;
        const auto joined = [call, threads] {
            for (int32_t i = 1; i < threads; ++i) {
                if (g_mail[i].ran.load(std::memory_order_relaxed) != call) return false;
            }
            return true;
        };
        while (!joined() && MonotonicNanoseconds() < until) YieldToOtherThreads();
    }
    // Nothing is left to take: close the call and wait for those who joined
    // it (any running worker may have, late from an earlier call).
    g_pool.open.store(0, std::memory_order_seq_cst);
    const int32_t running = g_pool.running;
    const auto left = [call, running] {
        for (int32_t i = 1; i <= running; ++i) {
            if (g_mail[i].inside.load(std::memory_order_seq_cst) == call) return false;
        }
        return true;
    };
    if (!SpinFor(left)) {
        LockPool();
        g_pool.hostSleeping.store(true, std::memory_order_seq_cst);
        while (!left()) SleepOnPool(0);
        g_pool.hostSleeping.store(false, std::memory_order_relaxed);
        UnlockPool();
    }
    g_pool.finished.store(call, std::memory_order_release);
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
uint64_t LastCallWorkers() noexcept {
    uint64_t workers = 0;
    if (g_lastCall == 0) return 0;
    for (int32_t i = 1; i <= g_pool.running; ++i) {
        if (g_mail[i].ran.load(std::memory_order_relaxed) == g_lastCall) workers |= uint64_t{1} << i;
    }
    return workers;
}
void AwaitJoins(bool on) noexcept { g_awaitJoins.store(on, std::memory_order_relaxed); }
void HoldWorker(int32_t index, HoldPoint point) noexcept {
    g_holdPoint.store(static_cast<int32_t>(point), std::memory_order_relaxed);
    g_heldWorker.store(point == HoldPoint::kNone ? 0 : index, std::memory_order_relaxed);
}
void ForgetThreadSetting() noexcept { g_setting = 0; }
void LimitThreadStarts(int32_t starts) noexcept { g_startLimit = starts; }
void SlowWorker(int32_t index, int32_t microseconds) noexcept {
    g_slowMicroseconds.store(microseconds, std::memory_order_relaxed);
    g_slowWorker.store(microseconds > 0 ? index : 0, std::memory_order_relaxed);
}
}  // namespace testing

}  // namespace patterna
