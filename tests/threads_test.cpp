// The library's threads: the setting, the pool's life, and the same bits
// from RD, SetView and the line model for every number of threads in every
// form, on grids that do and do not go to the threads.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/threads.h"
#include "forms/kernel_form.h"
#include "planar/planar_passes.h"
#include "planar/planar_split.h"
#include "kernel_form_cases.h"
#include "test_support.h"
#include "thread_os/thread_os.h"
#include "worker_threads.h"

#if defined(__linux__)
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_THREAD__)
#define THREADS_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define THREADS_TEST_TSAN 1
#endif
#endif

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define THREADS_TEST_X86 1
#else
#define THREADS_TEST_X86 0
#endif

namespace patterna_test {
namespace {

using patterna::KernelForm;

// The thread counts of every comparison: 0 is one per processor.
const int32_t kThreadCounts[] = {1, 2, 3, 7, 0};

// Where the platform has no threads every call runs on the calling thread.
int32_t Usable(int32_t threads) { return patterna_test::kBuildHasThreads ? threads : 1; }

int32_t AllThreads() {
    const int32_t n = patterna::AvailableProcessors();
    return n < patterna::kMaxThreads ? n : patterna::kMaxThreads;
}

class ThreadsTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        PatternaSetThreads(1);
    }
    void TearDown() override {
        ModelTest::TearDown();
        PatternaSetThreads(1);
        patterna::testing::ClearForcedKernelForm();
    }
};

// ---- The setting -----------------------------------------------------------

