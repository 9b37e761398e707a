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
// own cache line: the host counts a call into the mailboxes of the
// workers it wants for it, and the others are not touched.  A worker that
// has finished a call spins on its mailbox for a while, so that the next
// call of a host that calls again and again reaches it in microseconds,
// and then sleeps on its condition until woken.
//
// A call's pieces are taken by whoever comes: the host and every worker
// that joins in time.  A worker joins by counting itself into the gate
// while the gate still holds the call; the host, once nothing is left for
// it to take, closes the gate and waits only for the workers counted in.
// So a worker that lost its processor while the call ran (a busy shared
// machine) costs nothing unless it holds a piece, and one that comes late
// finds the gate closed and touches none of the call.
//
// Each of these handshakes is a read-modify-write of one word (a worker's
// mailbox, or the gate) by both sides, so the order of the two is that
// word's own order: no handshake depends on how stores to different words
// are ordered against loads, which no memory order short of seq_cst on
// every access of both sides would guarantee.  The orders given make the
// call's data (written before a post, and by the task) visible.
struct alignas(64) Mailbox {
    // The calls posted to it, times 2, plus 1 while it is on its
    // condition or about to be.
    std::atomic<uint32_t> word{0};
    std::atomic<uint32_t> ran{0};  // the last call whose task it ran
    // The count of posts when the worker was started, so that it cannot
    // miss a call posted before it first looks.
    uint32_t seenAtStart = 0;
};
Mailbox g_mail[kMaxThreads];
constexpr uint32_t kAsleep = 1;
constexpr uint32_t kPost = 2;

// The gate: the open call's number in the high 32 bits (0: closed), the
// workers that joined it in bits 16..31, the host's sleep in bit 15, the
// workers inside it now in the bits below.
constexpr uint64_t kInside = 1;
constexpr uint64_t kInsideMask = 0x7FFF;
constexpr uint64_t kHostAsleep = uint64_t{1} << 15;
constexpr uint64_t kJoined = uint64_t{1} << 16;
constexpr int kCallShift = 32;
inline uint32_t GateCall(uint64_t gate) noexcept { return static_cast<uint32_t>(gate >> kCallShift); }

struct alignas(64) Pool {
    // The gate and the open call, written before it opens and read by
    // those who joined, on one line.
    std::atomic<uint64_t> gate{0};
    ThreadTask task = nullptr;
    void* context = nullptr;
    int32_t threads = 0;
};
Pool g_pool;

struct alignas(64) PoolLife {
    int32_t running = 0;  // workers 1 .. running exist
    uint32_t calls = 0;   // numbers the calls, 0 skipped
    std::atomic<bool> stopping{false};
    std::atomic<uint32_t> finished{0};  // the last call the host has returned from
};
PoolLife g_life;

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

// Worker `index`, when a test holds it, waits between seeing a call in
// the gate and joining it until the host has done what the hold names.
void HoldIfAsked(int32_t index, uint32_t call) noexcept {
    if (g_heldWorker.load(std::memory_order_relaxed) != index) return;
    const auto point = static_cast<testing::HoldPoint>(g_holdPoint.load(std::memory_order_relaxed));
    g_holding.store(call, std::memory_order_release);
    const int64_t until = MonotonicNanoseconds() + kTestWaitNanoseconds;
    const auto passed = [&] {
        return point == testing::HoldPoint::kUntilReturned
                   ? g_life.finished.load(std::memory_order_acquire) == call
                   : GateCall(g_pool.gate.load(std::memory_order_acquire)) != call;
    };
    while (!passed() && MonotonicNanoseconds() < until) YieldToOtherThreads();
}

