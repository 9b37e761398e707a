// Cell updates per second of every form of RD, SetView and RD1, measured
// side by side in one run, and each fast form's ratio to the reference
// form.  The state is seeded at random, so productions fall on both sides
// of their bounds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "bench_params.h"
#include "core/model_state.h"
#include "forms/kernel_form.h"
#include "patterna.h"
#include "planar/planar_passes.h"

namespace {

using patterna::KernelForm;

const KernelForm kForms[] = {KernelForm::kReference, KernelForm::kSse2, KernelForm::kAvx2,
                             KernelForm::kAvx512};

const char* FormName(KernelForm form) {
    switch (form) {
        case KernelForm::kSse2: return "sse2";
        case KernelForm::kAvx2: return "avx2";
        case KernelForm::kAvx512: return "avx512";
        default: return "reference";
    }
}

bool Prepare(benchmark::State& state, KernelForm form, const ModelParams& p) {
    if (!patterna::testing::ForceKernelForm(form)) {
        state.SkipWithError("form not supported here");
        return false;
    }
    Initialize(p);
    SetInit(p);
    SetInit1(p);
    if (!patterna::g_model.live) {
        state.SkipWithError("Initialize failed");
        return false;
    }
    return true;
}

void BenchRD(benchmark::State& state, KernelForm form, int32_t n, double dx) {
    const ModelParams p = BenchParams(n, dx, 4, 1.0);
    if (!Prepare(state, form, p)) return;
    RD(p);  // warm the caches and the page tables
    for (auto _ : state) {
        RD(p);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * p.steps * int64_t{n} * n);
    Delete();
}

void BenchSetView(benchmark::State& state, KernelForm form, int32_t n, double scale) {
    ModelParams p = BenchParams(n, 1.1, 1, 1.0);
    p.u.scale = p.v.scale = scale;
    if (!Prepare(state, form, p)) return;
    for (auto _ : state) {
        SetView(p);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{n} * n);
    Delete();
}

void BenchRD1(benchmark::State& state, KernelForm form, double dx) {
    const ModelParams p = BenchParams(1, dx, 100, 1.0);
    if (!Prepare(state, form, p)) return;
    for (auto _ : state) {
        RD1(p);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * p.steps * int64_t{patterna::kLineCells});
    Delete();
}

// RD on a width x height grid, tall narrow ones among them, with the
// automatic number of iterations per pass (perPass 0) or a forced one,
// and the automatic rows of each strip (stripRows 0) or forced ones: what
// the pass planner's choices are worth.
void BenchRDPerPass(benchmark::State& state, KernelForm form, int32_t width, int32_t height, int32_t perPass,
                    int32_t stripRows) {
    ModelParams p = BenchParams(width, 1.1, 8, 1.0);
    p.height = height;
    if (!Prepare(state, form, p)) return;
    patterna::testing::ForceIterationsPerPass(perPass);
    patterna::testing::ForceStripRows(stripRows);
    RD(p);
    for (auto _ : state) {
        RD(p);
        benchmark::ClobberMemory();
    }
    patterna::testing::ForceStripRows(0);
    patterna::testing::ForceIterationsPerPass(0);
    state.SetItemsProcessed(state.iterations() * 2 * p.steps * int64_t{width} * height);
    Delete();
}

// The field copies at n^2 against a plain memcpy of the same bytes (both
// species, host buffers of n^2 doubles each), in bytes per second.
enum class CopyKind { kRead, kWrite, kMemcpy };

void BenchFieldCopy(benchmark::State& state, CopyKind kind, int32_t n) {
    const ModelParams p = BenchParams(n, 1.0, 1, 1.0);
    Initialize(p);
    SetInit(p);
    if (!patterna::g_model.live) {
        state.SkipWithError("Initialize failed");
        return;
    }
    const std::size_t cells = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    std::vector<double> u(cells, 1.0), v(cells, 2.0), u2(cells, 3.0), v2(cells, 4.0);
    for (auto _ : state) {
        switch (kind) {
            case CopyKind::kRead: PatternaReadFields(u.data(), v.data()); break;
            case CopyKind::kWrite: PatternaWriteFields(u.data(), v.data()); break;
            case CopyKind::kMemcpy:
                std::memcpy(u2.data(), u.data(), cells * sizeof(double));
                std::memcpy(v2.data(), v.data(), cells * sizeof(double));
                break;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{2} * static_cast<int64_t>(cells * sizeof(double)));
    Delete();
}

// Initialize and Delete of a model: the cost of taking and giving back its
// memory, alone, and with the fields zeroed in between as a host would
// (which touches every page of u and v).
void BenchLifecycle(benchmark::State& state, int32_t n, bool zero) {
    const ModelParams p = BenchParams(n, 1.0, 1, 1.0);
    for (auto _ : state) {
        Initialize(p);
        if (!patterna::g_model.live) {
            state.SkipWithError("Initialize failed");
            return;
        }
        if (zero) SetZero();
        Delete();
        benchmark::ClobberMemory();
    }
}

// The cases in the order of registration, for the summary.
std::vector<std::string>& CaseOrder() {
    static std::vector<std::string> order;
    return order;
}

// Collects the rates and prints them with their ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const auto it = run.counters.find("items_per_second");
            if (it == run.counters.end()) continue;
            std::string name = run.benchmark_name();
            const std::size_t repeats = name.find("/repeats:");
            if (repeats != std::string::npos) name.resize(repeats);
            const std::size_t slash = name.find('/');
            const std::string form = name.substr(0, slash);
            const std::string rest = name.substr(slash + 1);
            // The best of the repetitions: other work on the machine only
            // ever slows a run down.
            double& best = rates_[rest][form];
            if (it->second.value > best) best = it->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nBest rate of each form (cell updates per second; SetView: cells per second)\n");
        std::printf("%-28s %14s %14s %7s %14s %7s %14s %7s\n", "case (updates/s)", "reference",
                    "sse2", "ratio", "avx2", "ratio", "avx512", "ratio");
        for (const std::string& c : CaseOrder()) {
            if (rates_.find(c) == rates_.end()) continue;
            const auto& r = rates_[c];
            const double ref = r.count("reference") ? r.at("reference") : 0.0;
            std::printf("%-28s %14.4g", c.c_str(), ref);
            for (const char* form : {"sse2", "avx2", "avx512"}) {
                if (r.count(form) && ref > 0.0) {
                    std::printf(" %14.4g %6.2fx", r.at(form), r.at(form) / ref);
                } else if (r.count(form)) {
                    std::printf(" %14.4g %7s", r.at(form), "-");
                } else {
                    std::printf(" %14s %7s", "-", "-");
                }
            }
            std::printf("\n");
        }
        // Whether large grids fall off: each form's own rate at 4096^2
        // against its rate at 256^2.  The ratios above mix this with the
        // reference form's own fall once its fields leave the caches.
        std::printf("\nRate at 4096^2 / rate at 256^2, each form against itself\n");
        for (const char* dx2 : {"1.21", "1", "4"}) {
            const std::string small = std::string("RD/dx2=") + dx2 + "/256";
            const std::string large = std::string("RD/dx2=") + dx2 + "/4096";
            if (rates_.find(small) == rates_.end() || rates_.find(large) == rates_.end()) continue;
            const auto& a = rates_[small];
            const auto& b = rates_[large];
            std::printf("RD/dx2=%-21s", dx2);
            for (const char* form : {"reference", "sse2", "avx2", "avx512"}) {
                if (a.count(form) && b.count(form)) {
                    std::printf(" %10s %6.2f", form, b.at(form) / a.at(form));
                }
            }
            std::printf("\n");
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> rates_;
};

void RegisterAll() {
    // 8^2: a call so short that a fixed cost per call shows.
    const int32_t sizes[] = {8, 64, 256, 1024, 2048, 4096};
    const double dxs[] = {1.1, 1.0, 2.0};  // dx^2 general, 1, and a power of two
    for (const int32_t n : sizes) {
        for (const double dx : dxs) {
            for (const KernelForm form : kForms) {
                char name[96];
                std::snprintf(name, sizeof name, "%s/RD/dx2=%g/%d", FormName(form), dx * dx, n);
                if (form == KernelForm::kReference) CaseOrder().push_back(std::strchr(name, '/') + 1);
                benchmark::RegisterBenchmark(name, BenchRD, form, n, dx)->Unit(benchmark::kMillisecond);
            }
        }
    }
    // Full scale 1 (the divisions drop out) and a scale that keeps them.
    for (const double scale : {1.0, 1.1}) {
        for (const KernelForm form : kForms) {
            char name[96];
            std::snprintf(name, sizeof name, "%s/SetView/1024%s", FormName(form),
                          scale == 1.0 ? "" : "/scale=1.1");
            if (form == KernelForm::kReference) CaseOrder().push_back(std::strchr(name, '/') + 1);
            benchmark::RegisterBenchmark(name, BenchSetView, form, 1024, scale)->Unit(benchmark::kMicrosecond);
        }
    }
    const std::pair<int32_t, int32_t> grids[] = {{256, 256},  {512, 512},   {64, 16384}, {16, 65536},
                                                 {256, 8192}, {32, 32768}, {1024, 8192}, {4096, 4096},
                                                 // The same cells in short columns and in tall ones.
                                                 {4096, 512}, {512, 4096}, {2048, 2048}};
    for (const auto& [w, h] : grids) {
        for (const int32_t perPass : {0, 1, 2, 3, 4, 5, 6, 8}) {
            char name[96];
            std::snprintf(name, sizeof name, "%s/RDPerPass/%dx%d/perPass=%d", FormName(KernelForm::kAvx512), w, h,
                          perPass);
            benchmark::RegisterBenchmark(name, BenchRDPerPass, KernelForm::kAvx512, w, h, perPass, 0)
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const auto& [w, h] : {std::pair<int32_t, int32_t>{4096, 4096}, {2048, 2048}, {512, 4096}, {512, 512}}) {
        for (const int32_t rows : {0, 128, 256, 384, 512, 768, 1024}) {
            char name[96];
            std::snprintf(name, sizeof name, "%s/RDStrips/%dx%d/rows=%d", FormName(KernelForm::kAvx512), w, h,
                          rows);
            benchmark::RegisterBenchmark(name, BenchRDPerPass, KernelForm::kAvx512, w, h, 0, rows)
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const int32_t n : {256, 1024}) {
        const std::pair<CopyKind, const char*> copies[] = {
            {CopyKind::kRead, "PatternaReadFields"}, {CopyKind::kWrite, "PatternaWriteFields"},
            {CopyKind::kMemcpy, "memcpy"}};
        for (const auto& [kind, what] : copies) {
            char name[96];
            std::snprintf(name, sizeof name, "Copy/%s/%d", what, n);
            benchmark::RegisterBenchmark(name, BenchFieldCopy, kind, n)->Unit(benchmark::kMicrosecond);
        }
    }
    for (const int32_t n : {1024, 4096}) {
        for (const bool zero : {false, true}) {
            char name[96];
            std::snprintf(name, sizeof name, "Initialize+%sDelete/%d", zero ? "SetZero+" : "", n);
            benchmark::RegisterBenchmark(name, BenchLifecycle, n, zero)->Unit(benchmark::kMillisecond);
        }
    }
    for (const double dx : dxs) {
        for (const KernelForm form : kForms) {
            char name[96];
            std::snprintf(name, sizeof name, "%s/RD1/dx2=%g", FormName(form), dx * dx);
            if (form == KernelForm::kReference) CaseOrder().push_back(std::strchr(name, '/') + 1);
            benchmark::RegisterBenchmark(name, BenchRD1, form, dx)->Unit(benchmark::kMicrosecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