TEST_F(ThreadsTest, TheCallTakesCountsAsDocumented) {
    struct Case {
        int32_t requested, expected;
    };
    const Case cases[] = {{1, 1}, {2, 2}, {7, 7}, {-1, 1}, {INT32_MIN, 1}, {0, AllThreads()},
                          {64, 64}, {65, 64}, {INT32_MAX, 64}, {1, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(PatternaSetThreads(c.requested), c.expected) << c.requested;
        EXPECT_EQ(PatternaGetThreads(), c.expected) << c.requested;
    }
}

TEST_F(ThreadsTest, TheSettingOutlivesTheModel) {
    PatternaSetThreads(3);
    Initialize(Params(40, 30));
    Delete();
    EXPECT_EQ(PatternaGetThreads(), 3);
    Initialize(Params(40, 30));
    EXPECT_EQ(PatternaGetThreads(), 3);
    EXPECT_EQ(patterna::ThreadsAvailable(), Usable(3));
}

void SetVariable(const char* value) {
#if defined(_WIN32)
    _putenv_s("PATTERNA_THREADS", value == nullptr ? "" : value);
#else
    if (value == nullptr) {
        unsetenv("PATTERNA_THREADS");
    } else {
        setenv("PATTERNA_THREADS", value, 1);
    }
#endif
}

TEST_F(ThreadsTest, TheEnvironmentGivesTheStartingValueOnce) {
    struct Case {
        const char* value;
        int32_t expected;
    };
    const Case cases[] = {{nullptr, 1}, {"", 1},   {"4", 4},          {"+5", 5},  {"0", AllThreads()},
                          {"-3", 1},    {"x", 1},  {"3 ", 1},         {"2x", 1},  {"99999999999", 64},
                          {"1", 1}};
    for (const Case& c : cases) {
        patterna::testing::ForgetThreadSetting();
        SetVariable(c.value);
        EXPECT_EQ(PatternaGetThreads(), c.expected) << (c.value ? c.value : "(unset)");
    }
    // Read once: a later change of the variable is not seen, and the call
    // overrides it.
    patterna::testing::ForgetThreadSetting();
    SetVariable("5");
    Initialize(Params(40, 30));
    EXPECT_EQ(patterna::ThreadsAvailable(), Usable(5));
    SetVariable("2");
    EXPECT_EQ(PatternaGetThreads(), 5);
    EXPECT_EQ(PatternaSetThreads(2), 2);
    EXPECT_EQ(patterna::ThreadsAvailable(), Usable(2));
    SetVariable(nullptr);
}

// ---- The pool's life ---------------------------------------------------

#if defined(__linux__)
// The processor time, in clock ticks, that the library's workers have
// used so far.
int64_t WorkerTicks() {
    int64_t ticks = 0;
    const bool listed = ForEachWorker([&ticks](const char* id) {
        const std::string path = std::string("/proc/self/task/") + id + "/stat";
        std::FILE* f = std::fopen(path.c_str(), "r");
        if (f == nullptr) return;
        char line[1024] = {};
        const bool read = std::fgets(line, sizeof line, f) != nullptr;
        std::fclose(f);
        // pid (name) state ... with utime and stime the 14th and 15th
        // fields; the name is in parentheses and may hold spaces.
        const char* close = read ? std::strrchr(line, ')') : nullptr;
        if (close == nullptr) return;
        long long utime = 0, stime = 0;
        if (std::sscanf(close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld", &utime,
                        &stime) == 2) {
            ticks += utime + stime;
        }
    });
    return listed ? ticks : -1;
}

TEST_F(ThreadsTest, ThreadsLiveExactlyWithTheModel) {
    const int32_t base = WorkerCount();
    ASSERT_EQ(base, 0);
    PatternaSetThreads(7);
    EXPECT_EQ(WorkerCount(), base) << "threads before Initialize";
    Initialize(Params(40, 30));
    EXPECT_EQ(SettledWorkerCount(base + 6), base + 6);
    PatternaSetThreads(3);
    EXPECT_EQ(SettledWorkerCount(base + 2), base + 2);
    PatternaSetThreads(1);
    EXPECT_EQ(SettledWorkerCount(base), base);
    PatternaSetThreads(0);
    EXPECT_EQ(SettledWorkerCount(base + AllThreads() - 1), base + AllThreads() - 1);
    Delete();
    EXPECT_EQ(SettledWorkerCount(base), base) << "threads left after Delete";
    // An Initialize that fails starts none, and stops those of the model
    // it replaced.
    PatternaSetThreads(4);
    Initialize(Params(40, 30));
    EXPECT_EQ(SettledWorkerCount(base + 3), base + 3);
    Initialize(Params(INT32_MAX - 2, INT32_MAX - 2));
    EXPECT_FALSE(Model().live);
    EXPECT_EQ(SettledWorkerCount(base), base);
}
#endif

// ---- The same bits -----------------------------------------------------

ModelParams StepParams(int32_t width, int32_t height, int32_t steps) {
    ModelParams p = Params(width, height);
    p.dt = 0.1;
    p.dx = 1.1;
    p.steps = steps;
    p.u = {0.9, -1.0, 0.1, 0.6, 0.2, 0.3, 1.3, 0, 100, 0x4080FF, {}};
    p.v = {0.5, 0.1, -0.05, 1.0, 0.3, 0.9, 0.7, 0, 100, 0x20FF10, {}};
    return p;
}

// Everything a host can see and the library's scratch fields: the four
// planar fields with their ghosts, the planes, the line fields and bars.
struct Outcome {
    std::vector<uint64_t> fields;
    std::vector<uint8_t> planes;
    std::vector<uint64_t> line;
    std::vector<int32_t> bars;
    int32_t stepParts = 0;
    int32_t viewParts = 0;
};

#if THREADS_TEST_X86
// The host's MXCSR during every library call of RunModels, or 0 for none.
uint32_t g_hostCsr = 0;
#endif

// Makes one library call as the host: in the host's environment, which
// must come back unchanged.
template <typename F>
void AsHost(F call) {
#if THREADS_TEST_X86
    if (g_hostCsr != 0) {
        _mm_setcsr(g_hostCsr);
        const uint32_t before = _mm_getcsr();
        call();
        const uint32_t after = _mm_getcsr();
        _mm_setcsr(0x1F80u);
        EXPECT_EQ(after, before) << "the host's environment was not given back";
        return;
    }
#endif
    call();
}

// Seeds both models from `seed` (every element, ghosts included, so that
// the stale ghosts are part of the input), then RD, SetView, RD1 and
// SetLength with threads, in the form now in use.
Outcome RunModels(const ModelParams& p, int32_t threads, uint32_t seed) {
    AsHost([&] { PatternaSetThreads(threads); });
    AsHost([&] { Initialize(p); });
    Outcome o;
    if (!Model().live) return o;
    std::mt19937 rng(seed);
    for (double* const* f : {Model().u, Model().v, Model().uNext, Model().vNext}) {
        FillField(f, [&](int32_t, int32_t) { return FieldValue(rng); });
    }
    for (double* f : {Model().lineU, Model().lineV}) {
        for (int32_t k = 0; k < patterna::kLineLength; ++k) f[k] = FieldValue(rng);
    }
    patterna::testing::ClearLastCallParts();
    AsHost([&] { RD(p); });
    o.stepParts = patterna::testing::LastCallParts();
    patterna::testing::ClearLastCallParts();
    AsHost([&] { SetView(p); });
    o.viewParts = patterna::testing::LastCallParts();
    AsHost([&] { RD1(p); });
    AsHost([&] { SetLength(p); });
    for (double* const* f : {Model().u, Model().v, Model().uNext, Model().vNext}) {
        const std::vector<uint64_t> b = FieldBits(f);
        o.fields.insert(o.fields.end(), b.begin(), b.end());
    }
    const std::size_t cells = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height);
    for (const uint8_t* plane : {GetViewR(), GetViewG(), GetViewB()}) o.planes.insert(o.planes.end(), plane, plane + cells);
    for (const double* f : {Model().lineU, Model().lineV}) {
        const std::vector<uint64_t> b = LineBits(f);
        o.line.insert(o.line.end(), b.begin(), b.end());
    }
    for (const int32_t* bars : {GetLengthU(), GetLengthV()}) o.bars.insert(o.bars.end(), bars, bars + patterna::kLineCells);
    return o;
}

