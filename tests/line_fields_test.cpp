// Line fields: seeding, zeroing, single-cell edits and the end refresh.
#include "line/line.h"
#include "test_support.h"

namespace patterna_test {
namespace {

using patterna::kLineCells;
using patterna::kLineLength;
using patterna::NextDraw;
using patterna::RandomGenerator;
using patterna::SeedRandom;

using LineFieldsTest = ModelTest;

// Replays the generator from the same seed and takes one draw for U and one for V at every cell,
// so filling the whole of U first would already fail at the second comparison. V's limits run
// downwards, 80 to 20, so the reversed order is covered too.
TEST_F(LineFieldsTest, SetInit1DrawsUThenVPerCellAndRefreshesTheEnds) {
    ModelParams p = Params(2, 2);
    p.u.seedMin = 10; p.u.seedMax = 30; p.u.scale = 5.0;
    p.v.seedMin = 80; p.v.seedMax = 20; p.v.scale = 1.0;
    Initialize(p);
    SeedRandom(&patterna::g_random, 4242u);
    SetInit1(p);
    RandomGenerator expected;
    SeedRandom(&expected, 4242u);
    const auto& m = Model();
    for (int32_t i = 1; i <= kLineCells; ++i) {
        EXPECT_EQ(Bits(m.lineU[i]), Bits(patterna::SeedLevel(NextDraw(&expected), 10, 30, 5.0)));
        EXPECT_EQ(Bits(m.lineV[i]), Bits(patterna::SeedLevel(NextDraw(&expected), 80, 20, 1.0)));
    }
    // Equal next draws show that both generators stand at the same place: SetInit1 took two draws
    // per cell and none for the end cells.
    EXPECT_EQ(NextDraw(&patterna::g_random), NextDraw(&expected));  // 300 draws
    EXPECT_EQ(m.lineU[0], m.lineU[1]);
    EXPECT_EQ(m.lineU[kLineLength - 1], m.lineU[kLineCells]);
    EXPECT_EQ(m.lineV[0], m.lineV[1]);
    EXPECT_EQ(m.lineV[kLineLength - 1], m.lineV[kLineCells]);
}

// Equal limits leave nothing to choose, yet the draws must still be taken, or whatever is seeded
// next from this generator would change. A level of 50 at scale 2.0 gives exactly 1.0, in the end
// cells as well.
TEST_F(LineFieldsTest, EqualSeedLimitsStillTakeThreeHundredDraws) {
    ModelParams p = Params(2, 2);
    p.u.seedMin = p.u.seedMax = 50; p.u.scale = 2.0;
    p.v.seedMin = p.v.seedMax = 50; p.v.scale = 2.0;
    Initialize(p);
    SeedRandom(&patterna::g_random, 5u);
    SetInit1(p);
    RandomGenerator expected;
    SeedRandom(&expected, 5u);
    for (int i = 0; i < 300; ++i) NextDraw(&expected);
    EXPECT_EQ(NextDraw(&patterna::g_random), NextDraw(&expected));
    for (int32_t i = 0; i < kLineLength; ++i) {
        EXPECT_EQ(Model().lineU[i], 1.0);
        EXPECT_EQ(Model().lineV[i], 1.0);
    }
}

// A grid of width 0 has no cells to seed, so SetInit must take no draw. SetInit1 after it then
// gives the same line as from a fresh seed.
TEST_F(LineFieldsTest, PlanarSeedingOfAnEmptyGridLeavesTheLineSequenceAlone) {
    ModelParams p = Params(0, 4);
    p.u.seedMax = 100; p.u.scale = 1.0;
    p.v.seedMax = 100; p.v.scale = 1.0;
    Initialize(p);
    SeedRandom(&patterna::g_random, 31u);
    SetInit1(p);
    const auto without = LineBits(Model().lineU);
    SeedRandom(&patterna::g_random, 31u);
    SetInit(p);
    SetInit1(p);
    EXPECT_EQ(LineBits(Model().lineU), without);
}

// The comparisons are on bits, because -0.0 equals 0.0 by value and would pass unnoticed. The
// untouched 3.0 shows that the next-step buffer is left alone.
TEST_F(LineFieldsTest, SetZero1ClearsTheLineOnly) {
    Initialize(Params(2, 2));
    auto& m = Model();
    for (int32_t i = 0; i < kLineLength; ++i) {
        m.lineU[i] = std::nan("");
        m.lineV[i] = -0.0;
        m.lineUNext[i] = 3.0;
    }
    SetZero1();
    EXPECT_EQ(LineBits(m.lineU), std::vector<uint64_t>(kLineLength, Bits(0.0)));
    EXPECT_EQ(LineBits(m.lineV), std::vector<uint64_t>(kLineLength, Bits(0.0)));
    EXPECT_EQ(LineBits(m.lineUNext), std::vector<uint64_t>(kLineLength, Bits(3.0)));
}

// Cell k is stored at index k + 1, so cell 149 lands at index 150. The end cells 0 and 151 keep
// their old zeros until RefreshEnds copies their neighbours.
TEST_F(LineFieldsTest, SetValueStoresExactlyAndLeavesTheEndsStale) {
    Initialize(Params(2, 2));
    SetZero1();
    auto& m = Model();
    SetValueU1(0, 2.5);
    SetValueU1(149, 7.0);
    SetValueV1(3, -1.25);
    SetValueV1(4, std::nan(""));
    EXPECT_EQ(m.lineU[1], 2.5);
    EXPECT_EQ(Bits(m.lineU[0]), Bits(0.0));
    EXPECT_EQ(m.lineU[150], 7.0);
    EXPECT_EQ(Bits(m.lineU[151]), Bits(0.0));
    EXPECT_EQ(m.lineV[4], -1.25);
    EXPECT_TRUE(std::isnan(m.lineV[5]));
    EXPECT_EQ(m.lineV[1], 0.0);
    patterna::RefreshEnds(m.lineU, m.lineV);
    EXPECT_EQ(m.lineU[0], 2.5);
    EXPECT_EQ(m.lineU[151], 7.0);
}

// Cells -1 and 150 would land on the end cells, indices 0 and 151, which are inside the buffer, so
// only a range check on k stops them.
TEST_F(LineFieldsTest, SetValueOutsideTheLineWritesNothing) {
    Initialize(Params(2, 2));
    SetZero1();
    for (int32_t k : {-1, 150, 151, -2, INT32_MAX, INT32_MIN}) {
        SetValueU1(k, 1.0);
        SetValueV1(k, 1.0);
    }
    EXPECT_EQ(LineBits(Model().lineU), std::vector<uint64_t>(kLineLength, Bits(0.0)));
    EXPECT_EQ(LineBits(Model().lineV), std::vector<uint64_t>(kLineLength, Bits(0.0)));
}

}  // namespace
}  // namespace patterna_test
