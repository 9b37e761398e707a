// A host's view of patterna.dll: loads the file by name at run time,
// finds the 19 exports and the extensions by their undecorated names,
// checks the version resource, and runs the determinism scenario through
// the DLL with every call made on a stack that is not 16-byte aligned.
// The rendered outputs must hash to the values in expected_hashes.txt.
//
//   host_loader_test EXPECTED_FILE
//
// The program sits next to patterna.dll, which LoadLibrary then finds
// first, as it would for a host.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "../determinism/scenario.h"
#include "../hosts/host_check.h"
#include "misaligned_call.h"

namespace {

enum Export {
    kInitialize, kDelete, kSetInit, kSetZero, kSetValueU, kSetValueV, kRD, kSetView,
    kGetViewR, kGetViewG, kGetViewB, kSetInit1, kSetZero1, kSetValueU1, kSetValueV1,
    kRD1, kSetLength, kGetLengthU, kGetLengthV, kExportCount
};

const char* const kNames[kExportCount] = {
    "Initialize", "Delete",   "SetInit",  "SetZero",    "SetValueU",  "SetValueV", "RD",
    "SetView",    "GetViewR", "GetViewG", "GetViewB",   "SetInit1",   "SetZero1",  "SetValueU1",
    "SetValueV1", "RD1",      "SetLength", "GetLengthU", "GetLengthV",
};

// The offsets from a 16-byte boundary at which calls place their
// arguments: never 16-byte aligned.
constexpr uint32_t kOffsets[] = {4, 8, 12};

FARPROC g_exports[kExportCount];
uint32_t g_calls[kExportCount];  // per export, chooses the next offset
uint32_t g_rotation = 0;         // shifts the offsets from run to run
bool g_stackBalanced = true;

uint32_t Call(Export e, const void* args, uint32_t bytes) {
    const uint32_t offset = kOffsets[(g_calls[e]++ + g_rotation) % 3];
    int32_t change = 0;
    const uint32_t result = CallMisaligned(reinterpret_cast<const void*>(g_exports[e]), args,
                                           bytes, offset, &change);
    if (change != 0) {
        std::printf("%s changed the stack pointer by %d\n", kNames[e], change);
        g_stackBalanced = false;
    }
    return result;
}

// The arguments as the caller pushes them: 4-byte slots, a double in two.
struct Arguments {
    unsigned char bytes[16];
    uint32_t size = 0;
    template <typename T>
    Arguments& operator<<(T value) {
        std::memcpy(bytes + size, &value, sizeof value);
        size += sizeof value;
        return *this;
    }
};

void CallRecord(Export e, ModelParams p) { Call(e, &p, sizeof p); }
void CallVoid(Export e) { Call(e, nullptr, 0); }
template <typename T>
const T* CallGetter(Export e) {
    return reinterpret_cast<const T*>(static_cast<uintptr_t>(Call(e, nullptr, 0)));
}

void Initialize_(ModelParams p) { CallRecord(kInitialize, p); }
void Delete_() { CallVoid(kDelete); }
void SetInit_(ModelParams p) { CallRecord(kSetInit, p); }
void SetZero_() { CallVoid(kSetZero); }
void SetValueU_(int32_t x, int32_t y, double value) {
    Arguments a;
    a << x << y << value;
    Call(kSetValueU, a.bytes, a.size);
}
void SetValueV_(int32_t x, int32_t y, double value) {
    Arguments a;
    a << x << y << value;
    Call(kSetValueV, a.bytes, a.size);
}
void RD_(ModelParams p) { CallRecord(kRD, p); }
void SetView_(ModelParams p) { CallRecord(kSetView, p); }
const uint8_t* GetViewR_() { return CallGetter<uint8_t>(kGetViewR); }
const uint8_t* GetViewG_() { return CallGetter<uint8_t>(kGetViewG); }
const uint8_t* GetViewB_() { return CallGetter<uint8_t>(kGetViewB); }
void SetInit1_(ModelParams p) { CallRecord(kSetInit1, p); }
void SetZero1_() { CallVoid(kSetZero1); }
void SetValueU1_(int32_t k, double value) {
    Arguments a;
    a << k << value;
    Call(kSetValueU1, a.bytes, a.size);
}
void SetValueV1_(int32_t k, double value) {
    Arguments a;
    a << k << value;
    Call(kSetValueV1, a.bytes, a.size);
}
void RD1_(ModelParams p) { CallRecord(kRD1, p); }
void SetLength_(ModelParams p) { CallRecord(kSetLength, p); }
const int32_t* GetLengthU_() { return CallGetter<int32_t>(kGetLengthU); }
const int32_t* GetLengthV_() { return CallGetter<int32_t>(kGetLengthV); }

const patterna_scenario::Api kThroughDll = {
    Initialize_, Delete_,   SetInit_,  SetZero_,  SetValueU_,  SetValueV_,  RD_,
    SetView_,    GetViewR_, GetViewG_, GetViewB_, SetInit1_,   SetZero1_,   SetValueU1_,
    SetValueV1_, RD1_,      SetLength_, GetLengthU_, GetLengthV_,
};

// The version resource that Explorer shows in the file's properties.
void CheckVersionResource(HMODULE dll) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(dll, path, MAX_PATH);
    Check(length > 0 && length < MAX_PATH, "GetModuleFileName of the DLL");
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    Check(size > 0, "the DLL has a version resource");
    if (size == 0) return;
    std::string block(size, '\0');
    Check(GetFileVersionInfoW(path, 0, size, &block[0]) != 0, "GetFileVersionInfo");

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    Check(VerQueryValueW(&block[0], L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) != 0 &&
              fixedSize >= sizeof *fixed,
          "the fixed version information");
    if (fixed != nullptr) {
        Check(fixed->dwSignature == 0xFEEF04BDu, "signature of the fixed version information");
        Check(fixed->dwFileVersionMS == ((DWORD{PATTERNA_VERSION_MAJOR} << 16) | DWORD{PATTERNA_VERSION_MINOR}) &&
                  fixed->dwFileVersionLS == (DWORD{PATTERNA_VERSION_PATCH} << 16),
              "file version equals the project version");
        Check(fixed->dwFileType == VFT_DLL, "file type DLL");
    }
    wchar_t* product = nullptr;
    UINT productLength = 0;
    Check(VerQueryValueW(&block[0], L"\\StringFileInfo\\040904B0\\ProductName",
                         reinterpret_cast<void**>(&product), &productLength) != 0 &&
              product != nullptr && std::wcscmp(product, L"patterna") == 0,
          "product name patterna");
}