struct Shape {
    const char* name;
    int32_t width, height, steps;
};

// Heights that put the work of RD (width x height x 2 x steps updates)
// just at and just below what two threads need.
constexpr int32_t kEdgeWidth = 128;
constexpr int32_t kEdgeSteps = 2;
constexpr int32_t kEdgeHeight =
    static_cast<int32_t>(2 * patterna::kMinStepWorkPerThread / (kEdgeWidth * 2 * kEdgeSteps));

const Shape kShapes[] = {
    // Several passes, the last one shorter, on odd sizes.
    {"odd, many passes", 517, 97, 11},
    {"tall and odd", 203, 611, 3},
    // Narrower than the number of threads: RD stays on one thread, SetView
    // still shares its rows.
    {"narrower than the threads", 5, 27011, 1},
    {"as narrow as bands go", 13, 10111, 1},
    {"at the threshold", kEdgeWidth, kEdgeHeight, kEdgeSteps},
    {"just below the threshold", kEdgeWidth, kEdgeHeight - 1, kEdgeSteps},
    {"small", 33, 17, 5},
    {"one column", 1, 5000, 2},
};

class ThreadedFormTest : public ThreadsTest, public ::testing::WithParamInterface<KernelForm> {
protected:
    void SetUp() override {
        ThreadsTest::SetUp();
        if (!patterna::KernelFormAvailable(GetParam())) GTEST_SKIP() << "not supported here";
    }
};

// The oracle of a grid of StepParams and a seed: the reference form on
// the calling thread, computed once for every form and case that asks.
const Outcome& Expected(int32_t width, int32_t height, int32_t steps, uint32_t seed) {
    static std::map<std::tuple<int32_t, int32_t, int32_t, uint32_t>, Outcome> outcomes;
    Outcome& o = outcomes[{width, height, steps, seed}];
    if (o.fields.empty()) {
        patterna::testing::ForceKernelForm(KernelForm::kReference);
        o = RunModels(StepParams(width, height, steps), 1, seed);
        Delete();
    }
    return o;
}

TEST_P(ThreadedFormTest, EveryThreadCountGivesTheSameBits) {
    for (std::size_t i = 0; i < sizeof kShapes / sizeof kShapes[0]; ++i) {
        const Shape& shape = kShapes[i];
        const ModelParams p = StepParams(shape.width, shape.height, shape.steps);
        const uint32_t seed = static_cast<uint32_t>(shape.width * 7919 + shape.height);
        const Outcome& expected = Expected(shape.width, shape.height, shape.steps, seed);
        ASSERT_FALSE(expected.fields.empty()) << shape.name;
        ASSERT_TRUE(patterna::testing::ForceKernelForm(GetParam()));
        for (const int32_t threads : kThreadCounts) {
            const Outcome got = RunModels(p, threads, seed);
            const std::string what = std::string(shape.name) + ", threads " + std::to_string(threads);
            EXPECT_TRUE(got.fields == expected.fields) << what << ": planar fields differ";
            EXPECT_TRUE(got.planes == expected.planes) << what << ": planes differ";
            EXPECT_TRUE(got.line == expected.line) << what << ": line fields differ";
            EXPECT_TRUE(got.bars == expected.bars) << what << ": bars differ";
            Delete();
        }
    }
}

