// The linear analysis: its cost grows with the number of modes of the
// grid, width x height; the counter gives the time per mode.
#include <benchmark/benchmark.h>

#include "bench_params.h"
#include "patterna.h"

namespace {

void BM_LinearAnalysis(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    const ModelParams p = BenchParams(n, 1.0, 10, 1.0);
    PatternaLinearReport report;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PatternaLinearAnalysis(p, &report));
        benchmark::ClobberMemory();
    }
    state.counters["modes/s"] = benchmark::Counter(double(n) * n, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LinearAnalysis)->Arg(64)->Arg(256)->Arg(1024);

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
