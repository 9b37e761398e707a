// The peer of the side-by-side benchmark: the loop that a researcher
// writes for the same model, row-major fields with a ghost border, one
// Euler step per sweep over the rows, `#pragma omp parallel for`, built
// with -O3 -march=native -ffp-contract=off.  Every cell's operations are
// those of the library, in the same order, so the fields end on the same
// bits as RD's; bench/peer/run_peer.py checks that before it times.
#include <omp.h>

#include <cstdio>
#include <vector>

#include "peer_case.h"

namespace {

struct Species {
    double coefU, coefV, constant, limit, decay, diffusion;
};

Species SpeciesOf(const SpeciesParams& s) {
    return {s.coefU, s.coefV, s.constant, s.limit, s.decay, s.diffusion};
}

struct Grid {
    int32_t w, h;  // interior
    std::size_t stride;  // w + 2
    std::vector<double> u, v, un, vn;
    std::size_t At(int32_t x, int32_t y) const {
        return static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x);
    }
};

inline double Clamp(double p, double limit) { return limit < p ? limit : (p < 0.0 ? 0.0 : p); }

// One Euler step of the w interior cells of one row.  The four rows are
// separate arrays, as the compiler is told, so that it vectorises the
// loop without checking at run time.
void SweepRow(const double* __restrict a, const double* __restrict b, double* __restrict ao,
              double* __restrict bo, int32_t w, std::ptrdiff_t s, const Species su, const Species sv,
              const double dt, const double dx2) {
    for (int32_t x = 1; x <= w; ++x) {
        const double u = a[x];
        const double v = b[x];
        const double pu = Clamp((u * su.coefU + v * su.coefV) + su.constant, su.limit);
        const double pv = Clamp((u * sv.coefU + v * sv.coefV) + sv.constant, sv.limit);
        const double lu = (((a[x - 1] + a[x + 1]) + a[x + s]) + a[x - s]) - 4.0 * u;
        const double lv = (((b[x - 1] + b[x + 1]) + b[x + s]) + b[x - s]) - 4.0 * v;
        ao[x] = u + dt * ((pu - su.decay * u) + (lu * su.diffusion) / dx2);
        bo[x] = v + dt * ((pv - sv.decay * v) + (lv * sv.diffusion) / dx2);
    }
}

// One Euler step of every interior cell from (a, b) into (ao, bo), the
// rows shared out among the threads.
void Sweep(const Grid& g, const double* a, const double* b, double* ao, double* bo, const Species su,
           const Species sv, const double dt, const double dx2) {
    const std::ptrdiff_t s = static_cast<std::ptrdiff_t>(g.stride);
#pragma omp parallel for schedule(static)
    for (int32_t y = 1; y <= g.h; ++y) {
        SweepRow(a + y * s, b + y * s, ao + y * s, bo + y * s, g.w, s, su, sv, dt, dx2);
    }
}

// Zero flux: every ghost cell takes its nearest interior cell.
void Refresh(const Grid& g, double* a, double* b) {
    for (double* f : {a, b}) {
        for (int32_t x = 1; x <= g.w; ++x) {
            f[g.At(x, 0)] = f[g.At(x, 1)];
            f[g.At(x, g.h + 1)] = f[g.At(x, g.h)];
        }
        for (int32_t y = 0; y <= g.h + 1; ++y) {
            const int32_t inner = y < 1 ? 1 : y > g.h ? g.h : y;
            f[g.At(0, y)] = f[g.At(1, inner)];
            f[g.At(g.w + 1, y)] = f[g.At(g.w, inner)];
        }
    }
}

void Call(Grid& g, const ModelParams& p) {
    const Species su = SpeciesOf(p.u), sv = SpeciesOf(p.v);
    const double dx2 = p.dx * p.dx;
    for (int32_t i = 0; i < p.steps; ++i) {
        Sweep(g, g.u.data(), g.v.data(), g.un.data(), g.vn.data(), su, sv, p.dt, dx2);
        Refresh(g, g.un.data(), g.vn.data());
        Sweep(g, g.un.data(), g.vn.data(), g.u.data(), g.v.data(), su, sv, p.dt, dx2);
        Refresh(g, g.u.data(), g.v.data());
    }
}

Grid Start(const PeerCase& c) {
    Grid g;
    g.w = c.width;
    g.h = c.height;
    g.stride = static_cast<std::size_t>(c.width) + 2;
    const std::size_t n = g.stride * (static_cast<std::size_t>(c.height) + 2);
    g.u.assign(n, 0.0);
    g.v.assign(n, 0.0);
    g.un.assign(n, 0.0);
    g.vn.assign(n, 0.0);
    for (int32_t y = 1; y <= c.height; ++y)
        for (int32_t x = 1; x <= c.width; ++x) {
            g.u[g.At(x, y)] = PeerStart(x - 1, y - 1, 0);
            g.v[g.At(x, y)] = PeerStart(x - 1, y - 1, 1);
        }
    Refresh(g, g.u.data(), g.v.data());
    return g;
}

int Dump(const PeerCase& c) {
    Grid g = Start(c);
    const ModelParams p = PeerParams(c);
    for (int32_t k = 0; k < c.calls; ++k) Call(g, p);
    std::vector<double> u, v;
    for (int32_t y = 1; y <= c.height; ++y)
        for (int32_t x = 1; x <= c.width; ++x) {
            u.push_back(g.u[g.At(x, y)]);
            v.push_back(g.v[g.At(x, y)]);
        }
    if (!DumpFields(c.dump, u, v)) {
        std::fprintf(stderr, "cannot write %s\n", c.dump.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    PeerCase c;
    if (!ParsePeerCase(&argc, argv, &c)) return 2;
    omp_set_num_threads(c.threads);
    if (!c.dump.empty()) return Dump(c);
    Grid g = Start(c);
    const ModelParams p = PeerParams(c);
    return TimeCalls("peer", c, p, argc, argv, [&] { Call(g, p); });
}
