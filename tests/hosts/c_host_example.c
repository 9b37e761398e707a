/* A minimal C host, as shown in README.md and docs/c-interface.md: it
   links the shared library, runs a few steps of both models and checks
   what it reads back. */
#include <stdio.h>
#include <string.h>

#include "patterna.h"

int main(void) {
    ModelParams p;
    memset(&p, 0, sizeof p);
    p.width = 64;
    p.height = 48;
    p.dt = 0.05;
    p.dx = 1.0;
    p.steps = 10;
    p.u.diffusion = 0.02;
    p.u.decay = 0.03;
    p.u.coefU = 0.08;
    p.u.coefV = -0.08;
    p.u.constant = 0.05;
    p.u.limit = 0.2;
    p.u.scale = 1.0;
    p.u.seedMin = 90;
    p.u.seedMax = 110;
    p.u.color = 0x0000FF;             /* red */
    p.v = p.u;
    p.v.diffusion = 0.5;
    p.v.color = 0xFF0000;             /* blue */

    Initialize(p);
    if (GetViewR() == NULL) {         /* NULL: Initialize could not allocate */
        fprintf(stderr, "out of memory\n");
        return 1;
    }
    SetInit(p);                       /* random start */
    RD(p);                            /* 2 x steps Euler steps */
    SetView(p);
    const uint8_t* red = GetViewR();  /* width x height, index x + y * width */
    SetInit1(p);
    RD1(p);
    SetLength(p);
    const int32_t* bars = GetLengthU(); /* 150 lengths, 0..75 */
    printf("red(0,0)=%d bar[0]=%d\n", red[0], bars[0]);
    int ok = bars[0] >= 0 && bars[0] <= 75;
    Delete();
    ok = ok && GetViewR() == NULL;
    return ok ? 0 : 1;
}
