// RD and SetView on the library's threads: cell updates per second for
// each thread count, in the fastest form, against the same form on one
// thread and against the scalar reference form on one thread, all
// measured in one run; the cost of splitting small grids, from which the
// library's threshold comes; and the machine's memory bandwidth on as
// many threads, for context.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_params.h"
#include "core/model_state.h"
#include "forms/kernel_form.h"
#include "patterna.h"
#include "planar/planar_split.h"
#include "thread_os/thread_os.h"

#if defined(__linux__)
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

using patterna::KernelForm;

// The single-core benchmark's settings, with a general display scale.
ModelParams BenchParams(int32_t n, int32_t steps) { return ::BenchParams(n, 1.1, steps, 1.1); }

// Threads of "all": one per processor the process may run on.
int32_t AllThreads() { return PatternaSetThreads(0); }

// Clears any forced form before choosing one, so a scalar case cannot decide the form of the next
// case. The settings belong to the whole process, so a caller that gets true must end with Finish;
// on false the benchmark is already marked as skipped and the caller must return at once.
bool Prepare(benchmark::State& state, bool scalar, int32_t threads, const ModelParams& p) {
    patterna::testing::ClearForcedKernelForm();
    if (scalar) patterna::testing::ForceKernelForm(KernelForm::kReference);
    PatternaSetThreads(threads);
    Initialize(p);
    SetInit(p);
    if (!patterna::g_model.live) {
        state.SkipWithError("Initialize failed");
        return false;
    }
    return true;
}

// Puts back what Prepare and a split run changed: the model, the thread count, the form and both
// work thresholds. The next case runs in the same process, and a lowered threshold left behind
// would make it measure a different split.
void Finish() {
    Delete();
    PatternaSetThreads(1);
    patterna::testing::ClearForcedKernelForm();
    patterna::testing::SetMinimumThreadWork(patterna::kMinStepWorkPerThread,
                                            patterna::kMinViewWorkPerThread);
}

void BenchRDSteps(benchmark::State& state, bool scalar, int32_t n, int32_t threads, bool split, int32_t steps) {
    const ModelParams p = BenchParams(n, steps);
    if (split) patterna::testing::SetMinimumThreadWork(1, 1);
    if (!Prepare(state, scalar, threads, p)) return;
    RD(p);  // warm the caches and the page tables
    for (auto _ : state) {
        RD(p);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * p.steps * int64_t{n} * n);
    Finish();
}

void BenchRD(benchmark::State& state, bool scalar, int32_t n, int32_t threads, bool split) {
    BenchRDSteps(state, scalar, n, threads, split, 4);
}

// Counts each cell once per call, with no factor for steps, so these rates are cells per second
// and cannot be set against those of RD.
void BenchSetView(benchmark::State& state, int32_t n, int32_t threads) {
    const ModelParams p = BenchParams(n, 1);
    if (!Prepare(state, false, threads, p)) return;
    SetView(p);
    for (auto _ : state) {
        SetView(p);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{n} * n);
    Finish();
}

