// What the tests of the linear theory share: a record from a table row's
// rates, and closeness to a derived value.
#ifndef PATTERNA_TESTS_LINEAR_LINEAR_RECORDS_H
#define PATTERNA_TESTS_LINEAR_LINEAR_RECORDS_H

#include <cmath>
#include <cstdint>

#include "../test_support.h"

namespace patterna_test {

// r: coefU, coefV, constant, limit, decay, diffusion.
inline void SetSpecies(SpeciesParams* s, const double* r) {
    s->coefU = r[0];
    s->coefV = r[1];
    s->constant = r[2];
    s->limit = r[3];
    s->decay = r[4];
    s->diffusion = r[5];
}

inline ModelParams Record(double dt, double dx, int32_t width, int32_t height, int32_t steps, const double* u,
                          const double* v) {
    ModelParams p = Params(width, height);
    p.dt = dt;
    p.dx = dx;
    p.steps = steps;
    SetSpecies(&p.u, u);
    SetSpecies(&p.v, v);
    return p;
}

// Relative closeness, with an absolute floor for values near zero;
// infinities must be equal.
inline ::testing::AssertionResult Near(const char* what, double expected, double got, double rel) {
    if (expected == got) return ::testing::AssertionSuccess();
    const double tol = rel * std::fmax(std::fabs(expected), 1e-3);
    if (std::fabs(expected - got) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": expected " << expected << ", got " << got;
}

}  // namespace patterna_test

#endif
