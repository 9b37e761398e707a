// Every uniform state (PatternaUniformStates) against an independent
// enumeration, the two reports against each other at the ties, and the
// simulation: a perturbation of each stable state decays, and a bistable
// reaction's runs end in the state they start near.
//
// The table's expected values come from tests/linear/derive_states.py,
// which solves the nine regimes with exact fractions of the decimal
// settings and visits every mode with complex eigenvalues; its output is
// pasted below.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "linear/linear_records.h"
#include "test_support.h"

namespace patterna_test {
namespace {

struct ExpectedState {
    int32_t held_u, held_v;
    double u, v, jacobian[4];
    int32_t stable, pattern;
    double uniform_rate, pattern_rate, pattern_wavelength;
    int32_t mode_x, mode_y;
    double max_dt, euler_rate;
};

struct StatesCase {
    const char* name;
    double dt, dx;
    int32_t width, height, steps;
    double u[6], v[6];  // coefU, coefV, constant, limit, decay, diffusion
    bool line;
    bool exact;  // every sine of the grid exact: max_dt to the bit
    int32_t count;
    ExpectedState states[9];
};

// python3 tests/linear/derive_states.py
const StatesCase kStatesCases[] = {
    {"presets' reaction, u.constant -0.1", 0.1, 0.5, 24, 24, 10, {0.08, -0.08, -0.1, 0.18, 0.03, 0.02}, {0.1, 0, -0.15, 0.5, 0.06, 0.5}, false, false, 1, {
        {PATTERNA_HELD_ZERO, PATTERNA_HELD_ZERO, 0, 0, {-0.029999999999999999, 0, 0, -0.059999999999999998}, 1, PATTERNA_LINEAR_STABLE, -0.029999999999999999, -0.031368822180190332, 48, 0, 1, 0.1250659809736738, -0.029954999999999843},
    }},
    {"presets' reaction, u.constant -0.075", 0.1, 0.5, 24, 24, 10, {0.08, -0.08, -0.075, 0.18, 0.03, 0.02}, {0.1, 0, -0.15, 0.5, 0.06, 0.5}, false, false, 2, {
        {PATTERNA_HELD_ZERO, PATTERNA_HELD_ZERO, 0, 0, {-0.029999999999999999, 0, 0, -0.059999999999999998}, 1, PATTERNA_LINEAR_STABLE, -0.029999999999999999, -0.031368822180190332, 48, 0, 1, 0.1250659809736738, -0.029954999999999843},
        {PATTERNA_HELD_FREE, PATTERNA_HELD_ZERO, 1.5, 0, {0.050000000000000003, -0.080000000000000002, 0, -0.059999999999999998}, 0, PATTERNA_LINEAR_UNIFORM, 0.050000000000000003, 0.048631177819809662, 48, 0, 1, 0.1250659809736738, -0.0023145148929304415},
    }},
    {"presets' reaction, u.constant -0.05", 0.1, 0.5, 24, 24, 10, {0.08, -0.08, -0.05, 0.18, 0.03, 0.02}, {0.1, 0, -0.15, 0.5, 0.06, 0.5}, false, false, 3, {
        {PATTERNA_HELD_ZERO, PATTERNA_HELD_ZERO, 0, 0, {-0.029999999999999999, 0, 0, -0.059999999999999998}, 1, PATTERNA_LINEAR_STABLE, -0.029999999999999999, -0.031368822180190332, 48, 0, 1, 0.1250659809736738, -0.029954999999999843},
        {PATTERNA_HELD_FREE, PATTERNA_HELD_ZERO, 1, 0, {0.050000000000000003, -0.080000000000000002, 0, -0.059999999999999998}, 0, PATTERNA_LINEAR_UNIFORM, 0.050000000000000003, 0.048631177819809662, 48, 0, 1, 0.1250659809736738, -0.0023145148929304415},
        {PATTERNA_HELD_FREE, PATTERNA_HELD_FREE, 1.8, 0.5, {0.050000000000000003, -0.080000000000000002, 0.10000000000000001, -0.059999999999999998}, 0, PATTERNA_LINEAR_TURING, -0.0049999999999999975, 0.017217428033095283, 15.17893276880822, 1, 3, 0.12507004283653061, -0.0019703349435601369},
    }},
    {"presets' reaction, u.constant -0.02", 0.1, 0.5, 24, 24, 10, {0.08, -0.08, -0.02, 0.18, 0.03, 0.02}, {0.1, 0, -0.15, 0.5, 0.06, 0.5}, false, false, 3, {
        {PATTERNA_HELD_ZERO, PATTERNA_HELD_ZERO, 0, 0, {-0.029999999999999999, 0, 0, -0.059999999999999998}, 1, PATTERNA_LINEAR_STABLE, -0.029999999999999999, -0.031368822180190332, 48, 0, 1, 0.1250659809736738, -0.029954999999999843},
        {PATTERNA_HELD_FREE, PATTERNA_HELD_ZERO, 0.40000000000000002, 0, {0.050000000000000003, -0.080000000000000002, 0, -0.059999999999999998}, 0, PATTERNA_LINEAR_UNIFORM, 0.050000000000000003, 0.048631177819809662, 48, 0, 1, 0.1250659809736738, -0.0023145148929304415},
        {PATTERNA_HELD_FREE, PATTERNA_HELD_FREE, 2.1600000000000001, 1.1000000000000001, {0.050000000000000003, -0.080000000000000002, 0.10000000000000001, -0.059999999999999998}, 0, PATTERNA_LINEAR_TURING, -0.0049999999999999975, 0.017217428033095283, 15.17893276880822, 1, 3, 0.12507004283653061, -0.0019703349435601369},
    }},
    {"presets' reaction, u.constant 0.05", 0.1, 0.5, 24, 24, 10, {0.08, -0.08, 0.05, 0.18, 0.03, 0.02}, {0.1, 0, -0.15, 0.5, 0.06, 0.5}, false, false, 1, {
        {PATTERNA_HELD_FREE, PATTERNA_HELD_FREE, 3, 2.5, {0.050000000000000003, -0.080000000000000002, 0.10000000000000001, -0.059999999999999998}, 0, PATTERNA_LINEAR_TURING, -0.0049999999999999975, 0.017217428033095283, 15.17893276880822, 1, 3, 0.12507004283653061, -0.0019703349435601369},
    }},
    {"presets' reaction, u.constant 0.29", 0.1, 0.5, 24, 24, 10, {0.08, -0.08, 0.29, 0.18, 0.03, 0.02}, {0.1, 0, -0.15, 0.5, 0.06, 0.5}, false, false, 1, {
        {PATTERNA_HELD_FREE, PATTERNA_HELD_FREE, 5.8799999999999999, 7.2999999999999998, {0.050000000000000003, -0.080000000000000002, 0.10000000000000001, -0.059999999999999998}, 0, PATTERNA_LINEAR_TURING, -0.0049999999999999975, 0.017217428033095283, 15.17893276880822, 1, 3, 0.12507004283653061, -0.0019703349435601369},
    }},
    {"presets' reaction, u.constant 0.299999999999", 0.1, 0.5, 24, 24, 10, {0.08, -0.08, 0.299999999999, 0.18, 0.03, 0.02}, {0.1, 0, -0.15, 0.5, 0.06, 0.5}, false, false, 1, {
        {PATTERNA_HELD_FREE, PATTERNA_HELD_FREE, 5.9999999999879998, 7.49999999998, {0.050000000000000003, -0.080000000000000002, 0.10000000000000001, -0.059999999999999998}, 0, PATTERNA_LINEAR_TURING, -0.0049999999999999975, 0.017217428033095283, 15.17893276880822, 1, 3, 0.12507004283653061, -0.0019703349435601369},
    }},
    {"presets' reaction, u.constant 0.3", 0.1, 0.5, 24, 24, 10, {0.08, -0.08, 0.3, 0.18, 0.03, 0.02}, {0.1, 0, -0.15, 0.5, 0.06, 0.5}, false, false, 1, {
        {PATTERNA_HELD_LIMIT, PATTERNA_HELD_FREE, 6, 7.5, {-0.029999999999999999, 0, 0.10000000000000001, -0.059999999999999998}, 1, PATTERNA_LINEAR_STABLE, -0.029999999999999999, -0.031368822180190332, 48, 0, 1, 0.1250659809736738, -0.029954999999999843},
    }},
    {"presets' reaction, u.constant 0.35", 0.1, 0.5, 24, 24, 10, {0.08, -0.08, 0.35, 0.18, 0.03, 0.02}, {0.1, 0, -0.15, 0.5, 0.06, 0.5}, false, false, 1, {
        {PATTERNA_HELD_LIMIT, PATTERNA_HELD_FREE, 6, 7.5, {-0.029999999999999999, 0, 0.10000000000000001, -0.059999999999999998}, 1, PATTERNA_LINEAR_STABLE, -0.029999999999999999, -0.031368822180190332, 48, 0, 1, 0.1250659809736738, -0.029954999999999843},
    }},
    {"presets' reaction at the tie, on the line", 0.1, 0.5, 1, 1, 10, {0.08, -0.08, 0.3, 0.18, 0.03, 0.02}, {0.1, 0, -0.15, 0.5, 0.06, 0.5}, true, false, 1, {
        {PATTERNA_HELD_LIMIT, PATTERNA_HELD_FREE, 6, 7.5, {-0.029999999999999999, 0, 0.10000000000000001, -0.059999999999999998}, 1, PATTERNA_LINEAR_STABLE, -0.029999999999999999, -0.030035090644024716, 300, 1, 0, 0.24816596868382795, -0.029954999999999843},
    }},
    {"singular: no decay, constant productions", 0.1, 1, 6, 5, 1, {0, 0, 0.5, 1, 0, 0.2}, {0, 0, 0.25, 1, 0, 0.1}, false, false, 0, {
    }},
    {"U without decay: no state holds U", 0.1, 1, 8, 6, 2, {0, 0.1, -0.05, 1, 0, 0.2}, {0, -0.5, 0.5, 2, 0.1, 0.3}, false, false, 0, {
    }},
    {"U's production exactly 0 at the free solution", 0.1, 1, 5, 5, 2, {0.1, 0, 0, 1, 0.2, 0.1}, {0, 0, 0.1, 1, 0.1, 0.2}, false, false, 1, {
        {PATTERNA_HELD_ZERO, PATTERNA_HELD_FREE, 0, 1, {-0.20000000000000001, 0, 0, -0.10000000000000001}, 1, PATTERNA_LINEAR_STABLE, -0.10000000000000001, -0.17639320225002098, 10, 0, 1, 1.2926463455446378, -0.099500000000000144},
    }},
    {"bistable: U held at 0 and at its limit, both stable", 0.1, 1, 10, 10, 2, {0.3, 0, -0.1, 1, 0.1, 0.2}, {0, 0, 0.1, 1, 0.1, 0.2}, false, false, 3, {
        {PATTERNA_HELD_ZERO, PATTERNA_HELD_FREE, 0, 1, {-0.10000000000000001, 0, 0, -0.10000000000000001}, 1, PATTERNA_LINEAR_STABLE, -0.10000000000000001, -0.11957739348193858, 20, 0, 1, 1.2042061381167977, -0.099500000000000144},
        {PATTERNA_HELD_LIMIT, PATTERNA_HELD_FREE, 10, 1, {-0.10000000000000001, 0, 0, -0.10000000000000001}, 1, PATTERNA_LINEAR_STABLE, -0.10000000000000001, -0.11957739348193858, 20, 0, 1, 1.2042061381167977, -0.099500000000000144},
        {PATTERNA_HELD_FREE, PATTERNA_HELD_FREE, 0.5, 1, {0.19999999999999998, 0, 0, -0.10000000000000001}, 0, PATTERNA_LINEAR_UNIFORM, 0.19999999999999998, 0.18042260651806141, 20, 0, 1, 1.2042061381167968, -0.041193903122688225},
    }},
    {"Turing-Hopf: a stationary mode outgrows the uniform oscillation", 0.01, 0.5, 16, 16, 5, {0.7, -1, 0.4, 10, 0.1, 0.01}, {1.5, -0.3, -1, 10, 0.2, 1}, false, false, 3, {
        {PATTERNA_HELD_LIMIT, PATTERNA_HELD_LIMIT, 100, 50, {-0.10000000000000001, 0, 0, -0.20000000000000001}, 1, PATTERNA_LINEAR_STABLE, -0.10000000000000001, -0.10153717756774158, 32, 0, 1, 0.062710541852149332, -0.099949999999998651},
        {PATTERNA_HELD_FREE, PATTERNA_HELD_FREE, 1, 1, {0.59999999999999998, -1, 1.5, -0.5}, 0, PATTERNA_LINEAR_TURING_HOPF, 0.049999999999999989, 0.36368787554860482, 3.4708873250984986, 6, 7, 0.049834252128069932, -0.022083596039917941},
        {PATTERNA_HELD_FREE, PATTERNA_HELD_LIMIT, 82.666666666666671, 50, {0.59999999999999998, -1, 0, -0.20000000000000001}, 0, PATTERNA_LINEAR_UNIFORM, 0.59999999999999998, 0.59846282243225846, 32, 0, 1, 0.062710541852149332, -0.19979999999999998},
    }},
    {"oscillatory: near-uniform modes grow and oscillate too, no Turing-Hopf", 0.01, 1, 20, 10, 4, {0.3, -1, 0.8, 10, 0.1, 0.1}, {1, 0.1, -0.9, 10, 0.2, 0.1}, false, false, 1, {
        {PATTERNA_HELD_FREE, PATTERNA_HELD_FREE, 1, 1, {0.19999999999999998, -1, 1, -0.10000000000000001}, 0, PATTERNA_LINEAR_OSCILLATORY, 0.049999999999999989, 0.047537668119027536, 40, 1, 0, 0.017550890946703746, -0.0036907757970439103},
    }},
    {"oblong grid: modes (0, 1) and (2, 0) tie, the first is named", 0.05, 0.35, 20, 10, 5, {0.08, -0.08, 0.05, 0.18, 0.03, 0.02}, {0.1, 0, -0.15, 0.5, 0.06, 0.5}, false, false, 1, {
        {PATTERNA_HELD_FREE, PATTERNA_HELD_FREE, 3, 2.5, {0.050000000000000003, -0.080000000000000002, 0.10000000000000001, -0.059999999999999998}, 0, PATTERNA_LINEAR_TURING, -0.0049999999999999975, 0.017239149269271559, 20, 0, 1, 0.062087195853604268, -0.0048749999999986304},
    }},
    {"a negative limit: U's production is held there, never at 0", 0.1, 1, 6, 4, 2, {0, 0, -0.2, -0.5, 0.1, 0.1}, {0, 0, 0.1, 1, 0.1, 0.2}, false, false, 1, {
        {PATTERNA_HELD_LIMIT, PATTERNA_HELD_FREE, -5, 1, {-0.10000000000000001, 0, 0, -0.10000000000000001}, 1, PATTERNA_LINEAR_STABLE, -0.10000000000000001, -0.1267949192431122, 12, 1, 0, 1.3078281780722536, -0.099500000000000144},
    }},
    {"trace of J exactly 0", 0.01, 1, 8, 8, 2, {0.1, -1, 0.9, 10, 0.1, 0.1}, {1, 0.1, -1, 10, 0.1, 0.1}, false, false, 1, {
        {PATTERNA_HELD_FREE, PATTERNA_HELD_FREE, 1, 0.90000000000000002, {0, -1, 1, 0}, 1, PATTERNA_LINEAR_STABLE, 0, -0.015224093497742647, 16, 0, 1, 0.030441131562404761, -0.01022293463263102},
    }},
    {"trace of J 1e-6", 0.01, 1, 8, 8, 2, {0.1, -1, 0.9, 10, 0.1, 0.1}, {1, 0.100001, -1, 10, 0.1, 0.1}, false, false, 1, {
        {PATTERNA_HELD_FREE, PATTERNA_HELD_FREE, 0.99999910000000003, 0.90000000000000002, {0, -1, 1, 1.0000000000010001e-06}, 0, PATTERNA_LINEAR_OSCILLATORY, 5.0000000000050004e-07, -0.015223593497742646, 16, 0, 1, 0.030440132257440113, -0.010222434708739847},
    }},
    {"trace of J -1e-6", 0.01, 1, 8, 8, 2, {0.1, -1, 0.9, 10, 0.1, 0.1}, {1, 0.099999, -1, 10, 0.1, 0.1}, false, false, 1, {
        {PATTERNA_HELD_FREE, PATTERNA_HELD_FREE, 1.0000009000000001, 0.90000000000000002, {0, -1, 1, -1.0000000000010001e-06}, 1, PATTERNA_LINEAR_EULER_UNSTABLE, -5.0000000000050004e-07, -0.015224593497742647, 16, 0, 1, 1.0000000000010001e-06, 0.0049995000000024881},
    }},
    {"dt exactly at max_dt, two cells", 2, 1, 2, 1, 2, {0, 0, 0.5, 10, 0.5, 0.25}, {0, 0, 0.5, 10, 0.5, 0.25}, false, true, 1, {
        {PATTERNA_HELD_FREE, PATTERNA_HELD_FREE, 1, 1, {-0.5, 0, 0, -0.5}, 1, PATTERNA_LINEAR_STABLE, -0.5, -1, 4, 1, 0, 2, 0},
    }},
    {"dt exactly at max_dt, one cell beside another along y", 2, 1, 1, 2, 2, {0, 0, 0.5, 10, 0.5, 0.25}, {0, 0, 0.5, 10, 0.5, 0.25}, false, true, 1, {
        {PATTERNA_HELD_FREE, PATTERNA_HELD_FREE, 1, 1, {-0.5, 0, 0, -0.5}, 1, PATTERNA_LINEAR_STABLE, -0.5, -1, 4, 0, 1, 2, 0},
    }},
    {"dt exactly at max_dt, the checkerboard of 2 x 2 cells", 1.3333333333333333, 1, 2, 2, 2, {0, 0, 0.5, 10, 0.5, 0.25}, {0, 0, 0.5, 10, 0.5, 0.25}, false, true, 1, {
        {PATTERNA_HELD_FREE, PATTERNA_HELD_FREE, 1, 1, {-0.5, 0, 0, -0.5}, 1, PATTERNA_LINEAR_STABLE, -0.5, -1, 4, 0, 1, 1.3333333333333333, 0},
    }},
    {"dt just above max_dt, two cells", 2.0000000000000004, 1, 2, 1, 2, {0, 0, 0.5, 10, 0.5, 0.25}, {0, 0, 0.5, 10, 0.5, 0.25}, false, true, 1, {
        {PATTERNA_HELD_FREE, PATTERNA_HELD_FREE, 1, 1, {-0.5, 0, 0, -0.5}, 1, PATTERNA_LINEAR_EULER_UNSTABLE, -0.5, -1, 4, 1, 0, 2, 2.2204460492503126e-16},
    }},
};

// The table's rows beside the shared record of rates (linear/linear_records.h).
using patterna_test::Record;

ModelParams Record(const StatesCase& c) {
    return Record(c.dt, c.dx, c.width, c.height, c.steps, c.u, c.v);
}

const StatesCase& Case(const char* name) {
    for (const StatesCase& c : kStatesCases)
        if (std::strcmp(c.name, name) == 0) return c;
    ADD_FAILURE() << "no case " << name;
    return kStatesCases[0];
}

std::vector<PatternaStateReport> States(const ModelParams& p, bool line) {
    std::vector<PatternaStateReport> out(9);
    std::memset(out.data(), 0xA5, sizeof out[0] * out.size());
    const int32_t n = PatternaUniformStates(p, line ? 1 : 0, 9, out.data());
    EXPECT_GE(n, 0);
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
}

PatternaLinearReport Report(const ModelParams& p, bool line) {
    PatternaLinearReport r;
    EXPECT_EQ(line ? PatternaLinearAnalysisLine(p, &r) : PatternaLinearAnalysis(p, &r), 0);
    return r;
}

TEST(UniformStatesTest, EveryStateMatchesTheExactEnumeration) {
    for (const StatesCase& c : kStatesCases) {
        SCOPED_TRACE(c.name);
        const ModelParams p = Record(c);
        EXPECT_EQ(PatternaUniformStates(p, c.line, 0, nullptr), c.count);
        const std::vector<PatternaStateReport> got = States(p, c.line);
        ASSERT_EQ(static_cast<int32_t>(got.size()), c.count);
        for (int32_t i = 0; i < c.count; ++i) {
            SCOPED_TRACE(i);
            const ExpectedState& e = c.states[i];
            const PatternaStateReport& r = got[i];
            EXPECT_EQ(r.held_u, e.held_u);
            EXPECT_EQ(r.held_v, e.held_v);
            EXPECT_TRUE(Near("u", e.u, r.u, 1e-13));
            EXPECT_TRUE(Near("v", e.v, r.v, 1e-13));
            for (int k = 0; k < 4; ++k) EXPECT_TRUE(Near("jacobian", e.jacobian[k], r.jacobian[k], 1e-15)) << k;
            EXPECT_EQ(r.stable, e.stable);
            EXPECT_EQ(r.pattern, e.pattern);
            EXPECT_TRUE(Near("uniform_rate", e.uniform_rate, r.uniform_rate, 1e-12));
            EXPECT_TRUE(Near("pattern_rate", e.pattern_rate, r.pattern_rate, 1e-12));
            EXPECT_TRUE(Near("pattern_wavelength", e.pattern_wavelength, r.pattern_wavelength, 1e-13));
            EXPECT_EQ(r.mode_x, e.mode_x);
            EXPECT_EQ(r.mode_y, e.mode_y);
            if (c.exact) {
                EXPECT_EQ(Bits(r.max_dt), Bits(e.max_dt)) << r.max_dt;
            } else {
                EXPECT_TRUE(Near("max_dt", e.max_dt, r.max_dt, 1e-12));
            }
            EXPECT_TRUE(Near("euler_rate", e.euler_rate, r.euler_rate, 1e-9));
            if (!(c.dt > r.max_dt)) {
                EXPECT_LE(r.euler_rate, 0.0);
            }
        }
    }
}

// The report of PatternaLinearAnalysis is the first state in the order of
// the regimes (free first, then the fewest held): one of the list, never
// NONE while the list has one, and with the list's max_dt about it.
TEST(UniformStatesTest, TheLinearReportIsOneOfTheStates) {
    for (const StatesCase& c : kStatesCases) {
        SCOPED_TRACE(c.name);
        const ModelParams p = Record(c);
        const PatternaLinearReport r = Report(p, c.line);
        const std::vector<PatternaStateReport> states = States(p, c.line);
        if (states.empty()) {
            EXPECT_EQ(r.state, PATTERNA_STATE_NONE);
            continue;
        }
        ASSERT_NE(r.state, PATTERNA_STATE_NONE);
        int32_t matches = 0;
        for (const PatternaStateReport& s : states) {
            if (Bits(s.u) != Bits(r.u) || Bits(s.v) != Bits(r.v)) continue;
            ++matches;
            const bool free = s.held_u == PATTERNA_HELD_FREE && s.held_v == PATTERNA_HELD_FREE;
            EXPECT_EQ(r.state, free ? PATTERNA_STATE_INTERIOR : PATTERNA_STATE_CLAMPED);
            EXPECT_EQ(Bits(r.max_dt), Bits(s.max_dt));
            EXPECT_EQ(std::memcmp(r.jacobian, s.jacobian, sizeof r.jacobian), 0);
            const int32_t old_pattern = s.pattern == PATTERNA_LINEAR_TURING_HOPF ? PATTERNA_LINEAR_OSCILLATORY
                                                                                 : s.pattern;
            EXPECT_EQ(r.pattern, old_pattern);
            if (c.exact) {
                EXPECT_EQ(Bits(r.max_dt), Bits(c.states[0].max_dt));
            }
        }
        EXPECT_EQ(matches, 1);
    }
}

// A production exactly at a bound: every double within 64 units in the
// last place of the tie gives one state there, held or free as its
// rounding falls, never none and never two.
TEST(UniformStatesTest, AStateAtABoundIsFoundOnceWhicheverWayRoundingFalls) {
    struct Tie {
        const char* name;
        double* knob;
    };
    ModelParams at_limit = Record(Case("presets' reaction, u.constant 0.3"));
    ModelParams at_zero = Record(Case("U's production exactly 0 at the free solution"));
    const Tie ties[] = {{"U at its limit", &at_limit.u.constant}, {"U at 0", &at_zero.v.constant}};
    for (const Tie& t : ties) {
        SCOPED_TRACE(t.name);
        const double centre = *t.knob;
        double x = centre;
        for (int i = 0; i < 64; ++i) x = std::nextafter(x, -kInf);
        ModelParams& p = t.knob == &at_limit.u.constant ? at_limit : at_zero;
        for (int i = 0; i <= 128; ++i, x = std::nextafter(x, kInf)) {
            *t.knob = x;
            EXPECT_EQ(PatternaUniformStates(p, 0, 0, nullptr), 1) << x;
            EXPECT_NE(Report(p, false).state, PATTERNA_STATE_NONE) << x;
        }
    }
}

// The Euler verdict at its bound, over records drawn at random: dt =
// max_dt is within it (both reports), a little more is beyond it.
TEST(UniformStatesTest, DtAtMaxDtIsWithinTheBound) {
    uint32_t seed = 2024u;
    auto draw = [&seed](double lo, double hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<double>(seed >> 8) / 16777216.0;
    };
    int32_t checked = 0;
    for (int i = 0; i < 400; ++i) {
        ModelParams p = Params(1 + static_cast<int32_t>(draw(0, 24)), 1 + static_cast<int32_t>(draw(0, 24)));
        p.dt = 0.1;
        p.dx = draw(0.3, 2.0);
        p.steps = 5;
        for (SpeciesParams* s : {&p.u, &p.v}) {
            s->coefU = draw(-1, 1), s->coefV = draw(-1, 1), s->constant = draw(-1, 1);
            s->limit = draw(0, 5), s->decay = draw(0, 1), s->diffusion = draw(0, 1);
        }
        PatternaStateReport s[9];
        const int32_t n = PatternaUniformStates(p, 0, 9, s);
        ASSERT_GE(n, 0);
        for (int32_t k = 0; k < n; ++k) {
            if (!std::isfinite(s[k].max_dt)) continue;
            ModelParams q = p;
            q.dt = s[k].max_dt;
            PatternaStateReport at[9];
            ASSERT_EQ(PatternaUniformStates(q, 0, 9, at), n);
            bool seen = false;
            for (int32_t m = 0; m < n; ++m) {
                if (Bits(at[m].u) != Bits(s[k].u) || Bits(at[m].v) != Bits(s[k].v)) continue;
                seen = true;
                EXPECT_NE(at[m].pattern, PATTERNA_LINEAR_EULER_UNSTABLE) << i;
                EXPECT_LE(at[m].euler_rate, 0.0) << i;
            }
            EXPECT_TRUE(seen);
            if (k == 0) {
                ModelParams r = p;
                r.dt = Report(p, false).max_dt;
                EXPECT_NE(Report(r, false).pattern, PATTERNA_LINEAR_EULER_UNSTABLE) << i;
            }
            q.dt = s[k].max_dt * (1.0 + 1e-9);
            ASSERT_EQ(PatternaUniformStates(q, 0, 9, at), n);
            for (int32_t m = 0; m < n; ++m) {
                if (Bits(at[m].u) != Bits(s[k].u) || Bits(at[m].v) != Bits(s[k].v)) continue;
                EXPECT_EQ(at[m].pattern, PATTERNA_LINEAR_EULER_UNSTABLE) << i;
                EXPECT_GT(at[m].euler_rate, 0.0) << i;
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 200);
}

TEST(UniformStatesTest, TheLineIsTheGridOf150By1AndCountsAndBadCallsAreRefused) {
    for (const StatesCase& c : kStatesCases) {
        SCOPED_TRACE(c.name);
        ModelParams p = Record(c);
        const std::vector<PatternaStateReport> line = States(p, true);
        p.width = PATTERNA_LINE_CELLS;
        p.height = 1;
        const std::vector<PatternaStateReport> grid = States(p, false);
        ASSERT_EQ(line.size(), grid.size());
        if (!line.empty()) {
            EXPECT_EQ(std::memcmp(line.data(), grid.data(), sizeof line[0] * line.size()), 0);
        }
    }
    // More places than states: the states, the rest untouched; fewer
    // places than states: the first ones, the rest untouched.
    const ModelParams p = Record(Case("presets' reaction, u.constant -0.05"));
    PatternaStateReport all[9], two[3];
    std::memset(all, 0x5A, sizeof all);
    ASSERT_EQ(PatternaUniformStates(p, 0, 9, all), 3);
    const unsigned char* unused = reinterpret_cast<const unsigned char*>(&all[3]);
    for (std::size_t i = 0; i < sizeof all[0] * 6; ++i) ASSERT_EQ(unused[i], 0x5A) << i;
    std::memset(two, 0x5A, sizeof two);
    ASSERT_EQ(PatternaUniformStates(p, 0, 2, two), 3);
    EXPECT_EQ(std::memcmp(two, all, sizeof two[0] * 2), 0);
    const unsigned char* rest = reinterpret_cast<const unsigned char*>(&two[2]);
    for (std::size_t i = 0; i < sizeof two[2]; ++i) ASSERT_EQ(rest[i], 0x5A);
    // Refusals zero the places they were given.
    const PatternaStateReport zero = {};
    struct Bad {
        const char* what;
        ModelParams p;
        int32_t line, capacity;
        bool places;
    };
    ModelParams nan_dt = p, no_width = p, no_steps = p;
    nan_dt.dt = std::nan("");
    no_width.width = 0;
    no_steps.steps = 0;
    const Bad bad[] = {
        {"NaN dt", nan_dt, 0, 2, true},     {"width 0", no_width, 0, 2, true}, {"steps 0", no_steps, 1, 2, true},
        {"line 2", p, 2, 2, true},          {"line -1", p, -1, 2, true},       {"capacity -1", p, 0, -1, true},
        {"no places for 2", p, 0, 2, false},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        std::memset(two, 0x5A, sizeof two);
        EXPECT_EQ(PatternaUniformStates(b.p, b.line, b.capacity, b.places ? two : nullptr), -1);
        if (b.places && b.capacity > 0) {
            EXPECT_EQ(std::memcmp(&two[0], &zero, sizeof zero), 0);
            EXPECT_EQ(std::memcmp(&two[1], &zero, sizeof zero), 0);
        }
    }
    // The line ignores width.
    EXPECT_EQ(PatternaUniformStates(no_width, 1, 0, nullptr), 3);
}

// ---- The simulation -------------------------------------------------

// A model of the case's grid, its fields set to a state plus noise.
class Seeded {
public:
    explicit Seeded(const ModelParams& p) : p_(p), u_(static_cast<std::size_t>(p.width) * p.height), v_(u_) {
        Initialize(p);
    }
    ~Seeded() { Delete(); }
    void Seed(double u, double v, double amplitude, uint32_t seed) {
        for (std::size_t i = 0; i < u_.size(); ++i) {
            u_[i] = u + amplitude * Noise(&seed);
            v_[i] = v + amplitude * Noise(&seed);
        }
        PatternaWriteFields(u_.data(), v_.data());
    }
    void Calls(int n) {
        for (int i = 0; i < n; ++i) RD(p_);
        PatternaReadFields(u_.data(), v_.data());
    }
    double Deviation(double u, double v) const {
        double m = 0.0;
        for (std::size_t i = 0; i < u_.size(); ++i)
            m = std::fmax(m, std::fmax(std::fabs(u_[i] - u), std::fabs(v_[i] - v)));
        return m;
    }

private:
    static double Noise(uint32_t* s) {
        *s = *s * 1664525u + 1013904223u;
        return static_cast<double>(*s >> 8) / 16777216.0 - 0.5;
    }
    ModelParams p_;
    std::vector<double> u_, v_;
};

// From each stable state (away from a tie, where the held side's
// linearisation does not tell what the free side does), small noise dies
// away under the time step; with dt on max_dt, the mode that bounds it
// keeps its size.
TEST(UniformStatesSimulationTest, APerturbationOfEachStableStateDecays) {
    const char* const cases[] = {
        "presets' reaction, u.constant -0.05", "presets' reaction, u.constant 0.35",
        "bistable: U held at 0 and at its limit, both stable",
        "Turing-Hopf: a stationary mode outgrows the uniform oscillation",
        "dt exactly at max_dt, the checkerboard of 2 x 2 cells", "dt exactly at max_dt, two cells",
    };
    int32_t runs = 0;
    for (const char* name : cases) {
        SCOPED_TRACE(name);
        const StatesCase& c = Case(name);
        ModelParams p = Record(c);
        for (const PatternaStateReport& s : States(p, false)) {
            if (!s.stable) continue;
            Seeded run(p);
            run.Seed(s.u, s.v, 1e-4, 99u);
            const double start = run.Deviation(s.u, s.v);
            const double rate = -(s.uniform_rate > s.pattern_rate ? s.uniform_rate : s.pattern_rate);
            // Enough calls for the slowest mode to fall by e^-3, at most 3000.
            const double call_time = 2.0 * p.steps * p.dt;
            int calls = static_cast<int>(std::ceil(3.0 / (rate * call_time)));
            if (calls > 3000 || calls < 1) calls = 3000;
            run.Calls(calls);
            if (p.dt == s.max_dt) {
                // On the bound the fastest Euler factor is -1: that mode
                // neither grows nor decays.
                EXPECT_LE(run.Deviation(s.u, s.v), start * (1.0 + 1e-9));
                EXPECT_GT(run.Deviation(s.u, s.v), 0.2 * start);
            } else {
                EXPECT_LT(run.Deviation(s.u, s.v), 0.2 * start) << s.u << ", " << s.v << " after " << calls;
            }
            ++runs;
        }
    }
    EXPECT_GE(runs, 7);
}

// Bistable: seeds near either stable state end in that state.
TEST(UniformStatesSimulationTest, ABistableReactionEndsInTheStateItStartsNear) {
    const ModelParams p = Record(Case("bistable: U held at 0 and at its limit, both stable"));
    std::vector<PatternaStateReport> stable;
    for (const PatternaStateReport& s : States(p, false))
        if (s.stable) stable.push_back(s);
    ASSERT_EQ(stable.size(), 2u);
    for (const PatternaStateReport& s : stable) {
        for (const PatternaStateReport& other : stable) {
            SCOPED_TRACE(other.u);
            // A twentieth of the way from this state towards the other
            // (the unstable state between them is at U = 0.5).
            Seeded run(p);
            run.Seed(s.u + 0.02 * (other.u - s.u), s.v + 0.02 * (other.v - s.v), 0.1, 7u);
            run.Calls(400);
            EXPECT_LT(run.Deviation(s.u, s.v), 1e-6) << "from near " << s.u << ", " << s.v;
        }
    }
}

}  // namespace
}  // namespace patterna_test
