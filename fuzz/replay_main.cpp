// Replays fuzz inputs through the harness (fuzz_exports.cpp) without
// libFuzzer, for builds that have none: the WebAssembly builds under node,
// where every check of the harness then runs in that build's kernel forms.
//
//   patterna_fuzz_replay [--shard K/N] PATH...
//
// PATH is an input or a folder of them (read recursively); the inputs go
// in name order, and with --shard only every Nth from the Kth (0-based),
// so that a corpus can be split over several processes.  A failing check
// aborts; the input's name is the last line printed before it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    unsigned shard = 0, shards = 1;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--shard") == 0 && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%u/%u", &shard, &shards) != 2 || shards == 0 ||
                shard >= shards) {
                std::fprintf(stderr, "--shard: give K/N with K < N\n");
                return 2;
            }
            continue;
        }
        const fs::path path(argv[i]);
        std::error_code code;
        if (fs::is_directory(path, code)) {
            for (const auto& entry : fs::recursive_directory_iterator(path)) {
                if (entry.is_regular_file()) inputs.push_back(entry.path());
            }
        } else if (fs::is_regular_file(path, code)) {
            inputs.push_back(path);
        } else {
            std::fprintf(stderr, "%s: no such input or folder\n", argv[i]);
            return 2;
        }
    }
    std::sort(inputs.begin(), inputs.end());
    size_t replayed = 0;
    for (size_t i = shard; i < inputs.size(); i += shards) {
        std::ifstream in(inputs[i], std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
        if (!in.eof() && in.fail()) {
            std::fprintf(stderr, "%s: cannot read\n", inputs[i].c_str());
            return 2;
        }
        std::printf("%s\n", inputs[i].c_str());
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ++replayed;
    }
    if (replayed == 0) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 2;
    }
    std::printf("%zu inputs replayed, none failed\n", replayed);
    return 0;
}
