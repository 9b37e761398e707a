// What the library's RD and the peer loop both run in the side-by-side
// benchmark: the settings of every benchmark (bench_params.h), a grid of
// width x height, and a starting state that both build from the same
// formula, so that both must end on the same bits.
#ifndef PATTERNA_BENCH_PEER_PEER_CASE_H
#define PATTERNA_BENCH_PEER_PEER_CASE_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../bench_params.h"

struct PeerCase {
    int32_t width = 256, height = 256;
    int32_t steps = 4;    // iterations (two Euler steps each) per call
    int32_t threads = 1;
    int32_t calls = 0;    // with dump: calls before the fields are written out
    std::string dump;     // file for the final fields (u then v, row after row)
};

// Reads --width, --height, --size (both), --steps, --threads, --calls and
// --dump from argv, removing them, so that the rest goes to the benchmark
// library.  Returns false on a malformed value.
inline bool ParsePeerCase(int* argc, char** argv, PeerCase* c) {
    int out = 1;
    for (int i = 1; i < *argc; ++i) {
        const char* a = argv[i];
        const auto value = [&](const char* name) -> const char* {
            const std::size_t n = std::strlen(name);
            return std::strncmp(a, name, n) == 0 && a[n] == '=' ? a + n + 1 : nullptr;
        };
        const auto number = [](const char* v, int32_t* to) {
            char* end = nullptr;
            const long x = std::strtol(v, &end, 10);
            if (end == v || *end != '\0' || x < 0 || x > (1L << 20)) return false;
            *to = static_cast<int32_t>(x);
            return true;
        };
        const char* v = nullptr;
        bool ok = true;
        if ((v = value("--width"))) ok = number(v, &c->width);
        else if ((v = value("--height"))) ok = number(v, &c->height);
        else if ((v = value("--size"))) ok = number(v, &c->width) && number(v, &c->height);
        else if ((v = value("--steps"))) ok = number(v, &c->steps);
        else if ((v = value("--threads"))) ok = number(v, &c->threads);
        else if ((v = value("--calls"))) ok = number(v, &c->calls);
        else if ((v = value("--dump"))) c->dump = v;
        else argv[out++] = argv[i];
        if (!ok || c->width < 1 || c->height < 1 || c->steps < 1 || c->threads < 1) {
            std::fprintf(stderr, "bad argument: %s\n", a);
            return false;
        }
    }
    *argc = out;
    return true;
}

inline ModelParams PeerParams(const PeerCase& c) {
    ModelParams p = BenchParams(c.width, 1.1, c.steps, 1.0);
    p.height = c.height;
    return p;
}

// The starting value of host cell (x, y) of species s (0 for U, 1 for V):
// a multiple of 2^-20 in [0, 1), from a hash of the three, so that the
// productions fall on both sides of their bounds.
inline double PeerStart(int32_t x, int32_t y, int s) {
    uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u ^
                 static_cast<uint32_t>(s) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return static_cast<double>(h & 0xFFFFFu) / 1048576.0;
}

// Writes the two fields, width x height doubles each in the host layout.
inline bool DumpFields(const std::string& path, const std::vector<double>& u, const std::vector<double>& v) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(u.data(), sizeof(double), u.size(), f) == u.size() &&
                    std::fwrite(v.data(), sizeof(double), v.size(), f) == v.size();
    return std::fclose(f) == 0 && ok;
}

// Times call(), one RD call's work on the case, as the benchmark `name`
// (after one call that warms the caches and the threads), the rest of
// argv going to the benchmark library.  The program's exit status.
template <typename Call>
int TimeCalls(const char* name, const PeerCase& c, const ModelParams& p, int argc, char** argv, Call call) {
    benchmark::RegisterBenchmark(name, [&](benchmark::State& state) {
        call();
        for (auto _ : state) {
            call();
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(state.iterations() * 2 * p.steps * int64_t{c.width} * c.height);
    })->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#endif
