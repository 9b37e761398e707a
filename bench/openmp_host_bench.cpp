// RD on the library's threads from an OpenMP program, whose runtime (with
// OMP_PROC_BIND or OMP_PLACES set) binds the main thread to one core
// before main: updates per second of 1024² RD, steps = 4, on 8 threads,
// best of five runs of 50 calls.  Run it with OMP_PROC_BIND=close
// OMP_PLACES=cores under taskset; a pool confined to the main thread's
// core would run at about the rate of one thread.
#include <omp.h>
#include <time.h>

#include <cstdio>

#include "bench_params.h"
#include "patterna.h"

namespace {
double Now() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}
}  // namespace

int main() {
    const ModelParams p = BenchParams(1024, 1.1, 4, 1.1);
    std::printf("OpenMP places: %d\n", omp_get_num_places());
    const int32_t threads = PatternaSetThreads(8);
    Initialize(p);
    if (GetViewR() == nullptr) return 1;
    SetInit(p);
    RD(p);
    double best = 0.0;
    for (int round = 0; round < 5; ++round) {
        const double start = Now();
        for (int i = 0; i < 50; ++i) RD(p);
        const double rate = 50.0 * 2 * p.steps * static_cast<double>(p.width) * p.height / (Now() - start);
        if (rate > best) best = rate;
    }
    std::printf("%d threads: %.3g updates/s\n", threads, best);
    Delete();
    return 0;
}
