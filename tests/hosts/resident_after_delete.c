/* Delete gives a large model's memory back to the system: after Delete of
   a 4096 x 4096 model whose every buffer was written, the process holds
   within a few MB of what it held before Initialize.  Twice, since the
   second model comes from a heap that has seen the first.  And a host that
   makes a small model again and again holds no more for it: whatever
   Initialize registers once per process it registers once. */
#include <stdio.h>
#include <string.h>

#include "host_memory.h"
#include "patterna.h"

#define SIDE 4096
/* At least this much must be in use while the model lives, or the test
   measures nothing: the four fields alone are 512 MB. */
#define LIVE_AT_LEAST (400ull << 20)
#define LEFT_AT_MOST (8ull << 20)
/* A hundred thousand small models, and at most 1 MB more in use after
   them: a few dozen bytes kept per Initialize would be 3 MB. */
#define REPEATS 100000
#define REPEATS_LEAVE_AT_MOST (1ull << 20)

int main(void) {
    ModelParams p;
    memset(&p, 0, sizeof p);
    p.width = SIDE;
    p.height = SIDE;
    p.steps = 1;
    p.dx = 1.0;
    p.u.scale = p.v.scale = 1.0;
    int failed = 0;
    int round;
    for (round = 1; round <= 2; ++round) {
        const uint64_t before = MemoryInUse();
        Initialize(p);
        if (GetViewR() == NULL) {
            printf("FAILED: round %d: Initialize(%d x %d) failed\n", round, SIDE, SIDE);
            return 1;
        }
        SetZero();  /* u and v */
        RD(p);      /* uNext and vNext */
        SetView(p); /* the planes */
        const uint64_t live = MemoryInUse();
        Delete();
        const uint64_t after = MemoryInUse();
        printf("round %d: %llu KB before Initialize, %llu KB with the model, %llu KB after Delete\n",
               round, (unsigned long long)(before >> 10), (unsigned long long)(live >> 10),
               (unsigned long long)(after >> 10));
        if (live < before + LIVE_AT_LEAST) {
            printf("FAILED: the live model shows only %llu KB\n",
                   (unsigned long long)((live - before) >> 10));
            failed = 1;
        }
        if (after > before + LEFT_AT_MOST) {
            printf("FAILED: %llu KB stay in use after Delete\n",
                   (unsigned long long)((after - before) >> 10));
            failed = 1;
        }
    }
    p.width = 4;
    p.height = 3;
    Initialize(p);
    Delete();
    const uint64_t before = MemoryInUse();
    int i;
    for (i = 0; i < REPEATS; ++i) {
        Initialize(p);
        Delete();
    }
    const uint64_t after = MemoryInUse();
    printf("%d small models: %llu KB before, %llu KB after\n", REPEATS, (unsigned long long)(before >> 10),
           (unsigned long long)(after >> 10));
    if (after > before + REPEATS_LEAVE_AT_MOST) {
        printf("FAILED: %llu KB more in use after %d models made and deleted\n",
               (unsigned long long)((after - before) >> 10), REPEATS);
        failed = 1;
    }
    return failed;
}
