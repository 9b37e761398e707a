#include "library_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace demo {
namespace {

void* OpenFile(const std::string& path, std::string* error) {
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    }
    return reinterpret_cast<void*>(module);
#else
    // RTLD_LOCAL keeps the library's symbols out of the global namespace,
    // as they would be for a plug-in.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // Read once into a variable, because dlerror clears its message as it returns it and a
        // second call would give null.
        const char* reason = dlerror();
        *error = reason != nullptr ? reason : "cannot load " + path;
    }
    return handle;
#endif
}

// Expects a handle that OpenFile returned as non-null; the callers test for that first.
void CloseFile(void* handle) {
#if defined(_WIN32)
    FreeLibrary(reinterpret_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
}

void* FindSymbol(void* handle, const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle), name));
#else
    return dlsym(handle, name);
#endif
}

// Looks up one export and stores it in the typed pointer.
template <typename Fn>
bool Resolve(void* handle, const char* name, Fn* slot, std::string* error) {
    // A null address counts as a missing export, and the slot then keeps its old value.
    void* address = FindSymbol(handle, name);
    if (address == nullptr) {
        *error = std::string("the library has no export named ") + name;
        return false;
    }
    *slot = reinterpret_cast<Fn>(address);
    return true;
}

}  // namespace

// Two decimal digits each for minor and patch: 10203 gives 10203 / 10000 = 1, 102 % 100 = 2 and
// 10203 % 100 = 3, so "1.2.3".
std::string VersionText(int32_t number) {
    return std::to_string(number / 10000) + "." + std::to_string(number / 100 % 100) + "." +
           std::to_string(number % 100);
}

LoadedLibrary::~LoadedLibrary() {
    if (handle_ != nullptr) CloseFile(handle_);
}

bool LoadedLibrary::Open(const std::string& path, std::string* error) {
    void* handle = OpenFile(path, error);
    if (handle == nullptr) return false;
    PatternaApi api;
#define PATTERNA_RESOLVE(name) \
    if (!Resolve(handle, #name, &api.name, error)) { CloseFile(handle); return false; }
    PATTERNA_RESOLVE(Initialize)
    PATTERNA_RESOLVE(Delete)
    PATTERNA_RESOLVE(SetInit)
    PATTERNA_RESOLVE(SetZero)
    PATTERNA_RESOLVE(SetValueU)
    PATTERNA_RESOLVE(SetValueV)
    PATTERNA_RESOLVE(RD)
    PATTERNA_RESOLVE(SetView)
    PATTERNA_RESOLVE(GetViewR)
    PATTERNA_RESOLVE(GetViewG)
    PATTERNA_RESOLVE(GetViewB)
    PATTERNA_RESOLVE(SetInit1)
    PATTERNA_RESOLVE(SetZero1)
    PATTERNA_RESOLVE(SetValueU1)
    PATTERNA_RESOLVE(SetValueV1)
    PATTERNA_RESOLVE(RD1)
    PATTERNA_RESOLVE(SetLength)
    PATTERNA_RESOLVE(GetLengthU)
    PATTERNA_RESOLVE(GetLengthV)
    // The extensions came with version 1.1; an older library lacks the
    // first of them already.
    if (FindSymbol(handle, "PatternaVersion") == nullptr) {
        *error = path + " is older than version 1.1 (no PatternaVersion); this demo needs " +
                 PATTERNA_VERSION_STRING + " or a later 1.x";
        CloseFile(handle);
        return false;
    }
    PATTERNA_RESOLVE(PatternaVersion)
    PATTERNA_RESOLVE(PatternaGetSize)
    PATTERNA_RESOLVE(PatternaModelBytes)
    PATTERNA_RESOLVE(PatternaSeedRandom)
    PATTERNA_RESOLVE(PatternaReadFields)
    PATTERNA_RESOLVE(PatternaWriteFields)
    PATTERNA_RESOLVE(PatternaReadLine)
    PATTERNA_RESOLVE(PatternaWriteLine)
    PATTERNA_RESOLVE(PatternaSeedShape)
    PATTERNA_RESOLVE(PatternaSeedShapeLine)
#undef PATTERNA_RESOLVE
    api.PatternaSetThreads = reinterpret_cast<decltype(api.PatternaSetThreads)>(
        FindSymbol(handle, "PatternaSetThreads"));
    api.PatternaLinearAnalysis = reinterpret_cast<decltype(api.PatternaLinearAnalysis)>(
        FindSymbol(handle, "PatternaLinearAnalysis"));
    api.PatternaLinearAnalysisLine = reinterpret_cast<decltype(api.PatternaLinearAnalysisLine)>(
        FindSymbol(handle, "PatternaLinearAnalysisLine"));
    api.PatternaDispersion = reinterpret_cast<decltype(api.PatternaDispersion)>(
        FindSymbol(handle, "PatternaDispersion"));
    // The theory comes whole or not at all.
    if (api.PatternaLinearAnalysis == nullptr || api.PatternaLinearAnalysisLine == nullptr ||
        api.PatternaDispersion == nullptr) {
        api.PatternaLinearAnalysis = nullptr;
        api.PatternaLinearAnalysisLine = nullptr;
        api.PatternaDispersion = nullptr;
    }
    if (api.PatternaLinearAnalysis != nullptr) {
        api.PatternaUniformStates = reinterpret_cast<decltype(api.PatternaUniformStates)>(
            FindSymbol(handle, "PatternaUniformStates"));
    }
    const int32_t version = api.PatternaVersion();
    if (version / 10000 != PATTERNA_VERSION_MAJOR ||
        version / 100 % 100 < PATTERNA_VERSION_MINOR) {
        *error = path + " is version " + VersionText(version) + "; this demo needs " +
                 PATTERNA_VERSION_STRING + " or a later " +
                 std::to_string(PATTERNA_VERSION_MAJOR) + ".x";
        CloseFile(handle);
        return false;
    }
    if (handle_ != nullptr) CloseFile(handle_);
    handle_ = handle;
    api_ = api;
    return true;
}

}  // namespace demo
