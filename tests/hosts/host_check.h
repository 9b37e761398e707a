// The checks of the test hosts that load the library as a program would,
// without a test framework: each failed check prints a line and counts,
// and main() fails when any did.
#ifndef PATTERNA_TESTS_HOST_CHECK_H
#define PATTERNA_TESTS_HOST_CHECK_H

#include <cstdio>

inline int g_failures = 0;

inline void Check(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++g_failures;
    }
}

#endif