#if defined(__linux__)
// The monotonic clock does not jump when the system time is set. Its zero point is arbitrary, so
// only differences between two readings mean anything.
double Seconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// What the threads are measured against: `processes` independent copies
// of one-thread RD, each in a process of its own, all at once.  Each
// iteration forks them from a seeded model; each steps once to make its
// own copy of the pages, waits for the start, times `calls` RD calls and
// reports its time.  The iteration's time is the slowest child's, so the
// rate is what all of them together achieved.
void BenchProcesses(benchmark::State& state, int32_t n, int32_t processes) {
    const ModelParams p = BenchParams(n, 4);
    // One thread is required here: fork carries only the calling thread into the child, so worker
    // threads of the parent would not exist there.
    if (!Prepare(state, false, 1, p)) return;
    // Aims at about 40 Mi cell updates per child, so that small grids run long enough to time: 80
    // calls at n = 256 and 5 at n = 1024. At n = 2048 the division gives 1, and the minimum of 4
    // takes over.
    const int32_t calls = std::max<int32_t>(4, static_cast<int32_t>((int64_t{40} << 20) / (8 * int64_t{n} * n)));
    for (auto _ : state) {
        // The children send one byte each through ready and their times through report. Nothing is
        // ever written to go: closing its write end is the signal.
        int ready[2], go[2], report[2];
        if (pipe(ready) != 0 || pipe(go) != 0 || pipe(report) != 0) {
            state.SkipWithError("pipe");
            break;
        }
        std::vector<pid_t> children;
        for (int32_t i = 0; i < processes; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                RD(p);
                char byte = 'r';
                if (write(ready[1], &byte, 1) != 1) _exit(1);
                // End of file arrives only when no process holds the write end any more. A child
                // that kept its inherited copy would wait for itself forever.
                close(go[1]);
                if (read(go[0], &byte, 1) < 0) _exit(1);  // returns at EOF: the start
                const double start = Seconds();
                for (int32_t c = 0; c < calls; ++c) RD(p);
                const double took = Seconds() - start;
                // All children share this pipe. A write this small is atomic on a pipe, so the
                // times cannot interleave and the parent can read them in whatever order they
                // come.
                if (write(report[1], &took, sizeof took) != sizeof took) _exit(1);
                // _exit skips the exit handlers and the flushing of stdio buffers, both copied
                // from the parent; a normal exit could print the parent's pending output a second
                // time.
                _exit(0);
            }
            if (child > 0) children.push_back(child);
        }
        close(ready[1]);
        close(go[0]);
        // With the parent's own write end closed, a read from report returns end of file once all
        // the children have exited, instead of blocking on a time that never comes.
        close(report[1]);
        // The bytes carry no identity; only their number matters. Releasing the children after the
        // last one keeps their first steps and page copies out of the timed part.
        for (std::size_t i = 0; i < children.size(); ++i) {
            char byte;
            if (read(ready[0], &byte, 1) != 1) break;
        }
        close(go[1]);  // every child's read returns at once
        double slowest = 0.0;
        for (std::size_t i = 0; i < children.size(); ++i) {
            double took = 0.0;
            if (read(report[0], &took, sizeof took) == sizeof took) slowest = std::max(slowest, took);
        }
        // Reaps the children, so that none is left as a zombie or still running when the next
        // iteration forks its own set.
        for (const pid_t child : children) waitpid(child, nullptr, 0);
        close(ready[0]);
        close(report[0]);
        // Fewer children than asked for means that a fork failed; a slowest time of zero means
        // that no child reported one.
        if (static_cast<int32_t>(children.size()) != processes || slowest <= 0.0) {
            state.SkipWithError("a child failed");
            break;
        }
        // This replaces the library's own timing, as UseManualTime in RegisterAll requests, so
        // forking, warming up and reaping do not count.
        state.SetIterationTime(slowest);
    }
    // The work of all children together, over the slowest one's time. With 4 processes at n =
    // 1024, an iteration counts 4 x 5 x 8 x 1024^2 = 167,772,160 updates.
    state.SetItemsProcessed(state.iterations() * processes * calls * 2 * p.steps * int64_t{n} * n);
    Finish();
}
#endif

// Memory bandwidth: each benchmark thread streams its share of three
// arrays far larger than the caches, a[i] = b[i] + 3 c[i] (24 bytes a
// double: two read, one written, the write's line read first as well).
// The arrays are made once, by main, before any benchmark thread runs.
constexpr std::size_t kStreamDoubles = std::size_t{1} << 24;  // 128 MiB each
std::vector<double> g_stream[3];

// Runs once in each benchmark thread. The shares are disjoint, so the threads write without locks.
// The division rounds down: with 6 threads each takes 2,796,202 elements and the last 4 stay
// untouched. Each thread reports only its own bytes, and the library adds them up.
void BenchBandwidth(benchmark::State& state) {
    double* a = g_stream[0].data();
    const double* b = g_stream[1].data();
    const double* c = g_stream[2].data();
    const std::size_t share = kStreamDoubles / static_cast<std::size_t>(state.threads());
    const std::size_t first = share * static_cast<std::size_t>(state.thread_index());
    for (auto _ : state) {
        for (std::size_t i = first; i < first + share; ++i) a[i] = b[i] + 3.0 * c[i];
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(share * 3 * sizeof(double)));
}

// The best rate seen under each case name. A name that never ran, for instance because a filter
// left it out, gives 0 rather than an error, so callers test for a positive rate before dividing.
struct Rates {
    std::map<std::string, double> best;
    double operator()(const std::string& name) const {
        const auto it = best.find(name);
        return it == best.end() ? 0.0 : it->second;
    }
};