// Which calls go to the threads: the grids above the threshold do, in the
// vector forms, the others and the reference form stay on one thread (the
// reference form is the oracle, and stays the plain loop it is).
TEST_P(ThreadedFormTest, OnlyLargeEnoughGridsUseTheThreads) {
    ASSERT_TRUE(patterna::testing::ForceKernelForm(GetParam()));
    const bool vector = GetParam() != KernelForm::kReference && patterna_test::kBuildHasThreads;
    const auto parts = [](const Shape& s) {
        const Outcome o = RunModels(StepParams(s.width, s.height, s.steps), 3, 1);
        Delete();
        return o;
    };
    const Outcome at = parts({"at", kEdgeWidth, kEdgeHeight, kEdgeSteps});
    EXPECT_EQ(at.stepParts, vector ? 2 : 0);
    const Outcome below = parts({"below", kEdgeWidth, kEdgeHeight - 1, kEdgeSteps});
    EXPECT_EQ(below.stepParts, 0);
    const Outcome narrow = parts({"narrow", 5, 27011, 1});
    EXPECT_EQ(narrow.stepParts, 0);
    EXPECT_EQ(narrow.viewParts, vector ? 2 : 0);
    const Outcome large = parts({"large", 517, 397, 11});
    EXPECT_EQ(large.stepParts, vector ? 3 : 0);
    EXPECT_EQ(large.viewParts, vector ? 3 : 0);
}

// More bands than threads, taken in whatever order the threads come free:
// every number of bands per thread gives the reference's bits, on grids of
// one pass and of several (the last one shorter), as wide as they allow.
TEST_P(ThreadedFormTest, EveryBandCountGivesTheSameBits) {
    struct Case {
        int32_t width, height, steps, threads, bandsPerThread;
    };
    const Case cases[] = {
        {517, 97, 11, 2, 1},  {517, 97, 11, 2, 2},  {517, 97, 11, 3, 5},   {517, 97, 11, 7, 3},
        {301, 211, 3, 3, 64}, {160, 331, 4, 2, 9},  {203, 611, 17, 3, 2},  {1000, 70, 9, 4, 4},
    };
    for (const Case& c : cases) {
        const ModelParams p = StepParams(c.width, c.height, c.steps);
        const uint32_t seed = static_cast<uint32_t>(c.width * 31 + c.steps);
        const Outcome& expected = Expected(c.width, c.height, c.steps, seed);
        ASSERT_TRUE(patterna::testing::ForceKernelForm(GetParam()));
        patterna::testing::SetMinimumThreadWork(1, 1);
        patterna::testing::SetBandsPerThread(c.bandsPerThread);
        const Outcome got = RunModels(p, c.threads, seed);
        patterna::testing::SetBandsPerThread(0);
        patterna::testing::SetMinimumThreadWork(patterna::kMinStepWorkPerThread, patterna::kMinViewWorkPerThread);
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + ", " +
                                 std::to_string(c.steps) + " steps, " + std::to_string(c.threads) +
                                 " threads, " + std::to_string(c.bandsPerThread) + " bands each";
        const bool vector = GetParam() != KernelForm::kReference && patterna_test::kBuildHasThreads;
        EXPECT_EQ(got.stepParts, vector ? c.threads : 0) << what;
        EXPECT_TRUE(got.fields == expected.fields) << what << ": planar fields differ";
        EXPECT_TRUE(got.planes == expected.planes) << what << ": planes differ";
        Delete();
    }
}

