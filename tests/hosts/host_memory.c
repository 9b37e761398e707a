#include "host_memory.h"

#if defined(_WIN32)
#include <windows.h>

/* The memory the process has committed, region by region as VirtualQuery
   walks its address space (the figures that GlobalMemoryStatusEx gives
   are refreshed only now and then under Wine). */
uint64_t MemoryInUse(void) {
    uint64_t committed = 0;
    const char* address = NULL;
    MEMORY_BASIC_INFORMATION region;
    while (VirtualQuery(address, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_COMMIT) committed += region.RegionSize;
        const char* next = (const char*)region.BaseAddress + region.RegionSize;
        if (next <= address) break;
        address = next;
    }
    return committed;
}

uint64_t MemoryMapped(void) { return MemoryInUse(); }

void* LoadLibraryAt(const char* path) { return (void*)LoadLibraryA(path); }

void* FindFunction(void* library, const char* name) {
    return (void*)GetProcAddress((HMODULE)library, name);
}

void UnloadLibrary(void* library) { FreeLibrary((HMODULE)library); }

int LibraryIsLoaded(const char* path) {
    /* GetModuleHandle takes the file name of a loaded module. */
    const char* name = path;
    const char* p;
    for (p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    return GetModuleHandleA(name) != NULL;
}

#else
#include <dlfcn.h>
#include <stdio.h>
#include <unistd.h>

/* Field 0 (size) or 1 (resident) of /proc/self/statm, in bytes. */
static uint64_t Statm(int field) {
    unsigned long long pages[2] = {0, 0};
    FILE* f = fopen("/proc/self/statm", "r");
    if (f == NULL) return 0;
    if (fscanf(f, "%llu %llu", &pages[0], &pages[1]) != 2) pages[field] = 0;
    fclose(f);
    return (uint64_t)pages[field] * (uint64_t)sysconf(_SC_PAGESIZE);
}

uint64_t MemoryInUse(void) { return Statm(1); }

uint64_t MemoryMapped(void) { return Statm(0); }

void* LoadLibraryAt(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

void* FindFunction(void* library, const char* name) { return dlsym(library, name); }

void UnloadLibrary(void* library) { dlclose(library); }

int LibraryIsLoaded(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle == NULL) return 0;
    dlclose(handle);
    return 1;
}
#endif
