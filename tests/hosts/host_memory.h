/* What the memory hosts measure of their own process, on Linux and on
   Windows: the memory in use, and loading a library by path. */
#ifndef PATTERNA_TESTS_HOST_MEMORY_H
#define PATTERNA_TESTS_HOST_MEMORY_H

#include <stdint.h>

/* Bytes of memory the process holds: on Linux its resident set (pages
   that were touched), on Windows the memory it has committed. */
uint64_t MemoryInUse(void);
/* Bytes the process has mapped, touched or not: on Linux its address
   space, on Windows the memory it has committed. */
uint64_t MemoryMapped(void);

/* The library at path: loaded (NULL on failure), a function of it, unloaded,
   and whether it is still mapped into the process. */
void* LoadLibraryAt(const char* path);
void* FindFunction(void* library, const char* name);
void UnloadLibrary(void* library);
int LibraryIsLoaded(const char* path);

#endif