// Looks an extension up by name, typed as the header declares it.
template <typename F>
F Find(HMODULE dll, const char* name, F) {
    FARPROC f = GetProcAddress(dll, name);
    if (f == nullptr) std::printf("FAILED: no export named %s\n", name);
    Check(f != nullptr, "every extension is found by its undecorated name");
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(f));
}

// The extensions through the DLL: the version, the byte count (a 64-bit
// result, returned in two registers), and the scenario that reseeds and
// copies fields.  They are called the ordinary way.
void CheckExtensions(HMODULE dll, const char* expectedFile) {
    const auto version = Find(dll, "PatternaVersion", &::PatternaVersion);
    const auto bytes = Find(dll, "PatternaModelBytes", &::PatternaModelBytes);
    const patterna_scenario::ExtendedApi ext = {
        Find(dll, "PatternaGetSize", &::PatternaGetSize),
        Find(dll, "PatternaSeedRandom", &::PatternaSeedRandom),
        Find(dll, "PatternaReadFields", &::PatternaReadFields),
        Find(dll, "PatternaWriteFields", &::PatternaWriteFields),
        Find(dll, "PatternaReadLine", &::PatternaReadLine),
        Find(dll, "PatternaWriteLine", &::PatternaWriteLine),
    };
    if (g_failures != 0) return;
    Check(version() == PATTERNA_VERSION_NUMBER, "the DLL's version is the header's");
    Check(bytes(-1, 5) == -1, "a negative size has no byte count");
    // On a 32-bit host, 30000 x 30000 cells need more than the address
    // space: refused, with every bit of the 64-bit -1.
    Check(bytes(30000, 30000) == -1, "a size beyond the address space has no byte count");
    Check(bytes(100, 100) > 4 * 102 * 102 * 8, "the byte count of a small grid");
    std::string expected;
    Check(patterna_scenario::ReadExpected(expectedFile, "extended", &expected),
          "the expected hash of the extended run is readable");
    patterna_scenario::Hash outputs;
    std::string error;
    const bool ran = patterna_scenario::RunExtended(kThroughDll, ext, &outputs, &error);
    if (!ran) std::printf("extended scenario: %s\n", error.c_str());
    Check(ran, "the extended scenario runs through the DLL");
    std::printf("extended: %s, expected %s\n", outputs.Hex().c_str(), expected.c_str());
    Check(outputs.Hex() == expected, "the extended run through the DLL matches the expected hash");
}

