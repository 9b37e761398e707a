// Loading the library at run time and finding its exports by name: the
// 19 classic functions and the Patterna* extensions.
//
// A host does not link against the library: it opens the shared library
// file that the user points it to and looks each function up.  This file
// and library_loader.cpp are the only places that know how the platform
// does that (dlopen here, LoadLibrary on Windows).
#ifndef PATTERNA_DEMO_LIBRARY_LOADER_H
#define PATTERNA_DEMO_LIBRARY_LOADER_H

#include <string>

#include "patterna.h"

namespace demo {

// The exports, one pointer each, typed after their declarations in
// patterna.h so that a change of signature there shows up here.
struct PatternaApi {
    decltype(&::Initialize) Initialize = nullptr;
    decltype(&::Delete) Delete = nullptr;
    decltype(&::SetInit) SetInit = nullptr;
    decltype(&::SetZero) SetZero = nullptr;
    decltype(&::SetValueU) SetValueU = nullptr;
    decltype(&::SetValueV) SetValueV = nullptr;
    decltype(&::RD) RD = nullptr;
    decltype(&::SetView) SetView = nullptr;
    decltype(&::GetViewR) GetViewR = nullptr;
    decltype(&::GetViewG) GetViewG = nullptr;
    decltype(&::GetViewB) GetViewB = nullptr;
    decltype(&::SetInit1) SetInit1 = nullptr;
    decltype(&::SetZero1) SetZero1 = nullptr;
    decltype(&::SetValueU1) SetValueU1 = nullptr;
    decltype(&::SetValueV1) SetValueV1 = nullptr;
    decltype(&::RD1) RD1 = nullptr;
    decltype(&::SetLength) SetLength = nullptr;
    decltype(&::GetLengthU) GetLengthU = nullptr;
    decltype(&::GetLengthV) GetLengthV = nullptr;
    decltype(&::PatternaVersion) PatternaVersion = nullptr;
    decltype(&::PatternaGetSize) PatternaGetSize = nullptr;
    decltype(&::PatternaModelBytes) PatternaModelBytes = nullptr;
    decltype(&::PatternaSeedRandom) PatternaSeedRandom = nullptr;
    decltype(&::PatternaReadFields) PatternaReadFields = nullptr;
    decltype(&::PatternaWriteFields) PatternaWriteFields = nullptr;
    decltype(&::PatternaReadLine) PatternaReadLine = nullptr;
    decltype(&::PatternaWriteLine) PatternaWriteLine = nullptr;
    decltype(&::PatternaSeedShape) PatternaSeedShape = nullptr;
    decltype(&::PatternaSeedShapeLine) PatternaSeedShapeLine = nullptr;
    // Null in a library without threads, which then runs on one.
    decltype(&::PatternaSetThreads) PatternaSetThreads = nullptr;
    // Null in a library without the linear theory: the demo then makes
    // no stability check and predicts nothing.
    decltype(&::PatternaLinearAnalysis) PatternaLinearAnalysis = nullptr;
    decltype(&::PatternaLinearAnalysisLine) PatternaLinearAnalysisLine = nullptr;
    decltype(&::PatternaDispersion) PatternaDispersion = nullptr;
    // Null in a library without the list of uniform states: the demo then
    // speaks of the one state the report names.
    decltype(&::PatternaUniformStates) PatternaUniformStates = nullptr;
};

// "1.1.0" for the number 10100 that PatternaVersion returns.
std::string VersionText(int32_t number);

// An open library.  It stays loaded until the object goes away.
class LoadedLibrary {
public:
    LoadedLibrary() = default;
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    // Opens the library file at path, resolves every export and checks
    // that the library's version is one this host was built for: the
    // header's major version, and its minor version or a later one.  On
    // failure returns false and leaves a one-line reason in *error.
    bool Open(const std::string& path, std::string* error);

    const PatternaApi& api() const { return api_; }

private:
    void* handle_ = nullptr;
    PatternaApi api_;
};

}  // namespace demo

#endif
