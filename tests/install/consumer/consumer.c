/* A host built against an installed (or included) patterna, as its users
   build theirs.  It checks that it runs the library it was meant to find,
   of the header's version, and that the library works: one cell of the
   colour view has a known value. */
#if !defined(_WIN32)
#define _GNU_SOURCE /* dladdr */
#endif
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "patterna.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

/* The directory part of a path, in place. */
static void strip_file_name(char* path) {
    char* slash = strrchr(path, '/');
#if defined(_WIN32)
    char* backslash = strrchr(path, '\\');
    if (backslash != NULL && (slash == NULL || backslash > slash)) slash = backslash;
#endif
    if (slash != NULL) *slash = '\0';
}

/* The library must be the one in expected_dir (on Windows: the DLL next
   to the program, where the host puts it). */
static int loaded_from_expected_place(const char* expected_dir) {
#if defined(_WIN32)
    char library[MAX_PATH], program[MAX_PATH];
    HMODULE module = GetModuleHandleA("patterna.dll");
    (void)expected_dir;
    if (module == NULL || GetModuleFileNameA(module, library, MAX_PATH) == 0 ||
        GetModuleFileNameA(NULL, program, MAX_PATH) == 0) {
        fprintf(stderr, "patterna.dll is not loaded\n");
        return 0;
    }
    strip_file_name(library);
    strip_file_name(program);
    if (_stricmp(library, program) != 0) {
        fprintf(stderr, "patterna.dll loaded from %s, not from %s\n", library, program);
        return 0;
    }
    return 1;
#else
    Dl_info info;
    char library[PATH_MAX], expected[PATH_MAX];
    if (expected_dir == NULL) return 1;
    if (dladdr((void*)&Initialize, &info) == 0 || info.dli_fname == NULL ||
        realpath(info.dli_fname, library) == NULL) {
        fprintf(stderr, "cannot tell where the library was loaded from\n");
        return 0;
    }
    if (realpath(expected_dir, expected) == NULL) {
        fprintf(stderr, "no directory %s\n", expected_dir);
        return 0;
    }
    strip_file_name(library);
    if (strcmp(library, expected) != 0) {
        fprintf(stderr, "library loaded from %s, not from %s\n", library, expected);
        return 0;
    }
    return 1;
#endif
}

/* A 5 x 3 grid, all zero but U at half its full scale in cell (2, 1):
   with a red U the cell shows red 127 (127.5 truncated), every other
   byte of the three planes is 0. */
static int view_has_known_bytes(void) {
    enum { width = 5, height = 3 };
    ModelParams p;
    const uint8_t* planes[3];
    int channel, i, ok = 1;
    memset(&p, 0, sizeof p);
    p.width = width;
    p.height = height;
    p.u.scale = 1.0;
    p.u.color = 0x0000FF;
    p.v.scale = 1.0;
    p.v.color = 0x00FF00;
    Initialize(p);
    if (GetViewR() == NULL) {
        fprintf(stderr, "Initialize failed\n");
        return 0;
    }
    SetZero();
    SetValueU(2, 1, 0.5);
    SetView(p);
    planes[0] = GetViewR();
    planes[1] = GetViewG();
    planes[2] = GetViewB();
    for (channel = 0; channel < 3; ++channel) {
        for (i = 0; i < width * height; ++i) {
            int expected = (channel == 0 && i == 2 + 1 * width) ? 127 : 0;
            if (planes[channel][i] != expected) {
                fprintf(stderr, "plane %d byte %d is %d, expected %d\n", channel, i,
                        planes[channel][i], expected);
                ok = 0;
            }
        }
    }
    Delete();
    if (GetViewR() != NULL) {
        fprintf(stderr, "the model outlived Delete\n");
        ok = 0;
    }
    return ok;
}

int main(int argc, char** argv) {
    int ok = loaded_from_expected_place(argc > 1 ? argv[1] : NULL);
    if (PatternaVersion() != PATTERNA_VERSION_NUMBER) {
        fprintf(stderr, "library version %d, header version %d\n", (int)PatternaVersion(),
                PATTERNA_VERSION_NUMBER);
        ok = 0;
    }
    ok = view_has_known_bytes() && ok;
    printf("patterna consumer (header %s): %s\n", PATTERNA_VERSION_STRING, ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