// The linear theory through the DLL: the same reports, bit for bit, as
// every other build.
void CheckLinearTheory(HMODULE dll, const char* expectedFile) {
    const patterna_scenario::LinearApi lin = {
        Find(dll, "PatternaLinearAnalysis", &::PatternaLinearAnalysis),
        Find(dll, "PatternaLinearAnalysisLine", &::PatternaLinearAnalysisLine),
        Find(dll, "PatternaDispersion", &::PatternaDispersion),
        Find(dll, "PatternaUniformStates", &::PatternaUniformStates),
    };
    if (g_failures != 0) return;
    std::string expected;
    Check(patterna_scenario::ReadExpected(expectedFile, "linear", &expected),
          "the expected hash of the linear analysis is readable");
    patterna_scenario::Hash outputs;
    std::string error;
    const bool ran = patterna_scenario::RunLinear(lin, &outputs, &error);
    if (!ran) std::printf("linear scenario: %s\n", error.c_str());
    Check(ran, "the linear analysis runs through the DLL");
    std::printf("linear: %s, expected %s\n", outputs.Hex().c_str(), expected.c_str());
    Check(outputs.Hex() == expected, "the linear analysis through the DLL matches the expected hash");

    std::string expectedStates;
    Check(patterna_scenario::ReadExpected(expectedFile, "states", &expectedStates),
          "the expected hash of the uniform states is readable");
    patterna_scenario::Hash states;
    const bool ranStates = patterna_scenario::RunStates(lin, &states, &error);
    if (!ranStates) std::printf("states scenario: %s\n", error.c_str());
    Check(ranStates, "the uniform states run through the DLL");
    std::printf("states: %s, expected %s\n", states.Hex().c_str(), expectedStates.c_str());
    Check(states.Hex() == expectedStates, "the uniform states through the DLL match the expected hash");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: host_loader_test EXPECTED_FILE\n");
        return 2;
    }
    Check(ProbeArgumentOffset(4) == 4 && ProbeArgumentOffset(8) == 8 &&
              ProbeArgumentOffset(12) == 12 && ProbeArgumentOffset(0) == 0,
          "the misaligned call places the arguments where it says");

    HMODULE dll = LoadLibraryW(L"patterna.dll");
    if (dll == nullptr) {
        std::printf("FAILED: LoadLibrary(patterna.dll), error %lu\n", GetLastError());
        return 1;
    }
    for (int e = 0; e < kExportCount; ++e) {
        g_exports[e] = GetProcAddress(dll, kNames[e]);
        if (g_exports[e] == nullptr) std::printf("FAILED: no export named %s\n", kNames[e]);
        Check(g_exports[e] != nullptr, "every export is found by its undecorated name");
        // Neither the leading underscore nor the argument size decorate it.
        const std::string underscored = std::string("_") + kNames[e];
        Check(GetProcAddress(dll, underscored.c_str()) == nullptr, "no underscored export");
    }
    if (g_failures != 0) return 1;
    Check(GetProcAddress(dll, "Initialize@184") == nullptr, "no stdcall-decorated export");
    CheckVersionResource(dll);

    std::string expected;
    Check(patterna_scenario::ReadExpected(argv[1], "outputs", &expected),
          "the expected hash of the outputs is readable");
    // Three runs, each export's calls cycling through the offsets from a
    // different start, so that every export sees every offset.
    for (g_rotation = 0; g_rotation < 3; ++g_rotation) {
        patterna_scenario::Hash outputs;
        std::string error;
        const bool ran = patterna_scenario::Run(kThroughDll, &outputs, nullptr, nullptr, &error);
        if (!ran) std::printf("scenario: %s\n", error.c_str());
        Check(ran, "the scenario runs through the DLL");
        std::printf("run %u: outputs %s, expected %s\n", g_rotation, outputs.Hex().c_str(),
                    expected.c_str());
        Check(outputs.Hex() == expected, "the outputs through the DLL match the expected hash");
    }
    for (int e = 0; e < kExportCount; ++e) {
        if (g_calls[e] < 3) std::printf("%s was called only %u times\n", kNames[e], g_calls[e]);
        Check(g_calls[e] >= 3, "every export is called at every offset");
    }
    Check(g_stackBalanced, "every export leaves the arguments to the caller (cdecl)");
    CheckExtensions(dll, argv[1]);
    CheckLinearTheory(dll, argv[1]);
    Check(FreeLibrary(dll) != 0, "FreeLibrary");
    if (g_failures == 0) std::printf("all checks passed\n");
    return g_failures == 0 ? 0 : 1;
}