// The host's waits for the tests, after its own share of a call: until a
// held worker has seen the call, and until every worker has joined it.
void AwaitTestJoins(uint32_t call, int32_t threads) noexcept {
    const int32_t held = g_heldWorker.load(std::memory_order_relaxed);
    const bool all = g_awaitJoins.load(std::memory_order_relaxed);
    if ((held == 0 || held >= threads) && !all) return;
    const int64_t until = MonotonicNanoseconds() + kTestWaitNanoseconds;
    const auto ready = [&] {
        if (held != 0 && held < threads && g_holding.load(std::memory_order_acquire) != call) return false;
        for (int32_t i = 1; all && i < threads; ++i) {
            if (g_mail[i].ran.load(std::memory_order_relaxed) != call) return false;
        }
        return true;
    };
    while (!ready() && MonotonicNanoseconds() < until) YieldToOtherThreads();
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
        return (mail.word.load(std::memory_order_acquire) & ~kAsleep) != seen ||
               g_life.stopping.load(std::memory_order_acquire);
    };
    for (;;) {
        if (!SpinFor(called)) {
            // Marked asleep by the same word the host posts on: either the
            // host's post comes first and this sees it, or the host sees
            // the mark and wakes it.  The lock makes the check and the
            // sleep one step for a host that wakes it.
            LockPool();
            uint32_t word = mail.word.fetch_or(kAsleep, std::memory_order_acquire);
            while ((word & ~kAsleep) == seen && !g_life.stopping.load(std::memory_order_acquire)) {
                SleepOnPool(index);
                word = mail.word.load(std::memory_order_acquire);
            }
            mail.word.fetch_and(~kAsleep, std::memory_order_relaxed);
            UnlockPool();
        }
        if (g_life.stopping.load(std::memory_order_acquire)) break;
        seen = mail.word.load(std::memory_order_acquire) & ~kAsleep;
        if (g_slowWorker.load(std::memory_order_relaxed) == index) {
            const int64_t until = MonotonicNanoseconds() +
                                  int64_t{1000} * g_slowMicroseconds.load(std::memory_order_relaxed);
            while (MonotonicNanoseconds() < until) YieldToOtherThreads();
        }
        // Join the call if the gate still holds it.
        uint64_t gate = g_pool.gate.load(std::memory_order_acquire);
        const uint32_t call = GateCall(gate);
        if (call == 0) continue;
        HoldIfAsked(index, call);
        bool joined = false;
        while (!joined && GateCall(gate) == call) {
            joined = g_pool.gate.compare_exchange_weak(gate, gate + kJoined + kInside, std::memory_order_acquire,
                                                       std::memory_order_acquire);
        }
        if (!joined) continue;
        mail.ran.store(call, std::memory_order_relaxed);
        g_pool.task(g_pool.context, index, g_pool.threads);
        // Out again; the last one out wakes a host that sleeps on it.
        gate = g_pool.gate.fetch_sub(kInside, std::memory_order_release);
        if ((gate & kInsideMask) == kInside && (gate & kHostAsleep) != 0) {
            LockPool();
            WakeOnPool(0);
            UnlockPool();
        }
    }
}

// Forgets every worker in a child process made by fork: its calls then
// run on the thread that forked.
void ForgetWorkersAfterFork() noexcept {
    g_life.running = 0;
    g_life.stopping.store(false, std::memory_order_relaxed);
    g_pool.gate.store(0, std::memory_order_relaxed);
    for (Mailbox& m : g_mail) {
        m.word.fetch_and(~kAsleep, std::memory_order_relaxed);
        m.ran.store(0, std::memory_order_relaxed);
    }
}

constexpr OsThreadHooks kWorkerHooks = {RunPoolWorker, ForgetWorkersAfterFork};

}  // namespace

void StartThreads() noexcept {
    const int32_t target = ThreadSetting() - 1;
    for (int32_t i = g_life.running + 1; i <= target; ++i) {
        // One that cannot start leaves the work to those that did.
        if (g_startLimit >= 0 && i > g_startLimit) break;
        g_mail[i].seenAtStart = g_mail[i].word.load(std::memory_order_relaxed) & ~kAsleep;
        if (!StartOsThread(i, kWorkerHooks)) break;
        g_life.running = i;
    }
}

void StopThreads() noexcept {
    if (g_life.running == 0) return;
    LockPool();
    g_life.stopping.store(true, std::memory_order_seq_cst);
    for (int32_t i = 1; i <= g_life.running; ++i) WakeOnPool(i);
    UnlockPool();
    for (int32_t i = 1; i <= g_life.running; ++i) JoinOsThread(i);
    g_life.stopping.store(false, std::memory_order_relaxed);
    g_life.running = 0;
}

int32_t ThreadsAvailable() noexcept { return g_life.running + 1; }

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
    if (++g_life.calls == 0) g_life.calls = 1;
    const uint32_t call = g_life.calls;
    g_lastCall = call;
    // (Nobody is inside: the last call waited for every worker to leave.)
    g_pool.gate.store(uint64_t{call} << kCallShift, std::memory_order_release);
    uint64_t asleep = 0;
    for (int32_t i = 1; i < threads; ++i) {
        const uint32_t word = g_mail[i].word.fetch_add(kPost, std::memory_order_release);
        if ((word & kAsleep) != 0) asleep |= uint64_t{1} << i;
    }
    // Only the workers of this call, and only those that have gone to
    // sleep: the others are spinning and have seen it already.
    if (asleep != 0) {
        LockPool();
        for (int32_t i = 1; i < threads; ++i) {
            if ((asleep >> i & 1) != 0) WakeOnPool(i);
        }
        UnlockPool();
    }
    task(context, 0, threads);
    AwaitTestJoins(call, threads);
    // Nothing is left to take: close the gate and wait for those who
    // joined the call (any running worker may have, late from an earlier
    // call).
    g_pool.gate.fetch_and(~(~uint64_t{0} << kCallShift), std::memory_order_relaxed);
    const auto left = [] { return (g_pool.gate.load(std::memory_order_acquire) & kInsideMask) == 0; };
    if (!SpinFor(left)) {
        LockPool();
        uint64_t gate = g_pool.gate.fetch_or(kHostAsleep, std::memory_order_acquire);
        while ((gate & kInsideMask) != 0) {
            SleepOnPool(0);
            gate = g_pool.gate.load(std::memory_order_acquire);
        }
        g_pool.gate.fetch_and(~kHostAsleep, std::memory_order_relaxed);
        UnlockPool();
    }
    g_life.finished.store(call, std::memory_order_release);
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
    for (int32_t i = 1; i <= g_life.running; ++i) {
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
