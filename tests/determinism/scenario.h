// A fixed run of the library through its 19 exports whose outputs (the
// colour planes and the bar lengths) are hashed.  Every build must give
// the same hashes; expected_hashes.txt holds them.
//
// The exports are reached through a table, so that the same run can drive
// the library linked in or the DLL loaded by a host.
#ifndef PATTERNA_TESTS_DETERMINISM_SCENARIO_H
#define PATTERNA_TESTS_DETERMINISM_SCENARIO_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "patterna.h"

namespace patterna_scenario {

struct Api {
    decltype(&::Initialize) Initialize;
    decltype(&::Delete) Delete;
    decltype(&::SetInit) SetInit;
    decltype(&::SetZero) SetZero;
    decltype(&::SetValueU) SetValueU;
    decltype(&::SetValueV) SetValueV;
    decltype(&::RD) RD;
    decltype(&::SetView) SetView;
    decltype(&::GetViewR) GetViewR;
    decltype(&::GetViewG) GetViewG;
    decltype(&::GetViewB) GetViewB;
    decltype(&::SetInit1) SetInit1;
    decltype(&::SetZero1) SetZero1;
    decltype(&::SetValueU1) SetValueU1;
    decltype(&::SetValueV1) SetValueV1;
    decltype(&::RD1) RD1;
    decltype(&::SetLength) SetLength;
    decltype(&::GetLengthU) GetLengthU;
    decltype(&::GetLengthV) GetLengthV;
};

// The extensions the second scenario adds to the 19.
struct ExtendedApi {
    decltype(&::PatternaGetSize) PatternaGetSize;
    decltype(&::PatternaSeedRandom) PatternaSeedRandom;
    decltype(&::PatternaReadFields) PatternaReadFields;
    decltype(&::PatternaWriteFields) PatternaWriteFields;
    decltype(&::PatternaReadLine) PatternaReadLine;
    decltype(&::PatternaWriteLine) PatternaWriteLine;
};

// The linear theory, which the third scenario runs.
struct LinearApi {
    decltype(&::PatternaLinearAnalysis) PatternaLinearAnalysis;
    decltype(&::PatternaLinearAnalysisLine) PatternaLinearAnalysisLine;
    decltype(&::PatternaDispersion) PatternaDispersion;
    decltype(&::PatternaUniformStates) PatternaUniformStates;
};

// 64-bit FNV-1a over bytes.  Every build is little-endian, so the bytes
// of a number are the same everywhere.
class Hash {
public:
    void Add(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) value_ = (value_ ^ p[i]) * 0x100000001B3ULL;
    }
    uint64_t value() const { return value_; }
    std::string Hex() const;

private:
    uint64_t value_ = 0xCBF29CE484222325ULL;
};

// Called at the points of the run where the fields are worth hashing;
// the library's internal state is only visible to a caller linked with
// it, so a host passes nothing.
using Checkpoint = void (*)(void* context);

// Runs the scenario and adds every plane and bar array it renders to
// *outputs.  The model is deleted at the end.  Returns false (with a
// message in *error) if a getter returns a null pointer.
bool Run(const Api& api, Hash* outputs, Checkpoint checkpoint, void* context,
         std::string* error);

// A second run that also uses the extensions: seeding from a chosen seed
// (so that it draws real numbers, the same on every build), the fields
// read back and hashed, and a state written back and stepped on.  Adds
// its outputs and fields to *outputs; the model is deleted at the end.
bool RunExtended(const Api& api, const ExtendedApi& ext, Hash* outputs, std::string* error);

// Analyses a sweep of records (every pattern, every state, grid sizes
// from one cell up, several dx and dt) on the grid and on the line, and
// the dispersion relation of each, and adds every byte of the reports and
// growth factors to *outputs.  Needs no model.  False (with a message in
// *error) if a call the sweep expects to succeed refuses.
bool RunLinear(const LinearApi& api, Hash* outputs, std::string* error);

// Every uniform state of a sweep of the presets' reaction across its
// regimes (one, two and three states, ties at both bounds) and of other
// records, on grids and on the line; adds every byte of the states to
// *outputs.  False (with a message) if a call refuses.
bool RunStates(const LinearApi& api, Hash* outputs, std::string* error);

// Reads the hash named `name` from the expected-hashes file at `path`
// (lines "name hex"); false if the file or the name is missing.
bool ReadExpected(const char* path, const char* name, std::string* hex);

}  // namespace patterna_scenario

#endif
