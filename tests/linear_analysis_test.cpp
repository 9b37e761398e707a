// The linear theory against an independent derivation and against the
// simulation itself.
//
// The table's expected values come from tests/linear/derive_cases.py,
// which derives them from the definitions with other means (exact
// rationals, complex eigenvalues of each mode's matrices, math.sin,
// bisection for the band); its output is pasted below.  The simulation
// tests seed the fields with a chosen mode and check that RD and RD1 grow
// it by exactly the predicted factor.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "linear/linear_records.h"
#include "test_support.h"

namespace patterna_test {
namespace {

constexpr double kPi = 3.141592653589793;

// One row of the pasted table: the settings first, then the report expected for them. The rows are
// filled by position, so the order of these fields must match the script's output. Rows for the
// line carry a width and height of 1 that play no part.
struct ReportCase {
    const char* name;
    double dt, dx;
    int32_t width, height, steps;
    double u[6], v[6];  // coefU, coefV, constant, limit, decay, diffusion
    // Chooses PatternaLinearAnalysisLine instead of PatternaLinearAnalysis.
    bool line;
    int32_t state, pattern;
    // The steady state and the reaction's derivatives there, by rows: U's by u and v, then V's. In
    // the labyrinth rows the first entry is coefU - decay = 0.08 - 0.03 = 0.05. A production held
    // at a bound loses its coefficients, so "U held at its limit" has -0.5 and 0. Where no state
    // exists all of these are 0.
    double su, sv, jacobian[4];
    // One call makes two Euler steps for each unit of steps. In the row "uniform growth" the rate
    // 0.1 with dt 0.1 gives 1.01 per step, and steps = 2 gives 1.01^4 = 1.04060401. The wavelength
    // is in cells, and 0 stands for the uniform mode.
    double max_dt, growth_per_call, wavelength;
    // Half waves across the width and the height. Modes 5 and 17 on 128 x 128 cells have the
    // wavelength 2 * 128 / sqrt(5^2 + 17^2) = 14.447 cells.
    int32_t mode_x, mode_y;
    // The band is in cells, so it scales with 1 / dx: from dx = 0.5 to dx = 2 its lower edge falls
    // from 8.576 to 2.144. Both edges are 0 where there is no band. The growth rate is per unit of
    // time, not per step.
    double band_min, band_max, growth_rate;
};

// python3 tests/linear/derive_cases.py
const ReportCase kReportCases[] = {
    {"labyrinth preset", 0.1, 0.5, 128, 128, 50, {0.08, -0.08, 0.05, 0.18, 0.03, 0.02}, {0.1, 0, -0.15, 0.5, 0.06, 0.5}, false,
     PATTERNA_STATE_INTERIOR, PATTERNA_LINEAR_TURING, 3, 2.5, {0.050000000000000003, -0.080000000000000002, 0.10000000000000001, -0.059999999999999998},
     0.12455569950499965, 1.1888604868911856, 14.446915788367368, 5, 17, 8.5759172091273239, 26.040789450574636, 0.017314499746568318},
    {"labyrinth preset on the line", 0.1, 0.5, 1, 1, 50, {0.08, -0.08, 0.05, 0.18, 0.03, 0.02}, {0.1, 0, -0.15, 0.5, 0.06, 0.5}, true,
     PATTERNA_STATE_INTERIOR, PATTERNA_LINEAR_TURING, 3, 2.5, {0.050000000000000003, -0.080000000000000002, 0.10000000000000001, -0.059999999999999998},
     0.24819760359172688, 1.188747218978893, 14.285714285714285, 21, 0, 8.5759172091273239, 26.040789450574636, 0.017304955364978419},
    {"labyrinth with dt just above the grid's bound", 0.1249, 0.5, 128, 128, 50, {0.08, -0.08, 0.05, 0.18, 0.03, 0.02}, {0.1, 0, -0.15, 0.5, 0.06, 0.5}, false,
     PATTERNA_STATE_INTERIOR, PATTERNA_LINEAR_EULER_UNSTABLE, 3, 2.5, {0.050000000000000003, -0.080000000000000002, 0.10000000000000001, -0.059999999999999998},
     0.12455569950499965, 1.7355480560454204, 1.4253491022343006, 127, 127, 8.5759172091273239, 26.040789450574636, 0.017314499746568318},
    {"spots preset", 0.1, 0.5, 128, 128, 50, {0.08, -0.08, -0.02, 0.18, 0.03, 0.02}, {0.1, 0, -0.15, 0.5, 0.06, 0.5}, false,
     PATTERNA_STATE_INTERIOR, PATTERNA_LINEAR_TURING, 2.1600000000000001, 1.1000000000000001, {0.050000000000000003, -0.080000000000000002, 0.10000000000000001, -0.059999999999999998},
     0.12455569950499965, 1.1888604868911856, 14.446915788367368, 5, 17, 8.5759172091273239, 26.040789450574636, 0.017314499746568318},
    {"holes preset", 0.1, 0.5, 128, 128, 50, {0.08, -0.08, 0.17, 0.18, 0.03, 0.02}, {0.1, 0, -0.15, 0.5, 0.06, 0.5}, false,
     PATTERNA_STATE_INTERIOR, PATTERNA_LINEAR_TURING, 4.4400000000000004, 4.9000000000000004, {0.050000000000000003, -0.080000000000000002, 0.10000000000000001, -0.059999999999999998},
     0.12455569950499965, 1.1888604868911856, 14.446915788367368, 5, 17, 8.5759172091273239, 26.040789450574636, 0.017314499746568318},
    {"labyrinth rates on a one-cell-wide grid", 0.1, 0.5, 1, 64, 50, {0.08, -0.08, 0.05, 0.18, 0.03, 0.02}, {0.1, 0, -0.15, 0.5, 0.06, 0.5}, false,
     PATTERNA_STATE_INTERIOR, PATTERNA_LINEAR_TURING, 3, 2.5, {0.050000000000000003, -0.080000000000000002, 0.10000000000000001, -0.059999999999999998},
     0.24831906241894161, 1.18865886501586, 14.222222222222221, 0, 9, 8.5759172091273239, 26.040789450574636, 0.017297509701691777},
    {"labyrinth rates on a single cell", 0.1, 0.5, 1, 1, 50, {0.08, -0.08, 0.05, 0.18, 0.03, 0.02}, {0.1, 0, -0.15, 0.5, 0.06, 0.5}, false,
     PATTERNA_STATE_INTERIOR, PATTERNA_LINEAR_STABLE, 3, 2.5, {0.050000000000000003, -0.080000000000000002, 0.10000000000000001, -0.059999999999999998},
     1.9999999999999989, 0.95358894390293314, 0, 0, 0, 8.5759172091273239, 26.040789450574636, -0.0049999999999999975},
    {"labyrinth rates with dx = 2", 0.1, 2, 40, 24, 3, {0.08, -0.08, 0.05, 0.18, 0.03, 0.02}, {0.1, 0, -0.15, 0.5, 0.06, 0.5}, false,
     PATTERNA_STATE_INTERIOR, PATTERNA_LINEAR_TURING, 3, 2.5, {0.050000000000000003, -0.080000000000000002, 0.10000000000000001, -0.059999999999999998},
     1.9055950340352659, 1.0104343905755604, 3.2923080711071306, 11, 13, 2.143979302281831, 6.5101973626436589, 0.017315520863150413},
    {"oscillatory reaction", 0.01, 1, 20, 10, 4, {0.3, -1, 0.8, 10, 0.1, 0.1}, {1, 0.1, -0.9, 10, 0.2, 0.1}, false,
     PATTERNA_STATE_INTERIOR, PATTERNA_LINEAR_OSCILLATORY, 1, 1, {0.19999999999999998, -1, 1, -0.10000000000000001},
     0.017550890946703746, 1.0043992389204668, 0, 0, 0, 0, 0, 0.049999999999999989},
    {"uniform growth", 0.1, 1, 8, 6, 2, {0.2, 0, -0.1, 1, 0.1, 0.3}, {0, 0, 0.1, 1, 0.1, 0.2}, false,
     PATTERNA_STATE_INTERIOR, PATTERNA_LINEAR_UNIFORM, 1, 1, {0.10000000000000001, 0, 0, -0.10000000000000001},
     0.91998733875003857, 1.0406040099999974, 0, 0, 0, 0, 0, 0.10000000000000001},
    {"stable with large decay", 0.05, 1, 16, 9, 5, {0.5, -0.2, 1, 10, 3, 0.4}, {0.1, 0.2, 0.3, 10, 5, 0.7}, false,
     PATTERNA_STATE_INTERIOR, PATTERNA_LINEAR_STABLE, 0.39434276206322794, 0.070715474209650589, {-2.5, -0.20000000000000001, 0.10000000000000001, -4.7999999999999998},
     0.1944699339299914, 0.26176632976827341, 0, 0, 0, 0, 0, -2.508728778948667},
    {"U held at its limit", 0.1, 1, 12, 7, 3, {0, 0, 2, 1, 0.5, 0.2}, {0.1, 0, 0, 1, 0.2, 0.3}, false,
     PATTERNA_STATE_CLAMPED, PATTERNA_LINEAR_STABLE, 2, 1, {-0.5, 0, 0.10000000000000001, -0.20000000000000001},
     0.79360770688863091, 0.88584238086400535, 0, 0, 0, 0, 0, -0.20000000000000004},
    {"V held at zero", 0.1, 1, 10, 10, 3, {0.05, 0, 0.1, 1, 0.1, 0.2}, {-1, 0, -0.5, 1, 0.25, 0.3}, false,
     PATTERNA_STATE_CLAMPED, PATTERNA_LINEAR_STABLE, 2, 0, {-0.050000000000000003, 0, 0, -0.25},
     0.77182296052443222, 0.9703725093562624, 0, 0, 0, 0, 0, -0.050000000000000003},
    {"U's production exactly 0 at the free solution", 0.1, 1, 5, 5, 2, {0.1, 0, 0, 1, 0.2, 0.1}, {0, 0, 0.1, 1, 0.1, 0.2}, false,
     PATTERNA_STATE_CLAMPED, PATTERNA_LINEAR_STABLE, 0, 1, {-0.20000000000000001, 0, 0, -0.10000000000000001},
     1.2926463455446378, 0.96059601000002026, 0, 0, 0, 0, 0, -0.10000000000000001},
    {"U's production exactly at its limit at the free solution", 0.1, 1, 5, 5, 2, {0.25, 0, 0.25, 0.5, 0.5, 0.1}, {0, 0, 0.1, 1, 0.1, 0.2}, false,
     PATTERNA_STATE_CLAMPED, PATTERNA_LINEAR_STABLE, 1, 1, {-0.5, 0, 0, -0.10000000000000001},
     1.2926463455446366, 0.96059600999999561, 0, 0, 0, 0, 0, -0.10000000000000001},
    {"two clamped states: U's bound is tried before V's", 0.1, 0.5, 16, 16, 5, {0.2, -0.08, -0.02, 0.18, 0.03, 0.02}, {0.1, 0, -0.15, 0.5, 0.06, 0.5}, false,
     PATTERNA_STATE_CLAMPED, PATTERNA_LINEAR_STABLE, 6, 7.5, {-0.029999999999999999, 0, 0.10000000000000001, -0.059999999999999998},
     0.12573648382555005, 0.97040177694957708, 0, 0, 0, 0, 0, -0.029999999999999999},
    {"singular: no decay, constant production", 0.1, 1, 6, 5, 1, {0, 0, 0.5, 1, 0, 0.2}, {0, 0, 0.25, 1, 0, 0.1}, false,
     PATTERNA_STATE_NONE, PATTERNA_LINEAR_STABLE, 0, 0, {0, 0, 0, 0},
     1.3605285213863672, 1, 0, 0, 0, 0, 0, 0},
    {"singular free reaction, a production held instead", 0.1, 1, 9, 4, 2, {0.2, 0.1, 0.05, 1, 0.1, 0.2}, {0.1, 0.3, 0.1, 1, 0.2, 0.4}, false,
     PATTERNA_STATE_CLAMPED, PATTERNA_LINEAR_STABLE, 10, 5, {-0.10000000000000001, 0, 0, -0.20000000000000001},
     0.64155214115834802, 0.96059601000002026, 0, 0, 0, 0, 0, -0.10000000000000001},
    {"the line's stable side of the same bound", 0.2499, 1, 1, 1, 2, {0, 0, 0.5, 10, 4, 0.5}, {0, 0, 0.5, 10, 6, 0.5}, true,
     PATTERNA_STATE_INTERIOR, PATTERNA_LINEAR_STABLE, 0.125, 0.083333333333333329, {-4, 0, 0, -6},
     0.25000685382930582, 0.99658515287566696, 2.0134228187919465, 149, 0, 0, 0, -4},
    {"Euler-unstable line with large decay", 0.26, 1, 1, 1, 2, {0, 0, 0.5, 10, 4, 0.5}, {0, 0, 0.5, 10, 6, 0.5}, true,
     PATTERNA_STATE_INTERIOR, PATTERNA_LINEAR_EULER_UNSTABLE, 0.125, 0.083333333333333329, {-4, 0, 0, -6},
     0.25000685382930582, 1.3602016560699164, 2.0134228187919465, 149, 0, 0, 0, -4},
    {"U's production exactly at its limit in the presets' reaction: held", 0.1, 0.5, 16, 16, 5, {0.08, -0.08, 0.3, 0.18, 0.03, 0.02}, {0.1, 0, -0.15, 0.5, 0.06, 0.5}, false,
     PATTERNA_STATE_CLAMPED, PATTERNA_LINEAR_STABLE, 6, 7.5, {-0.029999999999999999, 0, 0.10000000000000001, -0.059999999999999998},
     0.12573648382555005, 0.97040177694957708, 0, 0, 0, 0, 0, -0.029999999999999999},
    {"V's production exactly 0 in the presets' reaction: held", 0.1, 0.5, 16, 16, 5, {0.08, -0.08, -0.075, 0.18, 0.03, 0.02}, {0.1, 0, -0.15, 0.5, 0.06, 0.5}, false,
     PATTERNA_STATE_CLAMPED, PATTERNA_LINEAR_UNIFORM, 1.5, 0, {0.050000000000000003, -0.080000000000000002, 0, -0.059999999999999998},
     0.12573648382555005, 1.0511401320407989, 0, 0, 0, 0, 0, 0.050000000000000003},
    {"oblong grid: modes (0, 1) and (2, 0) tie, the first is named", 0.05, 0.35, 20, 10, 5, {0.08, -0.08, 0.05, 0.18, 0.03, 0.02}, {0.1, 0, -0.15, 0.5, 0.06, 0.5}, false,
     PATTERNA_STATE_INTERIOR, PATTERNA_LINEAR_TURING, 3, 2.5, {0.050000000000000003, -0.080000000000000002, 0.10000000000000001, -0.059999999999999998},
     0.062087195853604268, 1.0086530852798476, 20, 0, 1, 12.251310298753317, 37.201127786535203, 0.017239149269271559},
    {"two cells, dt exactly at max_dt (the sine of pi/4 exact)", 2, 1, 2, 1, 2, {0, 0, 0.5, 10, 0.5, 0.25}, {0, 0, 0.5, 10, 0.5, 0.25}, false,
     PATTERNA_STATE_INTERIOR, PATTERNA_LINEAR_STABLE, 1, 1, {-0.5, 0, 0, -0.5},
     2, 1, 4, 1, 0, 0, 0, -0.5},
};

// The table's rows beside the shared record of rates (linear/linear_records.h).
using patterna_test::Record;

ModelParams Record(const ReportCase& c) {
    return Record(c.dt, c.dx, c.width, c.height, c.steps, c.u, c.v);
}

// The labyrinth preset's rates.
const double kLabyrinthU[6] = {0.08, -0.08, 0.05, 0.18, 0.03, 0.02};
// With kLabyrinthU these rates have their steady state at u = 3, v = 2.5: 0.05 * 3 - 0.08 * 2.5 +
// 0.05 = 0 and 0.1 * 3 - 0.06 * 2.5 - 0.15 = 0.
const double kLabyrinthV[6] = {0.1, 0.0, -0.15, 0.5, 0.06, 0.5};

// Runs one of the two analyses and expects it to succeed. The report is filled with a fixed
// pattern first, so a member that the library leaves unwritten shows up as nonsense, and bytes it
// never writes are equal in every report that the tests compare with memcmp.
PatternaLinearReport Analyse(const ModelParams& p, bool line) {
    PatternaLinearReport r;
    std::memset(&r, 0xA5, sizeof r);
    const int32_t rc = line ? PatternaLinearAnalysisLine(p, &r) : PatternaLinearAnalysis(p, &r);
    EXPECT_EQ(rc, 0);
    return r;
}

// The tolerances follow how each value arises. The Jacobian is a single subtraction and must agree
// almost to the last bit, while growth_per_call raises a step's factor to a power, which
// multiplies its rounding error.
TEST(LinearAnalysisTest, ReportsMatchTheIndependentDerivation) {
    for (const ReportCase& c : kReportCases) {
        SCOPED_TRACE(c.name);
        const PatternaLinearReport r = Analyse(Record(c), c.line);
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.pattern, c.pattern);
        EXPECT_TRUE(Near("u", c.su, r.u, 1e-13));
        EXPECT_TRUE(Near("v", c.sv, r.v, 1e-13));
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(Near("jacobian", c.jacobian[i], r.jacobian[i], 1e-15)) << i;
        EXPECT_TRUE(Near("max_dt", c.max_dt, r.max_dt, 1e-12));
        EXPECT_TRUE(Near("growth_per_call", c.growth_per_call, r.growth_per_call, 1e-11));
        EXPECT_TRUE(Near("wavelength", c.wavelength, r.wavelength, 1e-13));
        EXPECT_EQ(r.mode_x, c.mode_x);
        EXPECT_EQ(r.mode_y, c.mode_y);
        // The band edges get the widest tolerance, as their expected values come from a bisection.
        EXPECT_TRUE(Near("band_min", c.band_min, r.band_min, 1e-9));
        EXPECT_TRUE(Near("band_max", c.band_max, r.band_max, 1e-9));
        EXPECT_TRUE(Near("growth_rate", c.growth_rate, r.growth_rate, 1e-12));
    }
}

// The line is a grid of 150 x 1 cells: the three-point Laplacian is the
// five-point one whose y neighbours are the cell itself.
TEST(LinearAnalysisTest, TheLineIsTheGridOf150By1) {
    for (const ReportCase& c : kReportCases) {
        SCOPED_TRACE(c.name);
        ModelParams p = Record(c);
        // The line analysis runs on the record's own width and height, which it must ignore. Only
        // afterwards are they set to 150 x 1 for the grid.
        const PatternaLinearReport line = Analyse(p, true);
        p.width = PATTERNA_LINE_CELLS;
        p.height = 1;
        const PatternaLinearReport grid = Analyse(p, false);
        // Bit for bit, not merely close, so the two analyses may not differ even in the order of
        // their arithmetic where that changes the rounding.
        EXPECT_EQ(std::memcmp(&line, &grid, sizeof line), 0);
    }
}

// Each case spoils one setting of a usable record and tries all three entry points. A refused
// analysis returns -1 and zeroes its report, while a refused PatternaDispersion returns -1 and
// leaves its output alone. A width or height below 1 stops the grid analysis only.
TEST(LinearAnalysisTest, UnusableRecordsAreRefusedWithTheReportZeroed) {
    // spoil is a plain function pointer, so the lambdas in the table must not capture anything. In
    // the case of dx = -1e-170 the value itself is finite and not 0, but its square, 1e-340, is
    // below the smallest double and becomes 0, and the diffusion terms divide by that square.
    struct Bad {
        const char* what;
        void (*spoil)(ModelParams*);
        bool line_too;  // the line ignores width and height
    } cases[] = {
        {"NaN dt", [](ModelParams* p) { p->dt = std::nan(""); }, true},
        {"infinite dt", [](ModelParams* p) { p->dt = kInf; }, true},
        {"infinite dx", [](ModelParams* p) { p->dx = -kInf; }, true},
        {"dx 0", [](ModelParams* p) { p->dx = 0.0; }, true},
        {"dx whose square is 0", [](ModelParams* p) { p->dx = -1e-170; }, true},
        {"steps 0", [](ModelParams* p) { p->steps = 0; }, true},
        {"steps -3", [](ModelParams* p) { p->steps = -3; }, true},
        {"width 0", [](ModelParams* p) { p->width = 0; }, false},
        {"height -1", [](ModelParams* p) { p->height = -1; }, false},
        {"NaN u.coefU", [](ModelParams* p) { p->u.coefU = std::nan(""); }, true},
        {"infinite u.coefV", [](ModelParams* p) { p->u.coefV = kInf; }, true},
        {"NaN u.constant", [](ModelParams* p) { p->u.constant = std::nan(""); }, true},
        {"infinite u.limit", [](ModelParams* p) { p->u.limit = kInf; }, true},
        {"NaN u.decay", [](ModelParams* p) { p->u.decay = std::nan(""); }, true},
        {"NaN u.diffusion", [](ModelParams* p) { p->u.diffusion = std::nan(""); }, true},
        {"NaN v.coefU", [](ModelParams* p) { p->v.coefU = std::nan(""); }, true},
        {"NaN v.coefV", [](ModelParams* p) { p->v.coefV = std::nan(""); }, true},
        {"NaN v.constant", [](ModelParams* p) { p->v.constant = std::nan(""); }, true},
        {"infinite v.limit", [](ModelParams* p) { p->v.limit = kInf; }, true},
        {"infinite v.decay", [](ModelParams* p) { p->v.decay = kInf; }, true},
        {"NaN v.diffusion", [](ModelParams* p) { p->v.diffusion = std::nan(""); }, true},
    };
    const PatternaLinearReport zero = {};
    for (const Bad& b : cases) {
        SCOPED_TRACE(b.what);
        ModelParams p = Record(0.1, 0.5, 16, 16, 5, kLabyrinthU, kLabyrinthV);
        b.spoil(&p);
        PatternaLinearReport r;
        std::memset(&r, 0xA5, sizeof r);
        EXPECT_EQ(PatternaLinearAnalysis(p, &r), -1);
        EXPECT_EQ(std::memcmp(&r, &zero, sizeof r), 0);
        // The pattern is laid again, or the zeros left by the grid analysis would make the line's
        // check pass by themselves.
        std::memset(&r, 0xA5, sizeof r);
        EXPECT_EQ(PatternaLinearAnalysisLine(p, &r), b.line_too ? -1 : 0);
        if (b.line_too) {
            EXPECT_EQ(std::memcmp(&r, &zero, sizeof r), 0);
        }
        // A value that no refused call may overwrite.
        double growth = 7.0;
        const double wavelength = 10.0;
        EXPECT_EQ(PatternaDispersion(p, 1, &wavelength, &growth), b.line_too ? -1 : 0);
        if (b.line_too) {
            EXPECT_EQ(growth, 7.0);
        }
    }
    // A null report is refused even when the record is usable.
    const ModelParams good = Record(0.1, 0.5, 16, 16, 5, kLabyrinthU, kLabyrinthV);
    EXPECT_EQ(PatternaLinearAnalysis(good, nullptr), -1);
    EXPECT_EQ(PatternaLinearAnalysisLine(good, nullptr), -1);
}

TEST(LinearAnalysisTest, SettingsTheAnalysisDoesNotReadChangeNothing) {
    ModelParams a = Record(0.1, 0.5, 20, 12, 5, kLabyrinthU, kLabyrinthV);
    ModelParams b = a;
    // These settings serve seeding and display only. A NaN or an infinity among them would spoil
    // the result or have the record refused if the analysis took it in.
    b.u.scale = std::nan("");
    b.v.scale = -kInf;
    b.u.seedMin = -100;
    b.v.seedMax = 1 << 20;
    b.u.color = -1;
    std::memset(b.reserved, 0xFF, sizeof b.reserved);
    std::memset(b.u.reserved, 0xFF, sizeof b.u.reserved);
    for (bool line : {false, true}) {
        const PatternaLinearReport ra = Analyse(a, line);
        const PatternaLinearReport rb = Analyse(b, line);
        EXPECT_EQ(std::memcmp(&ra, &rb, sizeof ra), 0) << line;
    }
}

// One RD call on mode k of n cells is the Euler factor of the same wave
// in the dispersion relation, whose wavelength is 2n/k cells.
TEST(LinearAnalysisTest, DispersionAtAModesWavelengthIsThatModesGrowth) {
    for (const ReportCase& c : kReportCases) {
        SCOPED_TRACE(c.name);
        const ModelParams p = Record(c);
        const PatternaLinearReport r = Analyse(p, c.line);
        // PatternaDispersion describes a wave along one axis. A mode that also varies along y adds
        // a second sine term, which no single wave along x of the same length reproduces, so those
        // rows are passed over.
        if (r.mode_y != 0) continue;
        const int32_t n = c.line ? PATTERNA_LINE_CELLS : c.width;
        // The uniform mode is asked for as wavelength 0, which also avoids dividing by mode_x = 0.
        // On the line, mode 21 gives 2 * 150 / 21 = 14.2857 cells, as in the table.
        const double wavelength = r.mode_x == 0 ? 0.0 : 2.0 * n / r.mode_x;
        double growth = 0.0;
        ASSERT_EQ(PatternaDispersion(p, 1, &wavelength, &growth), 0);
        EXPECT_TRUE(Near("growth", r.growth_per_call, growth, 1e-12));
    }
}

TEST(LinearAnalysisTest, DispersionTakesEveryWavelengthAndRefusesBadArrays) {
    // The single cell matters to the uniform analysis below only: PatternaDispersion takes the
    // wavelengths as given and does not limit them to those that fit the grid.
    const ModelParams p = Record(0.1, 0.5, 1, 1, 5, kLabyrinthU, kLabyrinthV);
    const double wavelengths[] = {0.0, kInf, 14.0, -14.0, -kInf, 2.0, 1.0, std::nan(""), 14.0 / 3.0};
    const int32_t count = sizeof wavelengths / sizeof wavelengths[0];
    double g[count];
    ASSERT_EQ(PatternaDispersion(p, count, wavelengths, g), 0);
    // The uniform mode: 0 and both infinities, and a wavelength of one
    // cell (sin^2(pi) = 0), which aliases to it.
    const PatternaLinearReport uniform = Analyse(p, false);  // a single cell has only that mode
    // Close rather than equal, because sin(pi) for the one-cell wavelength is a tiny nonzero
    // number in floating point.
    for (int i : {0, 1, 4, 6}) EXPECT_TRUE(Near("uniform", uniform.growth_per_call, g[i], 1e-14)) << i;
    EXPECT_EQ(g[2], g[3]);                     // the sign of a wavelength does not matter
    EXPECT_GT(g[2], 1.0);                      // 14 cells lies in the labyrinth's band
    // At two cells the sine term is at its largest, 4 / dx^2 = 16. U's factor per step is then
    // about 1 + 0.1 * (0.05 - 16 * 0.02) = 0.973 and V's about 0.194, so the wave shrinks.
    EXPECT_LT(g[5], 1.0);                      // the two-cell checkerboard decays
    // A NaN wavelength gives NaN in its own slot. The call still succeeds and the later entries
    // are computed.
    EXPECT_TRUE(std::isnan(g[7]));
    // 14/3 cells aliases to 14/11: sin^2(3 pi/14) = sin^2(11 pi/14).
    const double alias = 14.0 / 11.0;
    double ga = 0.0;
    ASSERT_EQ(PatternaDispersion(p, 1, &alias, &ga), 0);
    EXPECT_TRUE(Near("alias", g[8], ga, 1e-13));

    // In place, and the empty call.
    double inplace[] = {14.0, 2.0};
    // Input and output may be the same array, so each wavelength must be read before its slot is
    // overwritten.
    ASSERT_EQ(PatternaDispersion(p, 2, inplace, inplace), 0);
    EXPECT_EQ(inplace[0], g[2]);
    EXPECT_EQ(inplace[1], g[5]);
    // With a count of 0 neither array is touched, so null pointers are accepted.
    EXPECT_EQ(PatternaDispersion(p, 0, nullptr, nullptr), 0);
    double out = 3.0;
    // A negative count or a null array is refused before anything is written, so out keeps its
    // 3.0.
    EXPECT_EQ(PatternaDispersion(p, -1, wavelengths, &out), -1);
    EXPECT_EQ(PatternaDispersion(p, 1, nullptr, &out), -1);
    EXPECT_EQ(PatternaDispersion(p, 1, wavelengths, nullptr), -1);
    EXPECT_EQ(out, 3.0);
}

// ---- The simulation -------------------------------------------------

// The test's own solution of one mode's Euler matrix A = I + dt M: its
// dominant eigenvalue (real) and an eigenvector for it.
struct EulerMode {
    // Keeps its sign, unlike growth_per_call: a negative factor means that the deviation changes
    // sign at every step.
    double mu;
    // The shares of U and V in the eigenvector, scaled to length 1.
    double eu, ev;
};

EulerMode DominantEulerMode(const PatternaLinearReport& r, const ModelParams& p, double sigma) {
    const double dx2 = p.dx * p.dx;
    const double a11 = 1.0 + p.dt * (r.jacobian[0] - sigma * p.u.diffusion / dx2);
    const double a12 = p.dt * r.jacobian[1];
    const double a21 = p.dt * r.jacobian[2];
    const double a22 = 1.0 + p.dt * (r.jacobian[3] - sigma * p.v.diffusion / dx2);
    const double mean = (a11 + a22) / 2;
    // This is the square of half the trace minus the determinant, written so that two nearly equal
    // diagonal entries lose no digits. Below 0 the eigenvalues are a complex pair, the mode
    // rotates as it grows, and no real eigenvector exists to seed.
    const double disc = (a11 - a22) * (a11 - a22) / 4 + a12 * a21;
    EXPECT_GE(disc, 0.0) << "the chosen mode must have real eigenvalues";
    const double root = std::sqrt(disc);
    // The larger magnitude wins, whatever its sign, because that part outlasts the other one.
    const double mu = std::fabs(mean + root) >= std::fabs(mean - root) ? mean + root : mean - root;
    EulerMode m{mu, 0.0, 0.0};
    // (A - mu I) e = 0 from whichever row is the larger.
    if (std::fabs(a12) + std::fabs(mu - a11) >= std::fabs(a21) + std::fabs(mu - a22)) {
        m.eu = a12;
        m.ev = mu - a11;
    } else {
        m.eu = mu - a22;
        m.ev = a21;
    }
    // At length 1 the amplitude passed to SeedMode is the same number that Projection later
    // measures.
    const double norm = std::hypot(m.eu, m.ev);
    m.eu /= norm;
    m.ev /= norm;
    return m;
}

// What the second difference takes from mode k of n cells, with the sign turned: 0 for k = 0, and
// just under 4 for k = n - 1. Mode 20 of 40 cells, four cells long, gives 4 * sin^2(pi / 4) = 2.
double Sigma(int32_t k, int32_t n) {
    const double s = std::sin(kPi * k / (2.0 * n));
    return 4.0 * s * s;
}

// A grid (or the line, as width 150 x height 1) and its fields in host
// layout.
class Fields {
public:
    // Initialize fills the library's one global model and the destructor releases it, so two of
    // these objects must not be in use at the same time. u_ and v_ are the host's copies: the Seed
    // methods fill them and write them out, and Call reads them back. A line case may have width
    // 0, since the line's size is fixed.
    Fields(const ModelParams& p, bool line) : p_(p), line_(line) {
        w_ = line ? PATTERNA_LINE_CELLS : p.width;
        h_ = line ? 1 : p.height;
        u_.assign(static_cast<std::size_t>(w_) * h_, 0.0);
        v_ = u_;
        Initialize(p);
    }
    ~Fields() { Delete(); }

