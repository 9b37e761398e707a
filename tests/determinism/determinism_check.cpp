// Runs the determinism scenarios on the library linked in and compares
// their hashes with expected_hashes.txt: the rendered outputs, every bit
// of the planar and line fields (ghosts included) at each checkpoint,
// which also catches a difference in the last bits that no output shows,
// and the outputs and read-back fields of the run with the extensions.
//
//   determinism_check EXPECTED_FILE   compare, exit 1 on a difference
//   determinism_check                 print the hashes only
#include <cstdio>
#include <string>

#include "core/model_state.h"
#include "scenario.h"

namespace {

void HashFields(void* context) {
    auto* fields = static_cast<patterna_scenario::Hash*>(context);
    const patterna::ModelState& m = patterna::g_model;
    for (double* const* field : {m.u, m.v})
        for (int32_t x = 0; x < m.nx; ++x)
            fields->Add(field[x], static_cast<std::size_t>(m.ny) * sizeof(double));
    for (const double* line : {m.lineU, m.lineV})
        fields->Add(line, patterna::kLineLength * sizeof(double));
}

bool Compare(const char* path, const char* name, const patterna_scenario::Hash& got) {
    std::string expected;
    if (!patterna_scenario::ReadExpected(path, name, &expected)) {
        std::printf("no hash named %s in %s\n", name, path);
        return false;
    }
    const bool same = expected == got.Hex();
    std::printf("%-8s %s  expected %s  %s\n", name, got.Hex().c_str(), expected.c_str(),
                same ? "ok" : "DIFFERENT");
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    const patterna_scenario::Api api = {
        Initialize, Delete,   SetInit,  SetZero,  SetValueU,  SetValueV,  RD,
        SetView,    GetViewR, GetViewG, GetViewB, SetInit1,   SetZero1,   SetValueU1,
        SetValueV1, RD1,      SetLength, GetLengthU, GetLengthV,
    };
    patterna_scenario::Hash outputs;
    patterna_scenario::Hash fields;
    std::string error;
    if (!patterna_scenario::Run(api, &outputs, HashFields, &fields, &error)) {
        std::printf("scenario failed: %s\n", error.c_str());
        return 1;
    }
    const patterna_scenario::ExtendedApi ext = {
        PatternaGetSize,     PatternaSeedRandom, PatternaReadFields,
        PatternaWriteFields, PatternaReadLine,   PatternaWriteLine,
    };
    patterna_scenario::Hash extended;
    if (!patterna_scenario::RunExtended(api, ext, &extended, &error)) {
        std::printf("extended scenario failed: %s\n", error.c_str());
        return 1;
    }
    const patterna_scenario::LinearApi lin = {
        PatternaLinearAnalysis, PatternaLinearAnalysisLine, PatternaDispersion, PatternaUniformStates,
    };
    patterna_scenario::Hash linear;
    if (!patterna_scenario::RunLinear(lin, &linear, &error)) {
        std::printf("linear scenario failed: %s\n", error.c_str());
        return 1;
    }
    patterna_scenario::Hash states;
    if (!patterna_scenario::RunStates(lin, &states, &error)) {
        std::printf("states scenario failed: %s\n", error.c_str());
        return 1;
    }
    if (argc < 2) {
        std::printf("outputs %s\nfields %s\nextended %s\nlinear %s\nstates %s\n", outputs.Hex().c_str(),
                    fields.Hex().c_str(), extended.Hex().c_str(), linear.Hex().c_str(), states.Hex().c_str());
        return 0;
    }
    const bool outputsSame = Compare(argv[1], "outputs", outputs);
    const bool fieldsSame = Compare(argv[1], "fields", fields);
    const bool extendedSame = Compare(argv[1], "extended", extended);
    const bool linearSame = Compare(argv[1], "linear", linear);
    const bool statesSame = Compare(argv[1], "states", states);
    return outputsSame && fieldsSame && extendedSame && linearSame && statesSame ? 0 : 1;
}