// Strips of rows of every height a pass allows, with passes of one
// iteration to eight, on one thread and on bands of three: the rows a
// strip takes over from the one above at each stage, and the ghost cells
// and columns that each strip refreshes, give the reference's bits.
TEST_P(ThreadedFormTest, EveryStripHeightGivesTheSameBits) {
    struct Case {
        int32_t width, height, steps;
    };
    const Case cases[] = {{203, 611, 11}, {61, 1100, 3}, {517, 97, 9}};
    for (const Case& c : cases) {
        const ModelParams p = StepParams(c.width, c.height, c.steps);
        const uint32_t seed = static_cast<uint32_t>(c.width * 13 + c.height);
        const Outcome& expected = Expected(c.width, c.height, c.steps, seed);
        ASSERT_TRUE(patterna::testing::ForceKernelForm(GetParam()));
        for (const int32_t rows : {1, 50, 160, 0}) {
            for (const int32_t perPass : {1, 3, 8}) {
                for (const int32_t threads : {1, 3}) {
                    patterna::testing::ForceStripRows(rows);
                    patterna::testing::ForceIterationsPerPass(perPass);
                    patterna::testing::SetMinimumThreadWork(1, 1);
                    const Outcome got = RunModels(p, threads, seed);
                    patterna::testing::SetMinimumThreadWork(patterna::kMinStepWorkPerThread,
                                                            patterna::kMinViewWorkPerThread);
                    patterna::testing::ForceIterationsPerPass(0);
                    patterna::testing::ForceStripRows(0);
                    const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) +
                                             ", strips of " + std::to_string(rows) + " rows, " +
                                             std::to_string(perPass) + " per pass, " +
                                             std::to_string(threads) + " threads";
                    EXPECT_TRUE(got.fields == expected.fields) << what << ": planar fields differ";
                    EXPECT_TRUE(got.planes == expected.planes) << what << ": planes differ";
                    Delete();
                }
            }
        }
    }
}

// A worker on a slow core (or one that comes after its call has ended):
// the others take its home bands' pieces, or the call ends without it,
// and a late worker that joins a later call or finds its own closed
// changes nothing.  The bits are the reference's either way.
TEST_P(ThreadedFormTest, ASlowOrLateWorkerChangesNoBit) {
    if (!patterna_test::kBuildHasThreads) GTEST_SKIP() << "no threads here";
    struct Case {
        int32_t threads, slow, microseconds;
    };
    const Case cases[] = {{3, 1, 300}, {3, 2, 5000}, {7, 6, 2000}, {7, 1, 50}, {2, 1, 20000}};
    const ModelParams p = StepParams(517, 97, 11);
    patterna::testing::ForceKernelForm(KernelForm::kReference);
    const Outcome expected = RunModels(p, 1, 23);
    std::vector<uint64_t> expectedAfter;
    for (int i = 0; i < 3; ++i) RD(p);
    for (double* const* f : {Model().u, Model().v}) {
        const std::vector<uint64_t> b = FieldBits(f);
        expectedAfter.insert(expectedAfter.end(), b.begin(), b.end());
    }
    Delete();
    for (const Case& c : cases) {
        ASSERT_TRUE(patterna::testing::ForceKernelForm(GetParam()));
        patterna::testing::SlowWorker(c.slow, c.microseconds);
        const Outcome got = RunModels(p, c.threads, 23);
        std::vector<uint64_t> after;
        for (int i = 0; i < 3; ++i) RD(p);
        for (double* const* f : {Model().u, Model().v}) {
            const std::vector<uint64_t> b = FieldBits(f);
            after.insert(after.end(), b.begin(), b.end());
        }
        patterna::testing::SlowWorker(0, 0);
        const std::string what = std::to_string(c.threads) + " threads, worker " + std::to_string(c.slow) +
                                 " " + std::to_string(c.microseconds) + " us late";
        const bool vector = GetParam() != KernelForm::kReference;
        EXPECT_EQ(got.stepParts, vector ? c.threads : 0) << what;
        EXPECT_TRUE(got.fields == expected.fields) << what << ": planar fields differ";
        EXPECT_TRUE(got.planes == expected.planes) << what << ": planes differ";
        EXPECT_TRUE(after == expectedAfter) << what << ": fields after more calls differ";
        Delete();
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, ThreadedFormTest,
                         ::testing::Values(KernelForm::kReference, KernelForm::kSse2, KernelForm::kAvx2,
                                           KernelForm::kAvx512, KernelForm::kWasmSimd),
                         KernelFormName);

#if defined(__linux__)
// Between calls the workers sleep: while the host does something else
// for a while, they use no processor time (a spinning worker would use
// all of the time that passes).
TEST_F(ThreadsTest, IdleWorkersUseNoProcessorTime) {
    const ModelParams p = StepParams(517, 397, 3);
    RunModels(p, 7, 3);
    ASSERT_EQ(WorkerCount(), 6);
    const int64_t before = WorkerTicks();
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int64_t idle = WorkerTicks() - before;
    // 300 ms is 30 ticks of 10 ms for each of the six workers.
    EXPECT_LE(idle, 2) << "ticks used by idle workers";
}

// The CPU masks of the library's workers.
std::vector<cpu_set_t> WorkerMasks() {
    std::vector<cpu_set_t> masks;
    ForEachWorker([&masks](const char* id) {
        cpu_set_t set;
        if (sched_getaffinity(std::atoi(id), sizeof set, &set) == 0) masks.push_back(set);
    });
    return masks;
}

// A host that pinned the thread that calls the library to one processor
// (as an OpenMP runtime binds its threads): "one per processor" still
// counts the processors of the process, and the workers may run on all
// of them rather than on the host's one.  Pinned to each of two ends of
// the process's set in turn.
TEST_F(ThreadsTest, APinnedHostThreadNeitherCountsNorBindsTheWorkers) {
    cpu_set_t process;
    ASSERT_EQ(sched_getaffinity(0, sizeof process, &process), 0);
    const int32_t processors = CPU_COUNT(&process);
    if (processors < 2) GTEST_SKIP() << "one processor";
    int first = -1, last = -1;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (!CPU_ISSET(c, &process)) continue;
        if (first < 0) first = c;
        last = c;
    }
    const int32_t expected = processors < patterna::kMaxThreads ? processors : patterna::kMaxThreads;
    for (const int pin : {first, last}) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(pin, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        EXPECT_EQ(PatternaSetThreads(0), expected) << "pinned to " << pin;
        Initialize(Params(40, 30));
        EXPECT_EQ(SettledWorkerCount(expected - 1), expected - 1);
        const std::vector<cpu_set_t> masks = WorkerMasks();
        ASSERT_EQ(static_cast<int32_t>(masks.size()), expected - 1);
        for (const cpu_set_t& m : masks) EXPECT_TRUE(CPU_EQUAL(&m, &process)) << "a worker's mask, pinned to " << pin;
        Delete();
        ASSERT_EQ(sched_setaffinity(0, sizeof process, &process), 0);
    }
}

