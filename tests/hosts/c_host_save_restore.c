/* A C host of the extensions, as shown in docs/c-interface.md: it checks the
   library's version, sizes its buffers from the library, repeats a run
   with a chosen seed, and saves the fields, restores them in a new model
   and carries on exactly where the first model is. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "patterna.h"

static ModelParams Settings(void) {
    ModelParams p;
    memset(&p, 0, sizeof p);
    p.width = 64;
    p.height = 48;
    p.dt = 0.2;
    p.dx = 1.0;
    p.steps = 25;
    p.u.coefU = 0.08; p.u.coefV = -0.08; p.u.constant = 0.05; p.u.limit = 0.18;
    p.u.decay = 0.03; p.u.diffusion = 0.02;
    p.u.scale = 6.0; p.u.seedMin = 45; p.u.seedMax = 55; p.u.color = 0x0000FF;
    p.v.coefU = 0.10; p.v.constant = -0.15; p.v.limit = 0.5;
    p.v.decay = 0.06; p.v.diffusion = 0.5;
    p.v.scale = 5.0; p.v.seedMin = 45; p.v.seedMax = 55; p.v.color = 0xFF8000;
    return p;
}

int main(void) {
    /* The library loaded must be the one this host was built for. */
    if (PatternaVersion() / 10000 != PATTERNA_VERSION_MAJOR ||
        PatternaVersion() < PATTERNA_VERSION_NUMBER) {
        fprintf(stderr, "patterna %d is too old\n", (int)PatternaVersion());
        return 1;
    }
    ModelParams p = Settings();
    printf("a %dx%d model takes %lld bytes\n", (int)p.width, (int)p.height,
           (long long)PatternaModelBytes(p.width, p.height));

    Initialize(p);
    int32_t width, height;
    if (!PatternaGetSize(&width, &height)) return 1;  /* out of memory */
    size_t cells = (size_t)width * (size_t)height;
    double *u = malloc(cells * sizeof *u), *v = malloc(cells * sizeof *v);
    double *first = malloc(cells * sizeof *first), *later = malloc(cells * sizeof *later);
    if (!u || !v || !first || !later) return 1;

    /* A run repeated with a chosen seed draws the same start. */
    PatternaSeedRandom(42);
    SetInit(p);
    PatternaReadFields(first, NULL);
    PatternaSeedRandom(42);
    SetInit(p);
    PatternaReadFields(later, NULL);
    int ok = memcmp(first, later, cells * sizeof *first) == 0;

    /* Save after 4 calls, go on for 4 more. */
    for (int i = 0; i < 4; ++i) RD(p);
    PatternaReadFields(u, v);                  /* u[x + y * width] */
    for (int i = 0; i < 4; ++i) RD(p);
    PatternaReadFields(first, NULL);

    /* Restore the saved state in a new model and go on from there. */
    Delete();
    Initialize(p);
    PatternaWriteFields(u, v);
    for (int i = 0; i < 4; ++i) RD(p);
    PatternaReadFields(later, NULL);
    ok = ok && memcmp(first, later, cells * sizeof *first) == 0;
    printf("repeated seed and restored run: %s\n", ok ? "identical" : "DIFFERENT");

    Delete();
    free(u); free(v); free(first); free(later);
    return ok ? 0 : 1;
}
