// The linear analysis: its cost grows with the number of modes of the
// grid, width x height; the counter gives the time per mode.
#include <benchmark/benchmark.h>

#include "bench_params.h"
#include "patterna.h"

namespace {

// Width, height: a square grid visits each mirrored pair of modes once,
// so the oblong one shows the cost of visiting all of them.
void BM_LinearAnalysis(benchmark::State& state) {
    ModelParams p = BenchParams(1, 1.0, 10, 1.0);
    p.width = static_cast<int32_t>(state.range(0));
    p.height = static_cast<int32_t>(state.range(1));
    PatternaLinearReport report;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PatternaLinearAnalysis(p, &report));
        benchmark::ClobberMemory();
    }
    state.counters["modes/s"] = benchmark::Counter(double(p.width) * p.height,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LinearAnalysis)->Args({64, 64})->Args({256, 256})->Args({1024, 1024})->Args({1024, 1023});

void BM_LinearAnalysisLine(benchmark::State& state) {
    const ModelParams p = BenchParams(1, 1.0, 10, 1.0);
    PatternaLinearReport report;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PatternaLinearAnalysisLine(p, &report));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LinearAnalysisLine);

void BM_Dispersion(benchmark::State& state) {
    const ModelParams p = BenchParams(1, 1.0, 10, 1.0);
    double wavelengths[512], growth[512];
    for (int i = 0; i < 512; ++i) wavelengths[i] = 2.0 + i * 0.25;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PatternaDispersion(p, 512, wavelengths, growth));
        benchmark::ClobberMemory();
    }
    state.counters["waves/s"] = benchmark::Counter(512, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Dispersion);

}  // namespace

BENCHMARK_MAIN();