// The workers 1 .. threads - 1, as LastCallWorkers gives them.
uint64_t WorkersUpTo(int32_t threads) {
    uint64_t mask = 0;
    for (int32_t i = 1; i < threads; ++i) mask |= uint64_t{1} << i;
    return mask;
}

// Calls after gaps that find the workers still spinning, just giving up,
// and asleep: each of them wakes every worker, which joins it (the host
// waits for that, for a while: a worker that went to sleep unseen, or
// that the wake-up passed over, would be missing), and gives the bits of
// one thread.
TEST_F(ThreadsTest, CallsAfterEveryGapReachTheWorkers) {
    const ModelParams p = StepParams(517, 397, 3);
    const int gapsMicroseconds[] = {0, 20, 90, 100, 110, 150, 400, 2000, 20000, 0, 0, 300};
    const auto run = [&](int32_t threads) {
        RunModels(p, threads, 17);
        std::vector<uint64_t> fields;
        patterna::testing::AwaitJoins(true);
        int missed = 0;
        for (int round = 0; round < 2 && missed < 3; ++round) {
            for (const int gap : gapsMicroseconds) {
                std::this_thread::sleep_for(std::chrono::microseconds(gap));
                patterna::testing::ClearLastCallParts();
                RD(p);
                if (threads > 1) {
                    EXPECT_EQ(patterna::testing::LastCallParts(), Usable(threads) > 1 ? threads : 0)
                        << "gap " << gap << " us";
                    const uint64_t joined = patterna::testing::LastCallWorkers();
                    const uint64_t all = Usable(threads) > 1 ? WorkersUpTo(threads) : 0;
                    EXPECT_EQ(joined, all) << "the workers that joined after a gap of " << gap << " us";
                    if (joined != all && ++missed == 3) break;
                }
            }
        }
        patterna::testing::AwaitJoins(false);
        for (double* const* f : {Model().u, Model().v}) {
            const std::vector<uint64_t> b = FieldBits(f);
            fields.insert(fields.end(), b.begin(), b.end());
        }
        Delete();
        return fields;
    };
    const std::vector<uint64_t> expected = run(1);
    EXPECT_TRUE(run(4) == expected) << "four threads after the gaps differ from one";
    EXPECT_TRUE(run(8) == expected) << "eight threads after the gaps differ from one";
}

