// The native library's result for the calls that the browser viewer makes,
// so that the wasm module in a browser can be checked against it:
//
//   viewer_reference RECORD_HEX SEED CALLS
//
// RECORD_HEX is the 184-byte settings record as the page wrote it, in
// hex.  The run: Initialize, PatternaSeedRandom(SEED), SetInit, SetInit1,
// then CALLS times RD and RD1, then SetView and SetLength.  Prints
// "planes HASH" (R, G and B planes) and "bars HASH" (U then V lengths),
// FNV-1a 64 as the determinism scenario hashes.
//
//   viewer_reference --analysis RECORD_HEX
//
// prints the linear analysis of the record for the grid and for the line
// ("grid pattern N", "grid max_dt X", ... with X to 17 digits), which the
// viewer's theory panel must show, and every uniform state ("grid states
// N", "grid state0_u X", ...; infinities as Infinity and -Infinity).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>

#include "../determinism/scenario.h"
#include "patterna.h"
#include "rendered_hashes.h"

namespace {

bool ParseRecord(const char* hex, ModelParams* p) {
    unsigned char bytes[sizeof(ModelParams)];
    if (std::strlen(hex) != 2 * sizeof bytes) return false;
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        unsigned value = 0;
        if (std::sscanf(hex + 2 * i, "%2x", &value) != 1) return false;
        bytes[i] = static_cast<unsigned char>(value);
    }
    std::memcpy(p, bytes, sizeof bytes);
    return true;
}

}  // namespace

int PrintAnalysis(const ModelParams& p) {
    PatternaLinearReport grid, line;
    const int32_t okGrid = PatternaLinearAnalysis(p, &grid);
    const int32_t okLine = PatternaLinearAnalysisLine(p, &line);
    for (const auto& [name, ok, r] : {std::tuple{"grid", okGrid, grid}, std::tuple{"line", okLine, line}}) {
        std::printf("%s ok %d\n%s state %d\n%s pattern %d\n", name, ok, name, r.state, name, r.pattern);
        std::printf("%s max_dt %.17g\n%s wavelength %.17g\n", name, r.max_dt, name, r.wavelength);
        std::printf("%s band_min %.17g\n%s band_max %.17g\n", name, r.band_min, name, r.band_max);
        std::printf("%s growth_per_call %.17g\n", name, r.growth_per_call);
    }
    for (int32_t line = 0; line <= 1; ++line) {
        const char* name = line ? "line" : "grid";
        PatternaStateReport states[9];
        const int32_t n = PatternaUniformStates(p, line, 9, states);
        std::printf("%s states %d\n", name, n);
        for (int32_t i = 0; i < n; ++i) {
            const PatternaStateReport& s = states[i];
            auto number = [&](const char* key, double x) {
                if (std::isinf(x)) {
                    std::printf("%s state%d_%s %s\n", name, i, key, x > 0 ? "Infinity" : "-Infinity");
                } else {
                    std::printf("%s state%d_%s %.17g\n", name, i, key, x);
                }
            };
            std::printf("%s state%d_held_u %d\n%s state%d_held_v %d\n", name, i, s.held_u, name, i, s.held_v);
            std::printf("%s state%d_stable %d\n%s state%d_pattern %d\n", name, i, s.stable, name, i, s.pattern);
            number("u", s.u);
            number("v", s.v);
            number("uniform_rate", s.uniform_rate);
            number("pattern_rate", s.pattern_rate);
            number("max_dt", s.max_dt);
            number("euler_rate", s.euler_rate);
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    ModelParams p;
    if (argc == 3 && std::strcmp(argv[1], "--analysis") == 0 && ParseRecord(argv[2], &p)) return PrintAnalysis(p);
    if (argc != 4 || !ParseRecord(argv[1], &p)) {
        std::fprintf(stderr, "usage: viewer_reference RECORD_HEX SEED CALLS\n");
        return 2;
    }
    const auto seed = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const long calls = std::strtol(argv[3], nullptr, 10);
    Initialize(p);
    if (GetViewR() == nullptr) {
        std::fprintf(stderr, "Initialize could not allocate the model\n");
        return 1;
    }
    PatternaSeedRandom(seed);
    SetInit(p);
    SetInit1(p);
    for (long i = 0; i < calls; ++i) {
        RD(p);
        RD1(p);
    }
    PrintRenderedHashes(p);
    Delete();
    return 0;
}
