/* A plug-in host that loads the library, creates a model, and unloads the
   library without Delete, again and again.  Unloading must release the
   model: the memory the process has mapped stays where it was after the
   first cycles.  On
   Windows no thread-local slot may be left behind either: the slot that
   TlsAlloc hands out after the loop is the one it handed out before.

     reload_host LIBRARY CYCLES [delete]

   With "delete" the host calls Delete before each unload, which isolates
   what loading and unloading alone leave behind. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "host_memory.h"
#include "patterna.h"

typedef void (*InitializeFn)(ModelParams);
typedef void (*DeleteFn)(void);
typedef uint8_t* (*GetViewFn)(void);

/* Growth over the loop that counts as a leak: a cycle's model is 8.7 MB,
   tall and narrow, so that each cycle is quick. */
#define ALLOWED_GROWTH (16ull << 20)
/* Growth at which the loop stops early instead of filling memory. */
#define GIVE_UP_GROWTH (512ull << 20)
#define WARM_UP_CYCLES 20

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && strcmp(argv[3], "delete") == 0)) {
        fprintf(stderr, "usage: %s LIBRARY CYCLES [delete]\n", argv[0]);
        return 2;
    }
    const int callDelete = argc == 4;
    const char* path = argv[1];
    const long cycles = strtol(argv[2], NULL, 10);
#if defined(_WIN32)
    const DWORD slotBefore = TlsAlloc();
    TlsFree(slotBefore);
#endif
    ModelParams p;
    memset(&p, 0, sizeof p);
    p.width = 64;
    p.height = 4096;
    uint64_t baseline = 0, peak = 0;
    long cycle;
    for (cycle = 0; cycle < cycles; ++cycle) {
        void* library = LoadLibraryAt(path);
        if (library == NULL) {
            printf("FAILED: cycle %ld: cannot load %s\n", cycle, path);
            return 1;
        }
        InitializeFn initialize = (InitializeFn)FindFunction(library, "Initialize");
        DeleteFn deleteModel = (DeleteFn)FindFunction(library, "Delete");
        GetViewFn getViewR = (GetViewFn)FindFunction(library, "GetViewR");
        if (initialize == NULL || deleteModel == NULL || getViewR == NULL) {
            printf("FAILED: exports not found\n");
            return 1;
        }
        initialize(p);
        if (getViewR() == NULL) {
            printf("FAILED: cycle %ld: Initialize(64 x 4096) failed\n", cycle);
            return 1;
        }
        if (callDelete) deleteModel();
        UnloadLibrary(library);
        if (LibraryIsLoaded(path)) {
            printf("FAILED: the library stays loaded after unloading; the test shows nothing\n");
            return 1;
        }
        const uint64_t used = MemoryMapped();
        if (cycle + 1 == WARM_UP_CYCLES) baseline = used;
        if (used > peak) peak = used;
        if (baseline != 0 && used > baseline + GIVE_UP_GROWTH) {
            printf("FAILED: cycle %ld: memory grew by %llu MB since cycle %d\n", cycle,
                   (unsigned long long)((used - baseline) >> 20), WARM_UP_CYCLES);
            return 1;
        }
    }
    const uint64_t end = MemoryMapped();
    int failed = 0;
    if (baseline == 0 || end == 0) {
        printf("FAILED: no memory figures (%ld cycles)\n", cycles);
        failed = 1;
    } else if (end > baseline + ALLOWED_GROWTH) {
        printf("FAILED: memory grew from %llu KB to %llu KB over %ld cycles\n",
               (unsigned long long)(baseline >> 10), (unsigned long long)(end >> 10),
               cycles - WARM_UP_CYCLES);
        failed = 1;
    }
#if defined(_WIN32)
    const DWORD slotAfter = TlsAlloc();
    if (slotAfter != slotBefore) {
        printf("FAILED: thread-local slots leaked: TlsAlloc gave %lu before, %lu after\n",
               (unsigned long)slotBefore, (unsigned long)slotAfter);
        failed = 1;
    }
    if (slotAfter != TLS_OUT_OF_INDEXES) TlsFree(slotAfter);
#endif
    printf("%ld cycles: memory in use %llu KB after %d cycles, %llu KB at the end, peak %llu KB\n",
           cycles, (unsigned long long)(baseline >> 10), WARM_UP_CYCLES,
           (unsigned long long)(end >> 10), (unsigned long long)(peak >> 10));
    return failed;
}