// A task of the pool's own tests: each thread that runs it sets its bit,
// and one of them (`slow`) takes a while before it marks itself done.
struct JoinRecord {
    std::atomic<uint64_t> ran{0};
    std::atomic<uint64_t> done{0};
    int32_t slow = -1;
    int32_t slowMilliseconds = 0;
};

void RecordJoin(void* context, int32_t thread, int32_t) {
    JoinRecord& r = *static_cast<JoinRecord*>(context);
    r.ran.fetch_or(uint64_t{1} << thread);
    if (thread == r.slow) std::this_thread::sleep_for(std::chrono::milliseconds(r.slowMilliseconds));
    r.done.fetch_or(uint64_t{1} << thread);
}

// The pool's workers for RunOnThreads: a live model and the setting.
void StartPool(int32_t threads) {
    PatternaSetThreads(threads);
    Initialize(Params(40, 30));
}

// A call returns only when every thread that ran its task has finished
// it: with all of them in the call, whichever one is slow (the last one
// included), and with the call on fewer threads than the pool has.
TEST_F(ThreadsTest, ACallWaitsForEveryWorkerThatJoined) {
    if (!patterna_test::kBuildHasThreads) GTEST_SKIP() << "no threads here";
    StartPool(7);
    ASSERT_EQ(patterna::ThreadsAvailable(), 7);
    patterna::testing::AwaitJoins(true);
    for (const int32_t threads : {7, 4, 2}) {
        for (int32_t slow = 1; slow < threads; ++slow) {
            JoinRecord record;
            record.slow = slow;
            record.slowMilliseconds = 20;
            patterna::RunOnThreads(threads, RecordJoin, &record);
            const uint64_t all = WorkersUpTo(threads) | 1;
            const std::string what = std::to_string(threads) + " threads, worker " + std::to_string(slow) + " slow";
            EXPECT_EQ(record.ran.load(), all) << what << ": the threads that ran the task";
            EXPECT_EQ(record.done.load(), record.ran.load()) << what << ": the call returned before them";
            EXPECT_EQ(patterna::testing::LastCallWorkers(), all & ~uint64_t{1}) << what;
        }
    }
    patterna::testing::AwaitJoins(false);
}

// A worker is held between seeing a call open and joining it, until the
// host has closed the call or until it has returned from it: it must not
// run the task of a call it did not join in time, and the call must not
// wait for it.  Then, released, it joins the next call; and RD with a
// worker held so in every call gives the bits of one thread.
TEST_F(ThreadsTest, AWorkerHeldBeforeJoiningLeavesTheCallAlone) {
    if (!patterna_test::kBuildHasThreads) GTEST_SKIP() << "no threads here";
    using patterna::testing::HoldPoint;
    struct Case {
        const char* name;
        HoldPoint point;
        int32_t worker;
    };
    const Case cases[] = {
        {"until the call closed", HoldPoint::kUntilClosed, 3},
        {"until the call closed, the first worker", HoldPoint::kUntilClosed, 1},
        {"until the call returned", HoldPoint::kUntilReturned, 3},
    };
    const ModelParams p = StepParams(517, 97, 5);
    patterna::testing::ForceKernelForm(KernelForm::kReference);
    const Outcome expected = RunModels(p, 1, 29);
    Delete();
    patterna::testing::ClearForcedKernelForm();
    for (const Case& c : cases) {
        StartPool(4);
        ASSERT_EQ(patterna::ThreadsAvailable(), 4);
        // The call is over before the held worker can join: each thread's
        // share is nothing but its mark.
        patterna::testing::HoldWorker(c.worker, c.point);
        JoinRecord held;
        patterna::RunOnThreads(4, RecordJoin, &held);
        // A held worker that went on to run the task anyway would have
        // done so by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const uint64_t mine = uint64_t{1} << c.worker;
        EXPECT_EQ(held.ran.load() & mine, 0u) << c.name << ": the held worker ran a call it had not joined";
        EXPECT_EQ(patterna::testing::LastCallWorkers() & mine, 0u) << c.name;
        patterna::testing::HoldWorker(0, HoldPoint::kNone);
        patterna::testing::AwaitJoins(true);
        JoinRecord next;
        patterna::RunOnThreads(4, RecordJoin, &next);
        patterna::testing::AwaitJoins(false);
        EXPECT_EQ(next.ran.load(), WorkersUpTo(4) | 1) << c.name << ": the next call";
        Delete();
        // RD, every call with one worker held in the window.
        patterna::testing::HoldWorker(c.worker, c.point);
        const Outcome got = RunModels(p, 4, 29);
        patterna::testing::HoldWorker(0, HoldPoint::kNone);
        EXPECT_TRUE(got.fields == expected.fields) << c.name << ": planar fields differ";
        EXPECT_TRUE(got.planes == expected.planes) << c.name << ": planes differ";
        Delete();
    }
}

