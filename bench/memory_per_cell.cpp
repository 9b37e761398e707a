// The memory a model takes, per cell of the planar grid: what
// PatternaModelBytes counts, and what the process has resident (VmRSS)
// once the model has stepped and drawn its view, against the 16 bytes
// of the two species' state and the 3 of the view planes.
//
//   patterna_memory_per_cell [SIDE...]   (default 1024 2048 4096)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_params.h"
#include "patterna.h"

namespace {

// The process's resident bytes, from /proc/self/status; -1 if unknown.
long long Resident() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long long kb = -1;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::atoll(line + 6);
    }
    std::fclose(f);
    return kb < 0 ? -1 : kb * 1024;
}

}  // namespace

int main(int argc, char** argv) {
    int32_t sides[16] = {1024, 2048, 4096};
    int count = 3;
    if (argc > 1) {
        count = 0;
        for (int i = 1; i < argc && count < 16; ++i) sides[count++] = std::atoi(argv[i]);
    }
    std::printf("%8s %14s %12s %14s %12s\n", "side", "counted B", "B/cell", "resident B", "B/cell");
    for (int i = 0; i < count; ++i) {
        const ModelParams p = BenchParams(sides[i], 1.1, 1, 1.1);
        const long long before = Resident();
        Initialize(p);
        if (GetViewR() == nullptr) {
            std::printf("%8d: Initialize failed\n", sides[i]);
            continue;
        }
        SetInit(p);
        RD(p);
        SetView(p);
        const long long grown = Resident() - before;
        const double cells = static_cast<double>(sides[i]) * sides[i];
        const long long counted = PatternaModelBytes(sides[i], sides[i]);
        std::printf("%8d %14lld %12.2f %14lld %12.2f\n", sides[i], counted, counted / cells, grown, grown / cells);
        Delete();
    }
    return 0;
}
