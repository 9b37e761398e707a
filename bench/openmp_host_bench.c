/* RD on the library's threads from an OpenMP program, whose runtime (with
   OMP_PROC_BIND or OMP_PLACES set) binds the main thread to one core
   before main: updates per second of 1024² RD, steps = 4, on 8 threads,
   best of five runs of 50 calls.  Run it with OMP_PROC_BIND=close
   OMP_PLACES=cores under taskset; a pool confined to the main thread's
   core would run at about the rate of one thread. */
#include <omp.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "patterna.h"

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

int main(void) {
    ModelParams p;
    memset(&p, 0, sizeof p);
    p.width = p.height = 1024;
    p.dt = 0.05;
    p.dx = 1.0;
    p.steps = 4;
    p.u.diffusion = 0.02;
    p.u.decay = 0.03;
    p.u.coefU = 0.08;
    p.u.coefV = -0.08;
    p.u.constant = 0.05;
    p.u.limit = 0.2;
    p.u.scale = 1.0;
    p.u.seedMax = 100;
    p.v = p.u;
    p.v.diffusion = 0.5;
    printf("OpenMP places: %d\n", omp_get_num_places());
    const int32_t threads = PatternaSetThreads(8);
    Initialize(p);
    if (GetViewR() == NULL) return 1;
    SetInit(p);
    RD(p);
    double best = 0.0;
    for (int round = 0; round < 5; ++round) {
        const double start = Now();
        for (int i = 0; i < 50; ++i) RD(p);
        const double rate = 50.0 * 2 * p.steps * (double)p.width * p.height / (Now() - start);
        if (rate > best) best = rate;
    }
    printf("%d threads: %.3g updates/s\n", threads, best);
    Delete();
    return 0;
}
