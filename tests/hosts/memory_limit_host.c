/* Initialize under an address-space limit (RLIMIT_AS): a model that does
   not fit in what the limit leaves is refused with the model empty, and
   one just under it is granted and really works, every buffer written. */
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include "patterna.h"

#define HEADROOM (320ll << 20)
/* How far under the limit the model that must work may stay. */
#define JUST_UNDER (4ll << 20)

static long long AddressSpaceInUse(void) {
    unsigned long long size = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (f == NULL) return -1;
    if (fscanf(f, "%llu", &size) != 1) size = 0;
    fclose(f);
    return (long long)size * sysconf(_SC_PAGESIZE);
}

/* The largest side of a square grid whose model takes at most bytes. */
static int32_t LargestSide(long long bytes) {
    int32_t lo = 0, hi = 1 << 15;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo + 1) / 2;
        const int64_t need = PatternaModelBytes(mid, mid);
        if (need >= 0 && need <= bytes) lo = mid; else hi = mid - 1;
    }
    return lo;
}

static ModelParams Square(int32_t side) {
    ModelParams p;
    memset(&p, 0, sizeof p);
    p.width = p.height = side;
    p.steps = 1;
    p.dx = 1.0;
    p.u.scale = p.v.scale = 1.0;
    return p;
}

int main(void) {
    int failed = 0;
    /* Whatever the first calls set up, before the limit is measured. */
    Initialize(Square(8));
    Delete();
    printf("ok\n");
    const long long used = AddressSpaceInUse();
    struct rlimit limit;
    if (used <= 0 || getrlimit(RLIMIT_AS, &limit) != 0) {
        printf("FAILED: cannot read the address space in use\n");
        return 1;
    }
    limit.rlim_cur = (rlim_t)(used + HEADROOM);
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
        printf("FAILED: cannot set RLIMIT_AS\n");
        return 1;
    }

    const int32_t fits = LargestSide(HEADROOM - JUST_UNDER);
    const int32_t tooLarge = LargestSide(HEADROOM) + 1;
    const ModelParams big = Square(tooLarge);
    Initialize(big);
    if (GetViewR() != NULL || PatternaGetSize(NULL, NULL) != 0) {
        printf("FAILED: %d x %d (%lld bytes) granted under a limit %lld bytes above the address space in use\n",
               tooLarge, tooLarge, (long long)PatternaModelBytes(tooLarge, tooLarge), HEADROOM);
        failed = 1;
    }
    const ModelParams p = Square(fits);
    Initialize(p);
    if (GetViewR() == NULL) {
        printf("FAILED: %d x %d (%lld bytes) refused, %lld bytes under the limit\n", fits, fits,
               (long long)PatternaModelBytes(fits, fits),
               HEADROOM - (long long)PatternaModelBytes(fits, fits));
        return 1;
    }
    SetZero();
    SetValueU(fits - 1, fits - 1, 1.0);
    RD(p);
    SetView(p);
    SetZero1();
    RD1(p);
    SetLength(p);
    Delete();
    printf("limit %lld MB above the address space in use: %d x %d (%lld bytes) refused, %d x %d (%lld bytes) works\n",
           HEADROOM >> 20, tooLarge, tooLarge, (long long)PatternaModelBytes(tooLarge, tooLarge), fits,
           fits, (long long)PatternaModelBytes(fits, fits));
    return failed;
}