// A child made by fork has none of the workers: its calls run on its one
// thread instead of waiting for threads that are not there (the alarm
// turns such a wait into a failure), and it can start threads of its own.
TEST_F(ThreadsTest, AForkedChildRunsOnItsOneThread) {
#if defined(THREADS_TEST_TSAN)
    GTEST_SKIP() << "ThreadSanitizer cannot follow threads started after a fork";
#endif
    const ModelParams p = StepParams(517, 397, 3);
    const Outcome expected = RunModels(p, 1, 13);
    Delete();
    RunModels(p, 4, 13);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        alarm(60);
        patterna::testing::ClearLastCallParts();
        RD(p);
        SetView(p);
        const bool alone = patterna::ThreadsAvailable() == 1 && patterna::testing::LastCallParts() == 0;
        const Outcome again = RunModels(p, 4, 13);
        const bool same = again.fields == expected.fields && again.planes == expected.planes;
        const bool restarted = patterna::ThreadsAvailable() == 4 && again.stepParts == 4;
        Delete();
        _exit(alone && same && restarted ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}
#endif

// A platform that refuses threads leaves the work to those it started:
// the same bits, on fewer threads.
TEST_F(ThreadsTest, AThreadThatCannotStartLeavesTheWorkToFewer) {
    const ModelParams p = StepParams(517, 397, 3);
    const Outcome expected = RunModels(p, 1, 9);
    Delete();
    for (const int32_t starts : {0, 2}) {
        patterna::testing::LimitThreadStarts(starts);
        const Outcome got = RunModels(p, 7, 9);
        patterna::testing::LimitThreadStarts(-1);
        EXPECT_EQ(PatternaGetThreads(), 7);
        EXPECT_EQ(patterna::ThreadsAvailable(), Usable(1 + starts));
        EXPECT_EQ(got.stepParts, starts == 0 ? 0 : Usable(1 + starts) > 1 ? 1 + starts : 0);
        EXPECT_TRUE(got.fields == expected.fields) << starts;
        EXPECT_TRUE(got.planes == expected.planes) << starts;
        Delete();
    }
}

// ---- The host's floating-point environment ----------------------------

#if THREADS_TEST_X86
// The threads start while the host's environment is in force (Initialize)
// and run while it is (RD, SetView): round toward zero, flush-to-zero,
// denormals-are-zero and every exception unmasked, so that a worker that
// computed in it would trap or give other bits.
TEST_F(ThreadsTest, WorkersComputeInTheDefaultEnvironment) {
    const ModelParams p = StepParams(517, 397, 3);
    const Outcome expected = RunModels(p, 1, 5);
    Delete();
    g_hostCsr = 0x6000u | 0x8000u | 0x0040u | 0x0020u;  // the inexact flag raised
    const Outcome got = RunModels(p, 4, 5);
    g_hostCsr = 0;
    if (patterna_test::kBuildHasThreads) {
        EXPECT_GT(got.stepParts, 1);
        EXPECT_GT(got.viewParts, 1);
    }
    EXPECT_TRUE(got.fields == expected.fields);
    EXPECT_TRUE(got.planes == expected.planes);
}
#endif

}  // namespace
}  // namespace patterna_test