    // The cosine is sampled at cell centres and is flat at both walls. That fits edges that copy
    // their neighbour, so each mode keeps its exact shape under diffusion and only its amplitude
    // changes. With ky = 0 the second factor is 1, which is what the line uses.
    double Cosine(int32_t kx, int32_t ky, int32_t x, int32_t y) const {
        return std::cos(kPi * kx * (x + 0.5) / w_) * std::cos(kPi * ky * (y + 0.5) / h_);
    }
    // The steady state plus amplitude * (eu, ev) * mode (kx, ky).
    void SeedMode(const PatternaLinearReport& r, const EulerMode& m, int32_t kx, int32_t ky, double amplitude) {
        for (int32_t y = 0; y < h_; ++y)
            for (int32_t x = 0; x < w_; ++x) {
                const double c = amplitude * Cosine(kx, ky, x, y);
                u_[x + y * w_] = r.u + m.eu * c;
                v_[x + y * w_] = r.v + m.ev * c;
            }
        Write();
    }
    // Each deviation lies within half of amplitude on either side of the state. The seed is a
    // copy, so the caller's value does not change, and the same seed gives the same fields.
    void SeedNoise(const PatternaLinearReport& r, double amplitude, uint32_t seed) {
        for (std::size_t i = 0; i < u_.size(); ++i) {
            u_[i] = r.u + amplitude * Noise(&seed);
            v_[i] = r.v + amplitude * Noise(&seed);
        }
        Write();
    }
    // Reads the fields back right after the run, so the measuring methods see the state after this
    // call.
    void Call() {
        if (line_) RD1(p_); else RD(p_);
        if (line_) PatternaReadLine(u_.data(), v_.data()); else PatternaReadFields(u_.data(), v_.data());
    }
    // The amplitude of mode (kx, ky) in U's deviation from the state.
    double Amplitude(int32_t kx, int32_t ky, const PatternaLinearReport& r) const {
        // An eigenvector of (1, 0) leaves only U in the projection. The factor 0.0 is not used
        // there.
        return Projection(kx, ky, r, EulerMode{0.0, 1.0, 0.0});
    }
    // The amplitude of mode (kx, ky) along the eigenvector of m.
    double Projection(int32_t kx, int32_t ky, const PatternaLinearReport& r, const EulerMode& m) const {
        // Different cosine modes are orthogonal over the cells, so this sum picks one out and
        // dividing by norm gives its amplitude. The two eigenvectors of one mode need not be
        // orthogonal, so the result is the pure share of m only while the other eigenvector is
        // absent, as after SeedMode.
        double dot = 0.0, norm = 0.0;
        for (int32_t y = 0; y < h_; ++y)
            for (int32_t x = 0; x < w_; ++x) {
                const double c = Cosine(kx, ky, x, y);
                dot += ((u_[x + y * w_] - r.u) * m.eu + (v_[x + y * w_] - r.v) * m.ev) * c;
                norm += c * c;
            }
        return dot / norm;
    }
    double MaxDeviation(const PatternaLinearReport& r) const {
        double m = 0.0;
        for (std::size_t i = 0; i < u_.size(); ++i)
            m = std::fmax(m, std::fmax(std::fabs(u_[i] - r.u), std::fabs(v_[i] - r.v)));
        return m;
    }
    int32_t width() const { return w_; }
    int32_t height() const { return h_; }

private:
    // Advances the state, which wraps modulo 2^32 by design, and turns its upper 24 bits into a
    // value from -0.5 up to but not including 0.5. A fixed generator of its own keeps the noise
    // the same on every platform.
    static double Noise(uint32_t* s) {
        *s = *s * 1664525u + 1013904223u;
        return static_cast<double>(*s >> 8) / 16777216.0 - 0.5;
    }
    void Write() {
        if (line_) PatternaWriteLine(u_.data(), v_.data()); else PatternaWriteFields(u_.data(), v_.data());
    }
    ModelParams p_;
    bool line_;
    int32_t w_, h_;
    std::vector<double> u_, v_;
};

// A cosine mode seeded on the steady state grows, call after call, by
// the factor PatternaDispersion gives for its wavelength, while every
// production stays inside its bounds.
TEST(LinearSimulationTest, ASeededModeGrowsByTheDispersionFactor) {
    // Uniform growth without oscillation: U's production grows with U.
    static const double kGrowU[6] = {0.2, 0, -0.1, 1, 0.1, 0.3};
    // V does not depend on U here and returns to its own level, so whatever grows is U's. Both
    // species rest at 1 with a production of 0.1, away from the bounds 0 and 1.
    static const double kGrowV[6] = {0, 0, 0.1, 1, 0.1, 0.2};
    // k half waves fit across the width, so on 40 cells mode 5 is 2 * 40 / 5 = 16 cells long and
    // mode 20 is 4 cells long.
    struct Case {
        const char* name;
        double dt, dx;
        int32_t width, height, steps;
        bool line;
        int32_t k;  // the mode along x
        const double* u;
        const double* v;
    } cases[] = {
        {"grid, a growing mode of 16 cells", 0.1, 0.5, 40, 24, 20, false, 5, kLabyrinthU, kLabyrinthV},
        {"grid, a decaying mode of 4 cells", 0.1, 0.5, 40, 24, 3, false, 20, kLabyrinthU, kLabyrinthV},
        {"line, the fastest mode", 0.1, 0.5, 0, 0, 20, true, 21, kLabyrinthU, kLabyrinthV},
        {"line, dx = 1, a short decaying mode", 0.2, 1.0, 0, 0, 10, true, 60, kLabyrinthU, kLabyrinthV},
        {"grid, the uniform mode growing", 0.1, 1.0, 8, 6, 10, false, 0, kGrowU, kGrowV},
        {"grid, a damped mode beside it", 0.1, 1.0, 8, 6, 10, false, 3, kGrowU, kGrowV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ModelParams p = Record(c.dt, c.dx, c.width, c.height, c.steps, c.u, c.v);
        const PatternaLinearReport r = Analyse(p, c.line);
        Fields f(p, c.line);
        // The mode varies along x only, so there is no second Sigma term for y.
        const EulerMode m = DominantEulerMode(r, p, Sigma(c.k, f.width()));
        const double wavelength = c.k == 0 ? 0.0 : 2.0 * f.width() / c.k;
        double predicted = 0.0;
        ASSERT_EQ(PatternaDispersion(p, 1, &wavelength, &predicted), 0);
        // The theory is exact only while no production reaches a bound. At the labyrinth's state
        // U's production is 0.08 * 3 - 0.08 * 2.5 + 0.05 = 0.09, half its limit of 0.18, and a
        // deviation of 0.01 moves it by less than 0.002.
        f.SeedMode(r, m, c.k, 0, 1e-2);
        double before = f.Projection(c.k, 0, r, m);
        for (int call = 0; call < 3; ++call) {
            f.Call();
            const double after = f.Projection(c.k, 0, r, m);
            EXPECT_TRUE(Near("growth per call", predicted, after / before, 1e-10)) << "call " << call;
            // Each call is measured against the one before, so an error in one call is not hidden
            // in a total over three.
            before = after;
        }
    }
}

// From small noise about the steady state the mode that the report names
// comes to dominate every other.  On 10 x 10 cells the labyrinth's rates
// grow mode (1, 1) clearly faster than any other.
TEST(LinearSimulationTest, NoiseGrowsIntoTheReportedMode) {
    const ModelParams p = Record(0.1, 0.5, 10, 10, 50, kLabyrinthU, kLabyrinthV);
    const PatternaLinearReport r = Analyse(p, false);
    ASSERT_EQ(r.pattern, PATTERNA_LINEAR_TURING);
    Fields f(p, false);
    // The noise has to be tiny because the mode grows by about 1.19 per call, close to a
    // billionfold over 120 calls. From 1e-12 that still ends well inside the linear range.
    f.SeedNoise(r, 1e-12, 12345u);
    for (int call = 0; call < 120; ++call) f.Call();
    // Past this range a production may reach a bound, the modes then feed each other, and
    // comparing their amplitudes says nothing about the linear theory.
    ASSERT_LT(f.MaxDeviation(r), 0.05) << "the run left the linear range";
    // The noise decides the sign of the amplitude, so only magnitudes are compared.
    const double top = std::fabs(f.Amplitude(r.mode_x, r.mode_y, r));
    for (int32_t kx = 0; kx < f.width(); ++kx)
        for (int32_t ky = 0; ky < f.height(); ++ky) {
            if (kx == r.mode_x && ky == r.mode_y) continue;
            EXPECT_GT(top, 20.0 * std::fabs(f.Amplitude(kx, ky, r))) << kx << ", " << ky;
        }
}

// Just below max_dt the run stays bounded; just above it the fastest
// mode grows by growth_per_call on every call, though the equations damp
// every mode.
TEST(LinearSimulationTest, TheTimeStepBoundIsExact) {
    struct Case {
        const char* name;
        double dx;
        int32_t width, height, steps;
        bool line;
        double u[6], v[6];
    } cases[] = {
        {"grid, stable reaction with large decay", 1.0, 16, 9, 5, false,
         {0.5, -0.2, 1, 10, 3, 0.4}, {0.1, 0.2, 0.3, 10, 5, 0.7}},
        {"line, decay four times the diffusion's share", 1.0, 0, 0, 2, true,
         {0, 0, 0.5, 10, 4, 0.5}, {0, 0, 0.5, 10, 6, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 0.01 is only a usable start value: max_dt depends on the rates, dx and the size, not
        // on dt. For the line case V's fastest mode decays at 6 + 4 * 0.5 = 8, so the bound is
        // about 2 / 8 = 0.25.
        ModelParams p = Record(0.01, c.dx, c.width, c.height, c.steps, c.u, c.v);
        const double bound = Analyse(p, c.line).max_dt;
        ASSERT_TRUE(std::isfinite(bound));

        p.dt = bound * (1.0 - 1e-6);
        PatternaLinearReport below = Analyse(p, c.line);
        EXPECT_NE(below.pattern, PATTERNA_LINEAR_EULER_UNSTABLE);
        {
            // The block releases this model before the second half of the test creates its own.
            Fields f(p, c.line);
            f.SeedNoise(below, 1e-3, 777u);
            const double start = f.MaxDeviation(below);
            double largest = start;
            for (int call = 0; call < 200; ++call) {
                f.Call();
                largest = std::fmax(largest, f.MaxDeviation(below));
            }
            ASSERT_EQ(below.pattern, PATTERNA_LINEAR_STABLE);
            // Ten times, not once, because U and V are coupled unevenly: a deviation can rise for
            // a while even though every mode shrinks in the end.
            EXPECT_LT(largest, 10.0 * start);
        }

        // At the bound the fastest mode's factor is -1, so a dt larger by a thousandth makes it
        // about 1 - 2 * 1.001 = -1.002.
        p.dt = bound * (1.0 + 1e-3);
        const PatternaLinearReport above = Analyse(p, c.line);
        EXPECT_EQ(above.pattern, PATTERNA_LINEAR_EULER_UNSTABLE);
        EXPECT_GT(above.growth_per_call, 1.0);
        Fields f(p, c.line);
        // The x and y parts of the Laplacian add up. On the line the height is 1 and mode_y is 0,
        // so the second term vanishes.
        const double sigma = Sigma(above.mode_x, f.width()) + Sigma(above.mode_y, f.height());
        const EulerMode m = DominantEulerMode(above, p, sigma);
        EXPECT_LT(m.mu, -1.0);  // the step overshoots: a sign change per step
        f.SeedMode(above, m, above.mode_x, above.mode_y, 1e-3);
        double before = f.Projection(above.mode_x, above.mode_y, above, m);
        for (int call = 0; call < 3; ++call) {
            f.Call();
            const double after = f.Projection(above.mode_x, above.mode_y, above, m);
            // The ratio is positive although the deviation changes sign at each step, because a
            // call makes an even number of steps. It can therefore be compared with
            // growth_per_call directly.
            EXPECT_TRUE(Near("growth per call", above.growth_per_call, after / before, 1e-10)) << call;
            before = after;
        }
    }
}

}  // namespace
}  // namespace patterna_test
