// The colour view and the profile bars.
#include <array>

#include "common/cell_math.h"
#include "test_support.h"

namespace patterna_test {
namespace {

const double kNan = std::nan("");

TEST(TruncateToInt32, TruncatesTowardZeroAndMapsTheRestToTheMinimum) {
    struct Case { double x; int32_t expected; };
    const Case cases[] = {
        {0.0, 0},         {254.99, 254},   {127.5, 127},       {-0.5, 0},
        {-1.5, -1},       {-10.7, -10},    {2147483647.0, INT32_MAX},
        {2147483647.9, INT32_MAX},         {2147483648.0, INT32_MIN},
        {-2147483648.0, INT32_MIN},        {-2147483648.9, INT32_MIN},
        {-2147483649.0, INT32_MIN},        {1e300, INT32_MIN},
        {kNan, INT32_MIN}, {kInf, INT32_MIN}, {-kInf, INT32_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(patterna::TruncateToInt32(c.x), c.expected) << c.x;
}

// Renders one cell with the given concentrations and settings.
std::array<int, 3> ViewOfOneCell(double u, double v, double uScale, double vScale,
                                 int32_t uColor, int32_t vColor) {
    ModelParams p = Params(1, 1);
    p.u.scale = uScale;
    p.v.scale = vScale;
    p.u.color = uColor;
    p.v.color = vColor;
    Initialize(p);
    SetZero();
    SetValueU(0, 0, u);
    SetValueV(0, 0, v);
    SetView(p);
    return {GetViewR()[0], GetViewG()[0], GetViewB()[0]};
}

using ViewsTest = ModelTest;

TEST_F(ViewsTest, ColourOfACell) {
    struct Case {
        double u, v, uScale, vScale;
        int32_t uColor, vColor;
        std::array<int, 3> rgb;
    };
    const Case cases[] = {
        {0.0, 0.0, 1.0, 1.0, 0xFFFFFF, 0xFFFFFF, {0, 0, 0}},           // black
        {2.0, 0.0, 2.0, 1.0, 0x123456, 0xFFFFFF, {0x56, 0x34, 0x12}},  // full scale
        {4.0, 0.0, 2.0, 1.0, 0x123456, 0xFFFFFF, {0x56, 0x34, 0x12}},  // capped at 1
        {0.5, 0.0, 1.0, 1.0, 0x0000FF, 0, {127, 0, 0}},                // 127.5
        {1.0, 1.0, 1.0, 1.0, 0x0000FF, 0x00FFC8, {255, 255, 0}},       // 455 capped
        {1.0, 0.0, 1.0, 1.0, static_cast<int32_t>(0xFF0000FFu), 0, {255, 0, 0}},  // top byte
        {-0.15, 0.0, 1.0, 1.0, 0x0A0A0A, 0, {255, 255, 255}},          // -1.5
        {-1.07, 0.0, 1.0, 1.0, 0x0A, 0, {246, 0, 0}},                  // -10.7
        {-0.05, 0.0, 1.0, 1.0, 0x0A, 0, {0, 0, 0}},                    // -0.5
        {0.3, 0.0, 0.0, 1.0, 0x102030, 0xFFFFFF, {0x30, 0x20, 0x10}},  // +inf capped
        {0.0, 1.0, 0.0, 1.0, 0x102030, 0xFFFFFF, {0, 0, 0}},           // 0/0
        {-0.3, 1.0, 0.0, 1.0, 0x102030, 0xFFFFFF, {0, 0, 0}},          // -inf
        {kNan, 1.0, 1.0, 1.0, 0x102030, 0xFFFFFF, {0, 0, 0}},
        {0.5, kNan, 1.0, 1.0, 0x102030, 0xFFFFFF, {0, 0, 0}},
        {0.25, 0.5, 1.0, 2.0, 0x640000, 0xC80000, {0, 0, 75}},         // 25 + 50
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ViewOfOneCell(c.u, c.v, c.uScale, c.vScale, c.uColor, c.vColor), c.rgb)
            << "u=" << c.u << " v=" << c.v << " scales " << c.uScale << "," << c.vScale;
    }
}

TEST_F(ViewsTest, PlanesAreRowMajorAndIgnoreTheGhostBorder) {
    ModelParams p = Params(3, 2);
    p.u.scale = 255.0;
    p.v.scale = 1.0;
    p.u.color = 0xFFFFFF;
    Initialize(p);
    SetZero();
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 2; ++y) SetValueU(x, y, 10.0 * x + y);
    SetView(p);
    const uint8_t* r = GetViewR();
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 2; ++y) EXPECT_EQ(r[x + y * 3], 10 * x + y);
    const std::vector<uint8_t> before(r, r + 6);
    // Changing every ghost cell leaves the image alone.
    auto& m = Model();
    FillField(m.u, [&](int x, int y) {
        const bool ghost = x == 0 || y == 0 || x == m.nx - 1 || y == m.ny - 1;
        return ghost ? 200.0 : m.u[x][y];
    });
    FillField(m.v, [&](int x, int y) {
        const bool ghost = x == 0 || y == 0 || x == m.nx - 1 || y == m.ny - 1;
        return ghost ? kNan : m.v[x][y];
    });
    SetView(p);
    EXPECT_EQ(std::vector<uint8_t>(r, r + 6), before);
    EXPECT_EQ(GetViewR(), r);  // the same plane, not a copy
}

TEST_F(ViewsTest, SeedingAndViewReadScaleAlike) {
    ModelParams p = Params(4, 4);
    p.u.scale = 2.0;
    p.u.seedMin = p.u.seedMax = 50;
    p.u.color = 0xFF;
    p.v.scale = 1.0;
    Initialize(p);
    SetInit(p);
    SetView(p);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(GetViewR()[i], 127);
}

TEST_F(ViewsTest, BarLengths) {
    struct Case { double c, scale; int32_t expected; };
    const Case cases[] = {
        {0.0, 2.0, 0},      {2.0, 2.0, 75},     {4.0, 2.0, 75},     {1.0, 2.0, 37},
        {0.6, 3.0, 14},     {0.66, 1.1, 45},    {-0.001, 1.0, 0},   {-0.2, 2.0, -7},
        {0.5, 0.0, 75},     {0.0, 0.0, INT32_MIN}, {-0.5, 0.0, INT32_MIN},
        {kNan, 1.0, INT32_MIN}, {-1e300, 1.0, INT32_MIN}, {kInf, -1.0, INT32_MIN},
    };
    ModelParams p = Params(1, 1);
    Initialize(p);
    SetZero1();
    for (const Case& c : cases) {
        p.u.scale = c.scale;
        p.v.scale = 0.0;  // V is independent of U
        SetValueU1(10, c.c);
        SetLength(p);
        EXPECT_EQ(GetLengthU()[10], c.expected) << c.c << " / " << c.scale;
        EXPECT_EQ(GetLengthV()[10], INT32_MIN);  // 0 / 0
    }
}

TEST_F(ViewsTest, BarsFollowTheCellsAndIgnoreTheGhostEnds) {
    ModelParams p = Params(1, 1);
    // Exact quotients, so that each expected length is plain to see.
    p.u.scale = 1.0;
    p.v.scale = 0.5;
    Initialize(p);
    SetZero1();
    for (int k = 0; k < 150; ++k) {
        SetValueU1(k, 0.25 * (k % 5));  // 18.75 per step
        SetValueV1(k, 0.0625 * k);      // 9.375 per cell, capped at 75
    }
    SetLength(p);
    const int32_t* u = GetLengthU();
    const int32_t* v = GetLengthV();
    for (int k = 0; k < 150; ++k) {
        const int32_t expectedU[5] = {0, 18, 37, 56, 75};
        EXPECT_EQ(u[k], expectedU[k % 5]) << k;
        EXPECT_EQ(v[k], k >= 8 ? 75 : 75 * k / 8) << k;
    }
    const std::vector<int32_t> before(u, u + 150);
    Model().lineU[0] = 1e9;
    Model().lineU[151] = kNan;
    SetLength(p);
    EXPECT_EQ(std::vector<int32_t>(u, u + 150), before);
    EXPECT_EQ(GetLengthU(), u);
}

}  // namespace
}  // namespace patterna_test
