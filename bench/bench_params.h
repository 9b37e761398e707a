// The settings every benchmark runs: a stable linear model whose
// productions are bounded from both sides on the seeded state.
#ifndef PATTERNA_BENCH_BENCH_PARAMS_H
#define PATTERNA_BENCH_BENCH_PARAMS_H

#include <cstdint>

#include "patterna.h"

// An n x n grid; scale is the display scale of both species (1 takes the
// view's exact path, anything else its general one).
inline ModelParams BenchParams(int32_t n, double dx, int32_t steps, double scale) {
    ModelParams p{};
    p.width = p.height = n;
    p.dt = 0.1;
    p.dx = dx;
    p.steps = steps;
    const auto species = [scale](double coefU, double coefV, double constant, double limit,
                                  double decay, double diffusion, int32_t color) {
        SpeciesParams s{};
        s.coefU = coefU;
        s.coefV = coefV;
        s.constant = constant;
        s.limit = limit;
        s.decay = decay;
        s.diffusion = diffusion;
        s.scale = scale;
        s.seedMin = 0;
        s.seedMax = 100;
        s.color = color;
        return s;
    };
    p.u = species(1.0, -1.0, 0.1, 0.5, 0.2, 0.1, 0x0000FF);
    p.v = species(0.5, 0.0, 0.0, 1.0, 0.3, 0.4, 0x00FF00);
    return p;
}

#endif