// Gathers rates while the runs are printed as usual, then builds the tables in Finalize. It finds
// each rate by its name, so the strings looked up there must match those that RegisterAll builds,
// and the thread list must be the one used for registration.
class ScalingReporter : public benchmark::ConsoleReporter {
public:
    explicit ScalingReporter(std::vector<int32_t> threads) : threads_(std::move(threads)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Aggregates such as the mean or median of repetitions are passed over; only single
            // runs compete for the best rate.
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            std::string name = run.benchmark_name();
            // Cuts off what the library appends to a registered name: "threads/RD/512/4/real_time"
            // becomes "threads/RD/512/4". The leading "threads/" survives, because the tail looked
            // for is "/threads:".
            for (const char* tail : {"/repeats:", "/real_time", "/manual_time", "/threads:"}) {
                const std::size_t at = name.find(tail);
                if (at != std::string::npos) name.resize(at);
            }
            // The thread count of this case stood only in the tail just cut, so it is added back,
            // giving keys such as "bandwidth/4".
            if (name == "bandwidth") name += "/" + std::to_string(run.threads);
            for (const char* counter : {"items_per_second", "bytes_per_second"}) {
                const auto it = run.counters.find(counter);
                if (it == run.counters.end()) continue;
                // The best repetition: other work only ever slows a run.
                double& best = rates_.best[name];
                best = std::max(best, it->second.value);
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nRD, best repetition, cell updates per second (x: against one thread, "
                    "s: against the scalar form on one thread)\n%-8s %10s", "size", "scalar");
        for (const int32_t t : threads_) std::printf(" %23s", (std::to_string(t) + " threads").c_str());
        std::printf("\n");
        for (const int32_t n : {512, 1024, 2048, 4096}) {
            const std::string size = std::to_string(n);
            const double scalar = rates_("scalar/RD/" + size);
            const double one = rates_("threads/RD/" + size + "/1");
            std::printf("%-8s %10.3g", (size + "^2").c_str(), scalar);
            for (const int32_t t : threads_) {
                const double r = rates_("threads/RD/" + size + "/" + std::to_string(t));
                // A rate that is missing prints as 0, and so does a ratio whose base is missing.
                std::printf(" %9.3g %5.2fx %5.1fs", r, one > 0 ? r / one : 0.0, scalar > 0 ? r / scalar : 0.0);
            }
            std::printf("\n");
        }
        std::printf("\nRD, threads against as many one-thread processes at once (p: their "
                    "total rate, r: threads / processes, x: threads against one thread)\n");
        for (const int32_t n : {256, 1024, 2048}) {
            const std::string size = std::to_string(n);
            const double one = rates_("threads/RD/" + size + "/1");
            for (const int32_t t : threads_) {
                if (t == 1) continue;
                const double r = rates_("threads/RD/" + size + "/" + std::to_string(t));
                const double procs = rates_("processes/RD/" + size + "/" + std::to_string(t));
                if (r <= 0 || procs <= 0) continue;
                // The last figure is the speedup divided by the thread count: 3.2 times the
                // one-thread rate on 4 threads prints 0.80 of N. An r below 1 means that the
                // threads achieve less than as many separate processes.
                std::printf("%5d^2 %3d threads %9.3g  p %9.3g  r %5.2f  x %5.2f (%.2f of N)\n", n, t, r, procs,
                            r / procs, one > 0 ? r / one : 0.0, one > 0 ? r / one / t : 0.0);
            }
        }
        std::printf("\nSetView 2048^2, cells per second\n");
        const double view1 = rates_("threads/SetView/2048/1");
        for (const int32_t t : threads_) {
            const double r = rates_("threads/SetView/2048/" + std::to_string(t));
            std::printf("%3d threads %10.3g %5.2fx\n", t, r, view1 > 0 ? r / view1 : 0.0);
        }
        std::printf("\nSmall grids, every thread against one (threads as the library decides)\n");
        for (const int32_t n : {64, 256}) {
            const std::string size = std::to_string(n);
            const double one = rates_("threads/RD/" + size + "/1");
            const double all = rates_("threads/RD/" + size + "/" + std::to_string(threads_.back()));
            std::printf("RD %4d^2: %.3g against %.3g, %.3fx\n", n, all, one, one > 0 ? all / one : 0.0);
        }
        std::printf("\nSplit whatever the size, against one thread (where the threshold comes from)\n");
        for (const int32_t n : {32, 48, 64, 96, 128, 256}) {
            const std::string size = std::to_string(n);
            const double one = rates_("threads/RD/" + size + "/1");
            std::printf("RD %4d^2 (%7d updates a call):", n, 8 * n * n);
            for (const int32_t t : threads_) {
                // Split cases exist only for 2 to 8 threads, so other counts look up 0 here and
                // are left out of the line.
                const double r = rates_("split/RD/" + size + "/" + std::to_string(t));
                if (r > 0 && one > 0) std::printf("  %d threads %.2fx", t, r / one);
            }
            std::printf("\n");
        }
        std::printf("\nMemory bandwidth (a = b + 3 c), bytes per second\n");
        for (const int32_t t : threads_) {
            std::printf("%3d threads %10.3g\n", t, rates_("bandwidth/" + std::to_string(t)));
        }
    }

private:
    std::vector<int32_t> threads_;
    Rates rates_;
};

// The counts to measure, ascending, with the count for all processors last: 6 processors give 1,
// 2, 4, 6 and 16 give 1, 2, 4, 8, 16. RegisterAll and the reporter rely on back() being that
// largest count.
std::vector<int32_t> ThreadCounts() {
    std::vector<int32_t> counts = {1, 2, 4, 8};
    const int32_t all = AllThreads();
    // AllThreads learns the number by setting it, so the library is put back to one thread.
    PatternaSetThreads(1);
    counts.erase(std::remove_if(counts.begin(), counts.end(), [&](int32_t t) { return t > all; }),
                 counts.end());
    if (counts.back() != all) counts.push_back(all);
    return counts;
}

void RegisterAll(const std::vector<int32_t>& threads) {
#if defined(__linux__)
    for (const int32_t n : {256, 1024, 2048, 4096}) {
        for (const int32_t t : threads) {
            if (t == 1) continue;
            benchmark::RegisterBenchmark(("processes/RD/" + std::to_string(n) + "/" + std::to_string(t)).c_str(),
                                         BenchProcesses, n, t)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime();
        }
    }
#endif
    for (const int32_t n : {512, 1024, 2048, 4096}) {
        const std::string size = std::to_string(n);
        benchmark::RegisterBenchmark(("scalar/RD/" + size).c_str(), BenchRD, true, n, 1, false)
            ->Unit(benchmark::kMillisecond);
        for (const int32_t t : threads) {
            benchmark::RegisterBenchmark(("threads/RD/" + size + "/" + std::to_string(t)).c_str(), BenchRD,
                                         false, n, t, false)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    for (const int32_t t : threads) {
        benchmark::RegisterBenchmark(("threads/SetView/2048/" + std::to_string(t)).c_str(), BenchSetView,
                                     2048, t)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
    for (const int32_t t : threads) {
        benchmark::RegisterBenchmark(("threads/RD/256/" + std::to_string(t)).c_str(), BenchRD, false, 256, t,
                                     false)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
    for (const int32_t n : {32, 48, 64, 96, 128, 256}) {
        const std::string size = std::to_string(n);
        for (const int32_t t : {1, threads.back()}) {
            if (n == 256) break;  // (registered above for every count)
            benchmark::RegisterBenchmark(("threads/RD/" + size + "/" + std::to_string(t)).c_str(), BenchRD,
                                         false, n, t, false)
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
        }
        for (const int32_t t : threads) {
            if (t == 1 || t > 8) continue;
            benchmark::RegisterBenchmark(("split/RD/" + size + "/" + std::to_string(t)).c_str(), BenchRD,
                                         false, n, t, true)
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
        }
    }
    // Short calls: one iteration a call at 256², as the library plans it
    // and split over every thread count.
    for (const int32_t t : threads) {
        for (const bool split : {false, true}) {
            if (split && t == 1) continue;
            benchmark::RegisterBenchmark(((split ? "short-split/RD/256/" : "short/RD/256/") + std::to_string(t)).c_str(),
                                         BenchRDSteps, false, 256, t, split, 1)
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
        }
    }
    for (const int32_t t : threads) {
        benchmark::RegisterBenchmark("bandwidth", BenchBandwidth)
            ->Threads(t)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Filling the arrays also touches all their pages before any timing. With b at 2 and c at 3,
    // every element of a that is computed becomes 11.
    for (int i = 0; i < 3; ++i) g_stream[i].assign(kStreamDoubles, 1.0 + i);
    const std::vector<int32_t> threads = ThreadCounts();
    RegisterAll(threads);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ScalingReporter reporter(threads);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
