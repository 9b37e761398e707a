// The native run of a preset as the demo makes it, so that the viewer's
// run of the same preset can be checked against it:
//
//   preset_reference PRESET_FILE SEED CALLS [FIELD=VALUE...]
//
// Reads the preset with the demo's reader, seeds it with the demo's
// seeding (shapes included) from SEED as `patterna-demo --seed SEED`
// does, makes CALLS calls of RD (planar preset) or RD1 (line preset),
// then SetView and SetLength.  FIELD=VALUE replaces a field as the
// demo's --set does.  Prints "planes HASH" and "bars HASH",
// FNV-1a 64 as viewer_reference prints them.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../determinism/scenario.h"
#include "library_loader.h"
#include "patterna.h"
#include "rendered_hashes.h"
#include "preset.h"
#include "seeding.h"

namespace {

// The demo's table of the library's functions, filled from this build's
// static library instead of a loaded one.
demo::PatternaApi StaticApi() {
    demo::PatternaApi api;
    api.Initialize = Initialize;
    api.Delete = Delete;
    api.SetInit = SetInit;
    api.SetZero = SetZero;
    api.SetValueU = SetValueU;
    api.SetValueV = SetValueV;
    api.RD = RD;
    api.SetView = SetView;
    api.GetViewR = GetViewR;
    api.GetViewG = GetViewG;
    api.GetViewB = GetViewB;
    api.SetInit1 = SetInit1;
    api.SetZero1 = SetZero1;
    api.SetValueU1 = SetValueU1;
    api.SetValueV1 = SetValueV1;
    api.RD1 = RD1;
    api.SetLength = SetLength;
    api.GetLengthU = GetLengthU;
    api.GetLengthV = GetLengthV;
    api.PatternaVersion = PatternaVersion;
    api.PatternaGetSize = PatternaGetSize;
    api.PatternaModelBytes = PatternaModelBytes;
    api.PatternaSeedRandom = PatternaSeedRandom;
    api.PatternaReadFields = PatternaReadFields;
    api.PatternaWriteFields = PatternaWriteFields;
    api.PatternaReadLine = PatternaReadLine;
    api.PatternaWriteLine = PatternaWriteLine;
    api.PatternaSeedShape = PatternaSeedShape;
    api.PatternaSeedShapeLine = PatternaSeedShapeLine;
    api.PatternaSetThreads = PatternaSetThreads;
    return api;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: preset_reference PRESET_FILE SEED CALLS [FIELD=VALUE...]\n");
        return 2;
    }
    std::vector<demo::Override> overrides;
    for (int i = 4; i < argc; ++i) overrides.push_back(demo::Override{argv[i]});
    // As the demo's --seed: the seed's value, and repeatable noise in the
    // clock's mode too.
    overrides.push_back(demo::Override{std::string("seed.value=") + argv[2]});
    demo::Preset preset;
    demo::PresetError error;
    if (!demo::LoadPreset(argv[1], overrides, PatternaModelBytes, &preset, &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.message.c_str());
        return 1;
    }
    if (preset.seed.mode == demo::SeedMode::kRandom) preset.seed.mode = demo::SeedMode::kNoise;
    const long calls = std::strtol(argv[3], nullptr, 10);

    const demo::PatternaApi api = StaticApi();
    const ModelParams& p = preset.params;
    Initialize(p);
    if (GetViewR() == nullptr) {
        std::fprintf(stderr, "Initialize could not allocate the model\n");
        return 1;
    }
    demo::Seed(api, preset);
    const bool planar = preset.model == demo::ModelKind::kPlanar;
    for (long i = 0; i < calls; ++i) {
        if (planar) RD(p); else RD1(p);
    }
    PrintRenderedHashes(p);
    Delete();
    return 0;
}
