// The time steps RD and RD1: arithmetic, ghost handling, step counts.
#include <numeric>

#include "line/line.h"
#include "planar/planar.h"
#include "test_support.h"

namespace patterna_test {
namespace {

using patterna::kLineCells;
using patterna::kLineLength;

// The negative limits fix the order of the two tests. For p = -0.25 and limit -0.5 the limit is
// exceeded, so the result is -0.5; testing the sign first would give 0. For p = -0.75 the limit is
// not exceeded and the value, being negative, becomes 0. Every comparison with a NaN limit is
// false, so only the floor at zero is left.
TEST(ClampProduction, TestsTheUpperBoundFirst) {
    const double nan = std::nan("");
    struct Case { double p, limit, expected; };
    const Case cases[] = {
        {0.3, 0.5, 0.3},   {0.5, 0.5, 0.5},    {0.75, 0.5, 0.5},  {0.0, 0.5, 0.0},
        {-0.2, 0.5, 0.0},  {-0.25, -0.5, -0.5}, {-0.75, -0.5, 0.0}, {0.1, -0.5, -0.5},
        {5.0, nan, 5.0},   {-5.0, nan, 0.0},
    };
    for (const Case& c : cases) {
        // Compared as bit patterns, because == would accept -0.0 for 0.0.
        EXPECT_EQ(Bits(patterna::ClampProduction(c.p, c.limit)), Bits(c.expected))
            << "p=" << c.p << " limit=" << c.limit;
    }
    // A NaN production fails both comparisons and comes out as NaN; the NaN spreading test below
    // depends on that.
    EXPECT_TRUE(std::isnan(patterna::ClampProduction(nan, 1.0)));
    EXPECT_EQ(Bits(patterna::ClampProduction(-0.0, 1.0)), Bits(-0.0));  // not below zero
}

// The settings of the uniform-state example: the U production (0.6) is
// bounded to 0.5.
ModelParams UniformExampleParams(int32_t w, int32_t h) {
    ModelParams p = Params(w, h);
    p.dt = 0.1;
    p.dx = 1.0;
    p.steps = 1;
    p.u = {1.0, -1.0, 0.1, 0.5, 0.2, 0.1, 0, 0, 0, 0, {}};
    p.v = {0.5, 0.0, 0.0, 1.0, 0.3, 0.4, 0, 0, 0, 0, {}};
    return p;
}

class TimeStepTest : public ModelTest {};

TEST_F(TimeStepTest, UniformStateStaysUniform) {
    const ModelParams p = UniformExampleParams(5, 4);
    Initialize(p);
    auto& m = Model();
    FillField(m.u, [](int, int) { return 1.0; });
    FillField(m.v, [](int, int) { return 0.5; });
    // The loop covers both end ghosts as well. With a different value there the Laplacian would
    // not be zero in the end cells, and the line would not stay uniform.
    for (int32_t i = 0; i < kLineLength; ++i) {
        m.lineU[i] = 1.0;
        m.lineV[i] = 0.5;
    }
    RD(p);
    RD1(p);
    // The scratch fields hold the first Euler step, the fields the second.
    const double u1 = m.lineUNext[0], v1 = m.lineVNext[0];
    // U production is 1.0 - 0.5 + 0.1 = 0.6, cut to 0.5; less the decay 0.2 x 1.0 that leaves 0.3,
    // and 1.0 + 0.1 x 0.3 = 1.03. For V, 0.5 - 0.3 x 0.5 = 0.35 gives 0.535.
    EXPECT_DOUBLE_EQ(u1, 1.03);
    EXPECT_DOUBLE_EQ(v1, 0.535);
    const double u2 = m.lineU[0], v2 = m.lineV[0];
    // The second step starts from 1.03 and 0.535. The U production 0.595 is cut to 0.5 again, so U
    // gains 0.1 x (0.5 - 0.206) = 0.0294; V gains 0.1 x (0.515 - 0.1605) = 0.03545.
    EXPECT_NEAR(u2, 1.0594, 1e-12);
    EXPECT_NEAR(v2, 0.57045, 1e-12);
    // Runs over the full array including the ghosts, so the border refresh after both Euler steps
    // is checked too, in the scratch fields as well as in the final ones.
    for (int32_t x = 0; x < m.nx; ++x) {
        for (int32_t y = 0; y < m.ny; ++y) {
            EXPECT_EQ(m.uNext[x][y], u1);
            EXPECT_EQ(m.vNext[x][y], v1);
            EXPECT_EQ(m.u[x][y], u2);
            EXPECT_EQ(m.v[x][y], v2);
        }
    }
    for (int32_t i = 0; i < kLineLength; ++i) {
        EXPECT_EQ(m.lineUNext[i], u1);
        EXPECT_EQ(m.lineVNext[i], v1);
        EXPECT_EQ(m.lineU[i], u2);
        EXPECT_EQ(m.lineV[i], v2);
    }
}

// Random fields for the tests that compare whole states.
void RandomState(uint32_t seed) {
    ModelParams p = Params();
    p.u.seedMin = 0; p.u.seedMax = 100; p.u.scale = 1.0;
    p.v.seedMin = 0; p.v.seedMax = 100; p.v.scale = 1.0;
    // Reseeding on every call makes the same seed give the same state again. Tests that run twice
    // from one starting point rely on this.
    patterna::SeedRandom(&patterna::g_random, seed);
    SetInit(p);
    SetInit1(p);
    // The scratch fields get values too, so that every element that a
    // test compares is defined (the time steps overwrite them anyway).
    FillField(Model().uNext, [](int32_t x, int32_t y) { return x + 0.25 * y; });
    FillField(Model().vNext, [](int32_t x, int32_t y) { return x - 0.5 * y; });
    for (int32_t i = 0; i < kLineLength; ++i) {
        Model().lineUNext[i] = 0.125 * i;
        Model().lineVNext[i] = -0.125 * i;
    }
}

// Chosen so that both bounds of the production can act: U reaches its limit 0.2 once U - V exceeds
// 1.875, and the V production 0.1 x U - 0.15 is negative for U below 1.5. Callers set the step
// count themselves.
ModelParams ReactingParams(int32_t w, int32_t h) {
    ModelParams p = Params(w, h);
    p.dt = 0.05;
    p.dx = 1.1;  // dx^2 = 1.21, not a power of two
    p.u = {0.08, -0.08, 0.05, 0.2, 0.03, 0.02, 1.0, 0, 0, 0, {}};
    p.v = {0.1, 0.0, -0.15, 0.5, 0.06, 0.5, 1.0, 0, 0, 0, {}};
    return p;
}

// Every element of the four planar and the four line fields.
std::vector<uint64_t> WholeState() {
    auto& m = Model();
    std::vector<uint64_t> all;
    // The values are gathered as bits, so two equal NaNs compare equal and 0.0 differs from -0.0.
    for (double** f : {m.u, m.v, m.uNext, m.vNext}) {
        const auto b = FieldBits(f);
        all.insert(all.end(), b.begin(), b.end());
    }
    for (double* f : {m.lineU, m.lineV, m.lineUNext, m.lineVNext}) {
        const auto b = LineBits(f);
        all.insert(all.end(), b.begin(), b.end());
    }
    return all;
}

// An independent evaluation of the time steps, written out from the
// formulas with their binding parentheses, on plain copies of the fields.
using Grid = std::vector<std::vector<double>>;

// Has to test the limit before the sign, like ClampProduction, or negative limits would give other
// results.
double Clamp(double q, double limit) { return limit < q ? limit : (q < 0 ? 0.0 : q); }

// Here c is the species' own concentration, used for the decay, while u and v feed the production
// of either species.
double Rate(double c, double u, double v, double laplacian, const SpeciesParams& s, double dx2) {
    const double production = Clamp((u * s.coefU + v * s.coefV) + s.constant, s.limit);
    // The Laplacian is multiplied by the diffusion before the division. Results are compared bit
    // for bit, so an algebraically equal form, such as multiplying by 1 / dx2, could round
    // differently and fail the tests.
    return (production - s.decay * c) + (laplacian * s.diffusion) / dx2;
}

// One Euler step of the plane followed by the zero-flux refresh (every
// border element a copy of its nearest interior element).
void OraclePlanarStep(const Grid& a, const Grid& b, Grid& a2, Grid& b2, const ModelParams& p) {
    // The sizes include the ghosts, so the interior runs from 1 to nx - 2 and from 1 to ny - 2.
    const int nx = static_cast<int>(a.size()), ny = static_cast<int>(a[0].size());
    const double dx2 = p.dx * p.dx;
    for (int x = 1; x <= nx - 2; ++x) {
        for (int y = 1; y <= ny - 2; ++y) {
            const double U = a[x][y], V = b[x][y];
            // The order of the four neighbours is part of the check, since floating-point addition
            // is not associative.
            const double lU = (((a[x - 1][y] + a[x + 1][y]) + a[x][y + 1]) + a[x][y - 1]) - 4 * U;
            const double lV = (((b[x - 1][y] + b[x + 1][y]) + b[x][y + 1]) + b[x][y - 1]) - 4 * V;
            // Reads only the old grids and writes only the new ones, so each cell sees its
            // neighbours as they were before the step.
            a2[x][y] = U + p.dt * Rate(U, U, V, lU, p.u, dx2);
            b2[x][y] = V + p.dt * Rate(V, U, V, lV, p.v, dx2);
        }
    }
    for (int x = 0; x < nx; ++x) {
        for (int y = 0; y < ny; ++y) {
            // Clamping both indices sends an interior element to itself and a corner to its
            // diagonal neighbour: (0, 0) copies (1, 1). The sources are interior elements, which
            // this loop leaves unchanged, so the order of the copies does not matter.
            const int cx = std::min(std::max(x, 1), nx - 2), cy = std::min(std::max(y, 1), ny - 2);
            a2[x][y] = a2[cx][cy];
            b2[x][y] = b2[cx][cy];
        }
    }
}

void OracleLineStep(const std::vector<double>& a, const std::vector<double>& b,
                    std::vector<double>& a2, std::vector<double>& b2, const ModelParams& p) {
    const double dx2 = p.dx * p.dx;
    for (int i = 1; i <= kLineCells; ++i) {
        const double U = a[i], V = b[i];
        a2[i] = U + p.dt * Rate(U, U, V, (a[i - 1] + a[i + 1]) - 2 * U, p.u, dx2);
        b2[i] = V + p.dt * Rate(V, U, V, (b[i - 1] + b[i + 1]) - 2 * V, p.v, dx2);
    }
    // The ends can be copied only after the loop, which computes the new first and last cells.
    a2[0] = a2[1];
    b2[0] = b2[1];
    a2[kLineLength - 1] = a2[kLineCells];
    b2[kLineLength - 1] = b2[kLineCells];
}

// Copies the ghosts along with the cells, because the first step of the oracle must read the same
// stale ghosts as the library.
Grid CopyField(double* const* f) {
    Grid g(static_cast<size_t>(Model().nx));
    for (int32_t x = 0; x < Model().nx; ++x) g[x].assign(f[x], f[x] + Model().ny);
    return g;
}

// Lists x outermost and y innermost; the result is only comparable with FieldBits if both use the
// same order.
std::vector<uint64_t> GridBits(const Grid& g) {
    std::vector<uint64_t> out;
    for (const auto& column : g)
        for (double d : column) out.push_back(Bits(d));
    return out;
}

TEST_F(TimeStepTest, FieldsFollowTheFormulasWithTheirGrouping) {
    // Two iterations from a state with stale ghosts next to every border:
    // the fields hold the fourth Euler step, the scratch fields the third.
    ModelParams p = ReactingParams(9, 7);
    p.steps = 2;
    Initialize(p);
    RandomState(11u);
    // Host cell (x, y) is element [x + 1][y + 1], so this edit changes u[1][4] and leaves its
    // ghost u[0][4] as it was.
    SetValueU(0, 3, 0.9);
    SetValueV(8, 0, 0.1);
    SetValueU(4, 6, -0.2);
    SetValueV1(0, 0.8);
    SetValueU1(149, 0.05);
    // Taken after the edits and before RD. The second pair starts as copies to get its size, since
    // the oracle writes by index and does not resize.
    Grid a = CopyField(Model().u), b = CopyField(Model().v), a2 = a, b2 = b;
    std::vector<double> la(Model().lineU, Model().lineU + kLineLength);
    std::vector<double> lb(Model().lineV, Model().lineV + kLineLength), la2 = la, lb2 = lb;
    RD(p);
    RD1(p);
    // Each iteration makes two Euler steps, fields to scratch and back. After three steps and
    // their swaps, a, b, la and lb hold step three, which is what the scratch fields should
    // contain.
    for (int step = 0; step < 3; ++step) {
        OraclePlanarStep(a, b, a2, b2, p);
        OracleLineStep(la, lb, la2, lb2, p);
        std::swap(a, a2);
        std::swap(b, b2);
        std::swap(la, la2);
        std::swap(lb, lb2);
    }
    EXPECT_EQ(FieldBits(Model().uNext), GridBits(a));
    EXPECT_EQ(FieldBits(Model().vNext), GridBits(b));
    EXPECT_EQ(LineBits(Model().lineUNext), Bits(la));
    EXPECT_EQ(LineBits(Model().lineVNext), Bits(lb));
    // The fourth step is not followed by a swap, so its results are in a2, b2, la2 and lb2.
    OraclePlanarStep(a, b, a2, b2, p);
    OracleLineStep(la, lb, la2, lb2, p);
    EXPECT_EQ(FieldBits(Model().u), GridBits(a2));
    EXPECT_EQ(FieldBits(Model().v), GridBits(b2));
    EXPECT_EQ(LineBits(Model().lineU), Bits(la2));
    EXPECT_EQ(LineBits(Model().lineV), Bits(lb2));
}

TEST_F(TimeStepTest, StepCountsBelowOneChangeNothing) {
    // INT32_MIN also covers a loop that would decrement the count or negate it, where the value
    // would overflow.
    for (int32_t steps : {0, -1, INT32_MIN}) {
        ModelParams p = ReactingParams(7, 3);
        p.steps = steps;
        Initialize(p);
        RandomState(3u);
        SetValueU(0, 0, 9.0);  // leaves a stale ghost that a refresh would fix
        SetValueU1(0, 9.0);
        const auto before = WholeState();
        RD(p);
        RD1(p);
        EXPECT_EQ(WholeState(), before) << "steps=" << steps;
    }
}

TEST_F(TimeStepTest, OneCallOfThreeStepsEqualsThreeCallsOfOne) {
    ModelParams p = ReactingParams(9, 7);
    Initialize(p);
    RandomState(5u);
    SetValueU(8, 6, 2.0);  // a stale ghost, consumed by the first step only
    SetValueV1(149, 2.0);
    p.steps = 3;
    RD(p);
    RD1(p);
    const auto once = WholeState();
    // The same seed and the same edits rebuild the starting state, stale ghosts included, before
    // the run in single steps.
    RandomState(5u);
    SetValueU(8, 6, 2.0);
    SetValueV1(149, 2.0);
    p.steps = 1;
    for (int i = 0; i < 3; ++i) {
        RD(p);
        RD1(p);
    }
    EXPECT_EQ(WholeState(), once);
}

TEST_F(TimeStepTest, ScratchContentsBeforeACallHaveNoEffect) {
    ModelParams p = ReactingParams(6, 6);
    p.steps = 2;
    Initialize(p);
    std::vector<uint64_t> results[2];
    // NaN would spread into the result if a step read a scratch element before writing it, and
    // -1e300 would swamp any sum. As WholeState includes the scratch fields, their ghosts must
    // have been rewritten as well.
    const double garbage[2] = {std::nan(""), -1e300};
    for (int run = 0; run < 2; ++run) {
        RandomState(8u);
        auto& m = Model();
        FillField(m.uNext, [&](int, int) { return garbage[run]; });
        FillField(m.vNext, [&](int, int) { return garbage[run]; });
        std::fill(m.lineUNext, m.lineUNext + kLineLength, garbage[run]);
        std::fill(m.lineVNext, m.lineVNext + kLineLength, garbage[run]);
        RD(p);
        RD1(p);
        results[run] = WholeState();
    }
    EXPECT_EQ(results[0], results[1]);
}

// Leaves out the ghosts, which only repeat edge cells and would count them twice.
double PlanarInteriorSum(double* const* f) {
    double s = 0.0;
    for (int32_t x = 1; x <= Model().nx - 2; ++x)
        for (int32_t y = 1; y <= Model().ny - 2; ++y) s += f[x][y];
    return s;
}

// With dt x diffusion / dx^2 = 0.1, one Euler step moves a tenth of the difference between two
// neighbours.
ModelParams DiffusionOnly() {
    ModelParams p = Params(6, 5);
    p.dt = 0.1;
    p.dx = 1.0;
    p.steps = 1;
    p.u.diffusion = 1.0;
    return p;
}

TEST_F(TimeStepTest, FirstPlanarStepAfterAnEdgeEditReadsTheStaleGhost) {
    // One unit in an edge cell: its stale ghost neighbour still holds 0, so
    // the first step loses a tenth through it; with the ghost current the
    // total is conserved.
    const ModelParams p = DiffusionOnly();
    struct Edge { int32_t x, y, gx, gy; };  // host cell and its ghost element
    const Edge edges[] = {{0, 2, 0, 3}, {5, 2, 7, 3}, {3, 0, 4, 0}, {3, 4, 4, 6}};
    for (const Edge& e : edges) {
        Initialize(p);
        SetZero();
        SetValueU(e.x, e.y, 1.0);
        RD(p);
        // The tenth that flows into the ghost is lost when the refresh overwrites it. The second
        // Euler step reads refreshed ghosts and loses nothing more, so 0.9 remains.
        EXPECT_NEAR(PlanarInteriorSum(Model().u), 0.9, 1e-12) << e.x << "," << e.y;
        SetZero();
        SetValueU(e.x, e.y, 1.0);
        Model().u[e.gx][e.gy] = 1.0;  // as a refresh would have left it
        RD(p);
        EXPECT_NEAR(PlanarInteriorSum(Model().u), 1.0, 1e-12) << e.x << "," << e.y;
    }
}

TEST_F(TimeStepTest, FirstLineStepAfterAnEndEditReadsTheStaleGhost) {
    const ModelParams p = DiffusionOnly();
    Initialize(p);
    auto& m = Model();
    const double* u = m.lineU;
    const auto sum = [&] { return std::accumulate(u + 1, u + 1 + kLineCells, 0.0); };

    SetZero1();
    SetValueU1(0, 1.0);
    RD1(p);
    // With the ghost at 0 the first step gives 0.8 and 0.1, and the refresh sets the ghost to 0.8.
    // The second gives 0.8 + 0.1 x (0.8 + 0.1 - 1.6) = 0.73.
    EXPECT_NEAR(u[1], 0.73, 1e-12);
    EXPECT_NEAR(u[2], 0.16, 1e-12);
    EXPECT_NEAR(u[3], 0.01, 1e-12);
    EXPECT_EQ(u[0], u[1]);
    EXPECT_NEAR(sum(), 0.9, 1e-12);

    SetZero1();
    SetValueU1(0, 1.0);
    m.lineU[0] = 1.0;
    RD1(p);
    // With the ghost at 1 the first step gives 0.9 and 0.1, the second 0.9 + 0.1 x (0.9 + 0.1 -
    // 1.8) = 0.82.
    EXPECT_NEAR(u[1], 0.82, 1e-12);
    EXPECT_NEAR(u[2], 0.17, 1e-12);
    EXPECT_NEAR(u[3], 0.01, 1e-12);
    EXPECT_NEAR(sum(), 1.0, 1e-12);

    SetZero1();
    SetValueU1(149, 1.0);
    // The mirror case at the far end: cell 149 is element 150 and its ghost is element 151.
    m.lineU[151] = 1.0;
    RD1(p);
    EXPECT_NEAR(u[150], 0.82, 1e-12);
    EXPECT_NEAR(u[149], 0.17, 1e-12);
    EXPECT_NEAR(u[148], 0.01, 1e-12);
}

TEST_F(TimeStepTest, DiffusionConservesTheTotalWithCurrentGhosts) {
    ModelParams p = Params(13, 9);
    // The larger ratio is 0.02 x 3.0 / 0.81, about 0.074, below the stability bound of 0.25 for
    // this explicit scheme in the plane. The 100 Euler steps therefore stay bounded, and the
    // totals drift only by rounding.
    p.dt = 0.02;
    p.dx = 0.9;
    p.steps = 50;
    p.u.diffusion = 1.5;
    p.v.diffusion = 3.0;
    Initialize(p);
    RandomState(21u);
    const double u0 = PlanarInteriorSum(Model().u), v0 = PlanarInteriorSum(Model().v);
    const double* lu = Model().lineU;
    const double l0 = std::accumulate(lu + 1, lu + 1 + kLineCells, 0.0);
    RD(p);
    RD1(p);
    EXPECT_NEAR(PlanarInteriorSum(Model().u), u0, 1e-9);
    EXPECT_NEAR(PlanarInteriorSum(Model().v), v0, 1e-9);
    EXPECT_NEAR(std::accumulate(lu + 1, lu + 1 + kLineCells, 0.0), l0, 1e-9);
}

TEST_F(TimeStepTest, ProductionBoundsAsTheLineShowsThem) {
    // Zero fields, dt 0.1, one call: two Euler steps of the bounded
    // production alone.
    struct Case { double limit, constant, expected; };
    // Two steps add 2 x 0.1 times the bounded production: 0.75 is cut to 0.5 and gives 0.1, and a
    // limit of -0.3 below the constant 0.2 gives -0.06. The constant -0.5 does not exceed -0.3, so
    // it becomes 0.
    const Case cases[] = {{0.5, 0.75, 0.1}, {0.5, 0.5, 0.1}, {0.5, -0.2, 0.0},
                          {-0.3, 0.2, -0.06}, {-0.3, -0.5, 0.0}};
    for (const Case& c : cases) {
        ModelParams p = Params(2, 2);
        p.dt = 0.1;
        p.dx = 1.0;
        p.steps = 1;
        p.u.limit = c.limit;
        p.u.constant = c.constant;
        Initialize(p);
        SetZero();
        SetZero1();
        RD(p);
        RD1(p);
        EXPECT_NEAR(Model().lineU[75], c.expected, 1e-15) << c.limit << " " << c.constant;
        EXPECT_NEAR(Model().u[1][2], c.expected, 1e-15);
    }
}

TEST_F(TimeStepTest, NaNSpreadsOneCellPerEulerStep) {
    // All coefficients zero: a NaN still spreads through the Laplacian
    // (NaN x 0) and into V through the production (NaN x 0 passes the
    // bound).
    ModelParams p = Params(11, 11);
    p.dt = 0.1;
    p.dx = 1.0;
    p.steps = 1;
    Initialize(p);
    SetZero();
    SetZero1();
    SetValueU(5, 5, std::nan(""));
    SetValueU1(75, std::nan(""));
    RD(p);
    RD1(p);
    auto& m = Model();
    int nanU = 0, nanV = 0;
    for (int32_t x = 1; x <= 11; ++x) {
        for (int32_t y = 1; y <= 11; ++y) {
            // Cell (5, 5) is element (6, 6). V lags by one step, because it first receives the NaN
            // from U at the same cell. The diamonds hold 1 + 4 + 8 = 13 and 1 + 4 = 5 elements,
            // and the 11 by 11 grid keeps them clear of the border.
            const int dist = std::abs(x - 6) + std::abs(y - 6);
            EXPECT_EQ(std::isnan(m.u[x][y]), dist <= 2) << x << "," << y;
            EXPECT_EQ(std::isnan(m.v[x][y]), dist <= 1) << x << "," << y;
            nanU += std::isnan(m.u[x][y]);
            nanV += std::isnan(m.v[x][y]);
        }
    }
    EXPECT_EQ(nanU, 13);
    EXPECT_EQ(nanV, 5);
    for (int32_t i = 1; i <= kLineCells; ++i) {
        EXPECT_EQ(std::isnan(m.lineU[i]), std::abs(i - 76) <= 2) << i;
        EXPECT_EQ(std::isnan(m.lineV[i]), std::abs(i - 76) <= 1) << i;
    }
}

TEST_F(TimeStepTest, ZeroSpacingMakesEveryInteriorCellNonFinite) {
    ModelParams p = ReactingParams(4, 3);
    p.dx = 0.0;
    p.steps = 1;
    p.v.diffusion = 0.0;  // 0 / 0 still gives NaN
    Initialize(p);
    RandomState(2u);
    RD(p);
    RD1(p);
    auto& m = Model();
    for (int32_t x = 1; x <= 4; ++x) {
        for (int32_t y = 1; y <= 3; ++y) {
            // The first step divides by zero and gives an infinity or a NaN. The second adds its
            // change to that value, which cannot become finite again.
            EXPECT_FALSE(std::isfinite(m.u[x][y]));
            EXPECT_FALSE(std::isfinite(m.v[x][y]));
        }
    }
    for (int32_t i = 1; i <= kLineCells; ++i) {
        EXPECT_FALSE(std::isfinite(m.lineU[i]));
        EXPECT_FALSE(std::isfinite(m.lineV[i]));
    }
}

// All four neighbours of the only cell are ghosts equal to it, so the Laplacian is exactly zero
// and the diffusion coefficient must not change a single bit.
TEST_F(TimeStepTest, SingleCellWithCurrentGhostsFeelsNoDiffusion) {
    std::vector<uint64_t> results;
    for (double diffusion : {0.0, 7.5}) {
        ModelParams p = ReactingParams(1, 1);
        p.steps = 4;
        p.u.diffusion = diffusion;
        p.v.diffusion = diffusion;
        Initialize(p);
        RandomState(17u);
        RD(p);
        results.push_back(Bits(Model().u[1][1]));
        results.push_back(Bits(Model().v[1][1]));
    }
    // Entries 0 and 1 are U and V without diffusion, entries 2 and 3 the same with 7.5.
    EXPECT_EQ(results[0], results[2]);
    EXPECT_EQ(results[1], results[3]);
}

TEST_F(TimeStepTest, EmptyGridsOnlyRefreshTheBorder) {
    for (const auto& size : {std::pair<int, int>{0, 4}, {4, 0}}) {
        ModelParams p = ReactingParams(size.first, size.second);
        p.steps = 2;
        Initialize(p);
        auto& m = Model();
        // Gives every element a different value, so a copy from the wrong place shows. Without
        // interior cells, the refresh can only copy border elements from one another, and the
        // number of refreshes may matter.
        const auto fill = [](int x, int y) { return 1.0 + x + 10.0 * y; };
        FillField(m.u, fill);
        FillField(m.v, fill);
        RD(p);
        const auto u = FieldBits(m.u), v = FieldBits(m.v);
        // Two iterations refresh (u, v) twice and update no cell.
        FillField(m.u, fill);
        FillField(m.v, fill);
        patterna::RefreshBorder(m.u, m.v, m.nx, m.ny);
        patterna::RefreshBorder(m.u, m.v, m.nx, m.ny);
        EXPECT_EQ(FieldBits(m.u), u);
        EXPECT_EQ(FieldBits(m.v), v);
    }
}

TEST_F(TimeStepTest, TheGridIsTheOneOfInitializeWhateverTheRecordSays) {
    ModelParams p = ReactingParams(5, 4);
    p.steps = 2;
    Initialize(p);
    RandomState(9u);
    RD(p);
    const auto expected = WholeState();
    RandomState(9u);
    ModelParams other = p;
    // The arrays were sized by Initialize for 5 by 4 cells; a step that took its bounds from this
    // record would run past them or do nothing.
    other.width = 500;
    other.height = -3;
    std::memset(other.reserved, 0xAB, sizeof other.reserved);
    std::memset(other.u.reserved, 0xCD, sizeof other.u.reserved);
    other.u.scale = 123.0;  // not read by the time step
    other.v.color = -1;
    RD(other);
    EXPECT_EQ(WholeState(), expected);
}

}  // namespace
}  // namespace patterna_test
