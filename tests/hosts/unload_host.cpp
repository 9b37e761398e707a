// A host that turns the library's threads on, lets them work, and unloads
// the library without Delete.  No thread may run the library's code after
// that, and nothing may crash.  On Linux the unload joins the workers, so
// none is left and the library is gone; on Windows
// the workers hold the module, which stays loaded until a Delete through
// a new handle stops them, after which it unloads.
//
//   unload_host LIBRARY
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host_check.h"
#include "patterna.h"
#include "../worker_threads.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

struct Library {
    void* handle = nullptr;
    decltype(&::Initialize) initialize = nullptr;
    decltype(&::Delete) remove = nullptr;
    decltype(&::SetInit) setInit = nullptr;
    decltype(&::RD) rd = nullptr;
    decltype(&::SetView) setView = nullptr;
    decltype(&::GetViewR) getViewR = nullptr;
    decltype(&::PatternaSeedRandom) seed = nullptr;
    decltype(&::PatternaSetThreads) setThreads = nullptr;
    decltype(&::PatternaGetSize) getSize = nullptr;
};

void* Symbol(void* handle, const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    return dlsym(handle, name);
#endif
}

template <typename F>
void Bind(void* handle, const char* name, F* f) {
    void* p = Symbol(handle, name);
    Check(p != nullptr, name);
    std::memcpy(f, &p, sizeof p);
}

bool Load(const char* path, Library* lib) {
#if defined(_WIN32)
    lib->handle = LoadLibraryA(path);
#else
    lib->handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
    if (lib->handle == nullptr) return false;
    Bind(lib->handle, "Initialize", &lib->initialize);
    Bind(lib->handle, "Delete", &lib->remove);
    Bind(lib->handle, "SetInit", &lib->setInit);
    Bind(lib->handle, "RD", &lib->rd);
    Bind(lib->handle, "SetView", &lib->setView);
    Bind(lib->handle, "GetViewR", &lib->getViewR);
    Bind(lib->handle, "PatternaSeedRandom", &lib->seed);
    Bind(lib->handle, "PatternaSetThreads", &lib->setThreads);
    Bind(lib->handle, "PatternaGetSize", &lib->getSize);
    return g_failures == 0;
}

void Unload(Library* lib) {
#if defined(_WIN32)
    Check(FreeLibrary(static_cast<HMODULE>(lib->handle)) != 0, "FreeLibrary");
#else
    Check(dlclose(lib->handle) == 0, "dlclose");
#endif
    *lib = Library{};
}

ModelParams Record() {
    ModelParams p;
    std::memset(&p, 0, sizeof p);
    p.width = 601;
    p.height = 301;
    p.dt = 0.1;
    p.dx = 1.0;
    p.steps = 5;
    p.u = {0.9, -1.0, 0.1, 0.6, 0.2, 0.3, 1.0, 0, 100, 0x0000FF, {}};
    p.v = {0.5, 0.1, -0.05, 1.0, 0.3, 0.9, 1.0, 0, 100, 0x00FF00, {}};
    return p;
}

// A seeded run on `threads` threads: the hash of the red plane.
uint64_t Run(const Library& lib, int32_t threads) {
    const ModelParams p = Record();
    lib.setThreads(threads);
    lib.initialize(p);
    lib.seed(11);
    lib.setInit(p);
    lib.rd(p);
    lib.rd(p);
    lib.setView(p);
    const uint8_t* r = lib.getViewR();
    uint64_t h = 1469598103934665603ull;
    for (int32_t i = 0; r != nullptr && i < p.width * p.height; ++i) h = (h ^ r[i]) * 1099511628211ull;
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: unload_host LIBRARY\n");
        return 2;
    }
    Library lib;
    if (!Load(argv[1], &lib)) {
        std::printf("FAILED: cannot load %s\n", argv[1]);
        return 1;
    }
    const uint64_t single = Run(lib, 1);
    lib.remove();
    const uint64_t threaded = Run(lib, 4);
    Check(threaded == single, "four threads give the planes of one");
#if !defined(_WIN32)
    Check(patterna_test::WorkerCount() == 3, "the three workers run while the model is live");
#endif
    // Away without Delete, threads sleeping.
    Unload(&lib);
#if defined(_WIN32)
    Sleep(50);
    // The workers keep the module: loading it again finds the same one,
    // with its model still live, and Delete stops them.
    Check(Load(argv[1], &lib), "loading again");
    int32_t width = 0, height = 0;
    Check(lib.getSize(&width, &height) == 1 && width == 601, "the module stayed, with its model");
    lib.remove();
    Unload(&lib);
    Check(GetModuleHandleA("patterna.dll") == nullptr, "the module unloads once its threads are gone");
#else
    Check(patterna_test::SettledWorkerCount(0) == 0, "no thread left after the unload");
    Check(dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD) == nullptr, "the library is unloaded");
    // A fresh copy knows nothing of the old model, and works.
    Check(Load(argv[1], &lib), "loading again");
    Check(lib.getSize(nullptr, nullptr) == 0, "a fresh library has no model");
    Check(Run(lib, 3) == single, "three threads in the fresh library");
    Unload(&lib);
    Check(patterna_test::SettledWorkerCount(0) == 0, "no thread left after the second unload");
#endif
    if (g_failures == 0) std::printf("all checks passed\n");
    return g_failures == 0 ? 0 : 1;
}
