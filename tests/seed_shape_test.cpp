// PatternaSeedShape and PatternaSeedShapeLine, and the sine of a turn
// that puts the band's edge.
#include <cmath>
#include <string>
#include <vector>

#include "analysis/sine.h"
#include "test_support.h"

namespace patterna_test {
namespace {

class SeedShapeTest : public ModelTest {};

// A record whose scales make the painted values 1.5 (U) and 0.25 (V) from
// 75 and 50 percent.
ModelParams ShapeRecord(int32_t width, int32_t height) {
    ModelParams p = Params(width, height);
    p.u.scale = 2.0;
    p.v.scale = 0.5;
    return p;
}

constexpr double kInsideU = 1.5, kInsideV = 0.25, kOutside = -7.0;

// Fills the interior with kOutside, paints, and returns for each row y the
// cells of U that hold kInsideU, as a string of '#' and '.', checking that
// V agrees and that nothing else changed.
std::vector<std::string> Painted(int32_t width, int32_t height, int32_t shape, int32_t size, int32_t wave) {
    const ModelParams p = ShapeRecord(width, height);
    Initialize(p);
    std::vector<double> u(static_cast<size_t>(width) * height, kOutside), v = u;
    PatternaWriteFields(u.data(), v.data());
    EXPECT_EQ(PatternaSeedShape(p, shape, size, wave, 75.0, 50.0), 0);
    PatternaReadFields(u.data(), v.data());
    std::vector<std::string> rows;
    for (int32_t y = 0; y < height; ++y) {
        std::string row;
        for (int32_t x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(x) + static_cast<size_t>(y) * width;
            const bool in = u[i] == kInsideU;
            EXPECT_TRUE(in || u[i] == kOutside) << x << ", " << y;
            EXPECT_EQ(v[i], in ? kInsideV : kOutside) << x << ", " << y;
            row += in ? '#' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

TEST_F(SeedShapeTest, SquaresSitInTheMiddleRoundingTowardTheTopLeft) {
    const struct {
        int32_t width, height, size;
        std::vector<std::string> rows;
    } cases[] = {
        {7, 5, 3, {".......", "..###..", "..###..", "..###..", "......."}},
        {6, 4, 3, {".###..", ".###..", ".###..", "......"}},   // x0 = 3 / 2 = 1, y0 = 1 / 2 = 0
        {4, 3, 1, {"....", ".#..", "...."}},
        {3, 2, 3, {"###", "###"}},                           // taller than the grid: clipped
        {1, 1, 6, {"#"}},                                     // a line preset's plane
        {2, 3, 9, {"##", "##", "##"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Painted(c.width, c.height, PATTERNA_SHAPE_SQUARE, c.size, 0), c.rows)
            << c.width << " x " << c.height << ", size " << c.size;
    }
}

// The cells of the band on row y of h rows: those left of size + wave / 2
// (1 + sin(2 pi y / h)).  On the quarter turns the sine is 0, 1, 0 or -1
// and the edge a whole or half number; elsewhere it comes from the
// platform's sine in long double, on rows chosen so that no edge falls
// within 1e-9 of a cell boundary.
int32_t BandCells(int32_t width, int32_t height, int32_t size, int32_t wave, int32_t y) {
    long double edge;
    if (4 * y % height == 0) {
        const int32_t sines[] = {0, 1, 0, -1};
        edge = size + wave * (1.0L + sines[4 * y / height]) / 2.0L;
    } else {
        const long double pi = 3.141592653589793238462643383279L;
        edge = size + wave / 2.0L * (1.0L + std::sin(2.0L * pi * y / height));
        EXPECT_GT(std::fabs(edge - std::round(edge)), 1e-9L) << "row " << y << " sits on a cell boundary";
    }
    const long double cells = std::ceil(edge);
    return cells < width ? static_cast<int32_t>(cells) : width;
}

TEST_F(SeedShapeTest, BandsSwingOnePeriodFromTheTopRow) {
    const struct {
        int32_t width, height, size, wave;
    } cases[] = {{12, 10, 3, 4}, {40, 37, 5, 20}, {9, 7, 2, 11}, {128, 128, 3, 45}, {30, 127, 3, 45}};
    for (const auto& c : cases) {
        const std::vector<std::string> rows = Painted(c.width, c.height, PATTERNA_SHAPE_BAND, c.size, c.wave);
        for (int32_t y = 0; y < c.height; ++y) {
            const int32_t cells = BandCells(c.width, c.height, c.size, c.wave, y);
            EXPECT_EQ(rows[y], std::string(cells, '#') + std::string(c.width - cells, '.'))
                << c.width << " x " << c.height << ", size " << c.size << ", wave " << c.wave << ", row " << y;
        }
    }
}

TEST_F(SeedShapeTest, BandEdgesOnTheQuarterTurnsAreExact) {
    // With h a multiple of 4 the rows 0, h/4, h/2, 3h/4 reach exactly size
    // + wave/2, size + wave, size + wave/2 and size: a sine a unit off at
    // the quarter turns would move an edge by a cell there.
    const std::vector<std::string> rows = Painted(10, 8, PATTERNA_SHAPE_BAND, 3, 4);
    EXPECT_EQ(rows[0], "#####.....");
    EXPECT_EQ(rows[2], "#######...");
    EXPECT_EQ(rows[4], "#####.....");
    EXPECT_EQ(rows[6], "###.......");
    // Without a wave the band is the first size columns, clipped to the grid.
    EXPECT_EQ(Painted(4, 2, PATTERNA_SHAPE_BAND, 2, 0), (std::vector<std::string>{"##..", "##.."}));
    EXPECT_EQ(Painted(4, 2, PATTERNA_SHAPE_BAND, 9, 0), (std::vector<std::string>{"####", "####"}));
}

TEST_F(SeedShapeTest, PaintingRefreshesTheBorderAndKeepsTheRest) {
    const ModelParams p = ShapeRecord(6, 5);
    Initialize(p);
    PatternaSeedRandom(3);
    SetInit(p);
    const std::vector<uint64_t> beforeU = FieldBits(Model().u), beforeV = FieldBits(Model().v);
    ASSERT_EQ(PatternaSeedShape(p, PATTERNA_SHAPE_BAND, 1, 0, 75.0, 50.0), 0);
    const std::vector<uint64_t> afterU = FieldBits(Model().u), afterV = FieldBits(Model().v);
    for (int32_t x = 0; x < Model().nx; ++x) {
        for (int32_t y = 0; y < Model().ny; ++y) {
            // Column 1 is the band, its top and bottom ghosts mirror it,
            // and so does the ghost column 0, corners included.
            const size_t i = static_cast<size_t>(x) * Model().ny + y;
            const bool painted = x <= 1;
            EXPECT_EQ(afterU[i], painted ? Bits(kInsideU) : beforeU[i]) << x << ", " << y;
            EXPECT_EQ(afterV[i], painted ? Bits(kInsideV) : beforeV[i]) << x << ", " << y;
        }
    }
}

TEST_F(SeedShapeTest, LineShapes) {
    const struct {
        int32_t shape, size, k0, k1;
    } cases[] = {
        {PATTERNA_SHAPE_SQUARE, 6, 72, 78},   {PATTERNA_SHAPE_SQUARE, 7, 71, 78},
        {PATTERNA_SHAPE_SQUARE, 150, 0, 150}, {PATTERNA_SHAPE_SQUARE, 200, 0, 150},
        {PATTERNA_SHAPE_BAND, 3, 0, 3},       {PATTERNA_SHAPE_BAND, 151, 0, 150},
    };
    const ModelParams p = ShapeRecord(1, 1);
    Initialize(p);
    for (const auto& c : cases) {
        SetZero1();
        ASSERT_EQ(PatternaSeedShapeLine(p, c.shape, c.size, 75.0, 50.0), 0);
        for (int32_t k = 0; k < patterna::kLineCells; ++k) {
            const bool in = k >= c.k0 && k < c.k1;
            EXPECT_EQ(Model().lineU[k + 1], in ? kInsideU : 0.0) << c.shape << ", " << c.size << ", " << k;
            EXPECT_EQ(Model().lineV[k + 1], in ? kInsideV : 0.0) << c.shape << ", " << c.size << ", " << k;
        }
        // The ends mirror the cells next to them.
        EXPECT_EQ(Model().lineU[0], Model().lineU[1]);
        EXPECT_EQ(Model().lineV[151], Model().lineV[150]);
    }
}

// The painted value is u * scale / 100 rounded once after an exact product:
// the double nearest the exact fraction, which taking a hundredth of the
// scale first misses by a unit in the last place on each of these.
TEST_F(SeedShapeTest, ValuesArePercentsOfTheScaleRoundedOnce) {
    const struct {
        double percent, scale, value;  // value: the double nearest percent * scale / 100
    } cases[] = {{11.0, 3.0, 0.33}, {37.0, 6.0, 2.22}, {7.0, 2.5, 0.175}, {33.0, 2.5, 0.825}};
    for (const auto& c : cases) {
        for (const bool inV : {false, true}) {
            ModelParams p = Params(3, 3);
            (inV ? p.v : p.u).scale = c.scale;
            Initialize(p);
            const double u = inV ? 0.0 : c.percent, v = inV ? c.percent : 0.0;
            ASSERT_EQ(PatternaSeedShape(p, PATTERNA_SHAPE_SQUARE, 1, 0, u, v), 0);
            ASSERT_EQ(PatternaSeedShapeLine(p, PATTERNA_SHAPE_BAND, 1, u, v), 0);
            const double planar = (inV ? Model().v : Model().u)[2][2];
            const double line = (inV ? Model().lineV : Model().lineU)[1];
            EXPECT_EQ(Bits(planar), Bits(c.value)) << c.percent << " % of " << c.scale << (inV ? " (V)" : " (U)");
            EXPECT_EQ(Bits(line), Bits(c.value)) << c.percent << " % of " << c.scale << (inV ? " (V, line)" : " (U, line)");
        }
    }
}

TEST_F(SeedShapeTest, RefusalsChangeNothing) {
    const ModelParams p = ShapeRecord(5, 4);
    EXPECT_EQ(PatternaSeedShape(p, PATTERNA_SHAPE_SQUARE, 2, 0, 1.0, 1.0), -1) << "no model";
    EXPECT_EQ(PatternaSeedShapeLine(p, PATTERNA_SHAPE_SQUARE, 2, 1.0, 1.0), -1) << "no model";
    Initialize(p);
    PatternaSeedRandom(8);
    SetInit(p);
    SetInit1(p);
    const std::vector<uint64_t> u = FieldBits(Model().u), v = FieldBits(Model().v);
    const std::vector<uint64_t> lineU = LineBits(Model().lineU);
    const struct {
        int32_t shape, size, wave;
    } planar[] = {{0, 2, 0}, {3, 2, 0}, {PATTERNA_SHAPE_SQUARE, 0, 0}, {PATTERNA_SHAPE_BAND, -1, 0},
                  {PATTERNA_SHAPE_BAND, 2, -1}, {PATTERNA_SHAPE_SQUARE, 2, 1}};
    for (const auto& c : planar) {
        EXPECT_EQ(PatternaSeedShape(p, c.shape, c.size, c.wave, 1.0, 1.0), -1)
            << c.shape << ", " << c.size << ", " << c.wave;
    }
    const struct {
        int32_t shape, size;
    } line[] = {{0, 2}, {3, 2}, {PATTERNA_SHAPE_SQUARE, 0}, {PATTERNA_SHAPE_BAND, INT32_MIN}};
    for (const auto& c : line) EXPECT_EQ(PatternaSeedShapeLine(p, c.shape, c.size, 1.0, 1.0), -1) << c.shape;
    EXPECT_EQ(FieldBits(Model().u), u);
    EXPECT_EQ(FieldBits(Model().v), v);
    EXPECT_EQ(LineBits(Model().lineU), lineU);
}

// sin(2 pi t) from the platform's sine and cosine, the turn first folded
// (exactly) onto an eighth of a turn, where the rounding of the argument
// itself costs least: long double is only double under valgrind.
long double PlatformSinOfTurn(double t) {
    const long double pi = 3.141592653589793238462643383279L;
    double r = t, sign = 1.0;
    if (r >= 0.5) r = r - 0.5, sign = -1.0;  // half a turn on: the sine changes sign
    if (r > 0.25) r = 0.5 - r;                // mirrored about the quarter turn
    return sign * (r <= 0.125 ? std::sin(2.0L * pi * r) : std::cos(2.0L * pi * (0.25 - r)));
}

TEST(SinOfTurn, FollowsTheSineAndIsExactOnTheQuarterTurns) {
    EXPECT_EQ(Bits(patterna::SinOfTurn(0.0)), Bits(0.0));
    EXPECT_EQ(patterna::SinOfTurn(0.25), 1.0);
    EXPECT_EQ(patterna::SinOfTurn(0.5), 0.0);
    EXPECT_EQ(patterna::SinOfTurn(0.75), -1.0);
    for (int i = 0; i < 4096; ++i) {
        const double t = i / 4096.0 + 1.0 / 65536.0 * (i % 7);
        if (t >= 1.0) continue;
        // Within two units in the last place of values near 1.
        EXPECT_NEAR(static_cast<long double>(patterna::SinOfTurn(t)), PlatformSinOfTurn(t), 4.5e-16L) << t;
    }
}

}  // namespace
}  // namespace patterna_test
