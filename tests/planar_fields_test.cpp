// Planar fields: seeding, zeroing, single-cell edits and the border
// refresh.
#include "planar/planar.h"
#include "test_support.h"

namespace patterna_test {
namespace {

using patterna::NextDraw;
using patterna::RandomGenerator;
using patterna::SeedRandom;

// The expected values fit a level that moves from seedMin towards seedMax by r/32768, is divided
// by 100 and then scaled. With r=16384, range 10..30 and scale 5.0 the level is halfway, 20, which
// gives 0.2 and then 1.0. At r=32767 the result stops just short of seedMax, and a seedMin above
// seedMax simply runs downwards.
TEST(SeedLevel, EvaluatesTheFormulaInItsOrder) {
    struct Case { int32_t r, seedMin, seedMax; double scale, expected; };
    const Case cases[] = {
        {0, 0, 100, 1.0, 0.0},
        {16384, 0, 100, 1.0, 0.5},
        {32767, 0, 100, 1.0, 0.999969482421875},
        {0, 20, 10, 1.0, 0.2},
        {32767, 20, 10, 1.0, 0.1000030517578125},
        // A division by 100, not a multiplication by 0.01 (which would
        // give 0.07035888671875).
        {21, 10, 90, 0.7, 0.07035888671874999},
        {16384, 10, 30, 5.0, 1.0},
        {12345, 50, 50, 2.0, 1.0},
        {32767, -65538, 0, 1.0, -0.0200006103515625},  // the widest documented range
    };
    for (const Case& c : cases) {
        // Compared as bit patterns because a different order of the operations may change only the
        // last bit of the double.
        EXPECT_EQ(Bits(patterna::SeedLevel(c.r, c.seedMin, c.seedMax, c.scale)), Bits(c.expected))
            << "r=" << c.r << " range " << c.seedMin << ".." << c.seedMax;
    }
}

class PlanarFieldsTest : public ModelTest {
protected:
    // A record whose seeding makes every draw visible.
    static ModelParams SeedingParams(int32_t w, int32_t h) {
        ModelParams p = Params(w, h);
        // The two fields get different ranges and scales, and v's runs downwards, so a draw given
        // to the wrong field changes its value: u starts at 0.07 and rises towards 0.63, v starts
        // at 2.4 and falls towards 0.6.
        p.u.seedMin = 10; p.u.seedMax = 90; p.u.scale = 0.7;
        p.v.seedMin = 80; p.v.seedMax = 20; p.v.scale = 3.0;
        return p;
    }
};

TEST_F(PlanarFieldsTest, SetInitDrawsUThenVPerCellColumnByColumn) {
    const ModelParams p = SeedingParams(3, 4);
    Initialize(p);
    // Seeded after Initialize, right before SetInit, so that both generators start from the same
    // state whatever ran earlier.
    SeedRandom(&patterna::g_random, 777u);
    SetInit(p);
    RandomGenerator expected;
    SeedRandom(&expected, 777u);
    // The loop order is part of what is checked. In this 3 x 4 grid cell [1][1] takes draws 1 and
    // 2, [1][2] draws 3 and 4, and [2][1] draws 9 and 10; a row-by-row fill would give [2][1]
    // draws 3 and 4.
    for (int32_t x = 1; x <= 3; ++x) {
        for (int32_t y = 1; y <= 4; ++y) {
            const double u = patterna::SeedLevel(NextDraw(&expected), 10, 90, 0.7);
            const double v = patterna::SeedLevel(NextDraw(&expected), 80, 20, 3.0);
            EXPECT_EQ(Bits(Model().u[x][y]), Bits(u)) << x << "," << y;
            EXPECT_EQ(Bits(Model().v[x][y]), Bits(v)) << x << "," << y;
        }
    }
    // Exactly 2 x width x height draws: the generators are in step.
    EXPECT_EQ(NextDraw(&patterna::g_random), NextDraw(&expected));
}

TEST_F(PlanarFieldsTest, SecondSetInitContinuesTheSequence) {
    const ModelParams p = SeedingParams(4, 4);
    Initialize(p);
    SetInit(p);
    const auto first = FieldBits(Model().u);
    // No reseeding in between: if SetInit restarted the generator itself, both fills would be
    // identical.
    SetInit(p);
    EXPECT_NE(FieldBits(Model().u), first);
}

// With equal limits the draw has no effect on the level, so every cell is known in advance: 50 /
// 100 * 2.0 = 1.0 for u and -20 / 100 * 1.0 = -0.2 for v. The loops start at index 0, so the
// ghosts pass only if SetInit fills them as well as the interior.
TEST_F(PlanarFieldsTest, EqualSeedLimitsGiveAConstantFieldGhostsIncluded) {
    ModelParams p = Params(5, 3);
    p.u.seedMin = p.u.seedMax = 50;
    p.u.scale = 2.0;
    p.v.seedMin = p.v.seedMax = -20;
    p.v.scale = 1.0;
    Initialize(p);
    SetInit(p);
    for (int32_t x = 0; x < Model().nx; ++x) {
        for (int32_t y = 0; y < Model().ny; ++y) {
            EXPECT_EQ(Model().u[x][y], 1.0);
            EXPECT_EQ(Model().v[x][y], -0.2);
        }
    }
}

TEST_F(PlanarFieldsTest, SetInitOnAnEmptyGridTakesNoDraw) {
    for (const auto& size : {std::pair<int, int>{0, 5}, {5, 0}, {0, 0}}) {
        const ModelParams p = SeedingParams(size.first, size.second);
        Initialize(p);
        SeedRandom(&patterna::g_random, 99u);
        SetInit(p);
        RandomGenerator fresh;
        SeedRandom(&fresh, 99u);
        // The next value matches a fresh generator's only if SetInit left the sequence untouched,
        // even where one of the two sizes is 5.
        EXPECT_EQ(NextDraw(&patterna::g_random), NextDraw(&fresh));
    }
}

TEST_F(PlanarFieldsTest, SetZeroClearsEveryElementToPositiveZero) {
    Initialize(Params(4, 6));
    // NaN would survive clearing by multiplication, and -0.0 equals 0.0 under ==, so only the
    // comparison of bits below can tell it from positive zero.
    FillField(Model().u, [](int, int) { return std::nan(""); });
    FillField(Model().v, [](int, int) { return -0.0; });
    SetZero();
    // A 4 x 6 grid is stored with a ghost cell on each side, as 6 x 8 elements.
    const std::vector<uint64_t> zeros(static_cast<size_t>(6 * 8), Bits(0.0));
    EXPECT_EQ(FieldBits(Model().u), zeros);
    EXPECT_EQ(FieldBits(Model().v), zeros);
}

TEST_F(PlanarFieldsTest, SetValueWritesOneInteriorCellAndLeavesGhostsStale) {
    Initialize(Params(3, 3));
    SetZero();
    // Coordinates count from 0 in the interior, while storage has the ghosts at index 0: (0, 0)
    // lands in [1][1], and (2, 1) in [3][2].
    SetValueU(0, 0, 5.0);
    SetValueV(2, 1, -std::numeric_limits<double>::infinity());
    auto& m = Model();
    EXPECT_EQ(m.u[1][1], 5.0);
    EXPECT_EQ(m.u[0][0], 0.0);
    EXPECT_EQ(m.u[0][1], 0.0);
    EXPECT_EQ(m.u[1][0], 0.0);
    EXPECT_EQ(m.v[1][1], 0.0);
    EXPECT_EQ(m.v[3][2], -std::numeric_limits<double>::infinity());
    // The edit reaches the ghosts next to [1][1] only through this call, so code that reads the
    // border after an edit needs a refresh first.
    patterna::RefreshBorder(m.u, m.v, m.nx, m.ny);
    EXPECT_EQ(m.u[0][0], 5.0);
    EXPECT_EQ(m.u[0][1], 5.0);
    EXPECT_EQ(m.u[1][0], 5.0);
}

TEST_F(PlanarFieldsTest, SetValueOutsideTheGridWritesNothing) {
    Initialize(Params(3, 2));
    SetZero();
    // Valid x is 0..2 and valid y is 0..1. The near misses would land on ghost cells, as (3, 0) on
    // [4][1], which lie inside the storage and so would be corrupted silently. At INT32_MAX,
    // adding the ghost offset before the range check would overflow.
    const int32_t outside[][2] = {{-1, 0}, {0, -1}, {3, 0}, {0, 2}, {-1, -1}, {3, 2},
                                  {INT32_MAX, 0}, {0, INT32_MAX}, {INT32_MIN, INT32_MIN}};
    for (const auto& c : outside) {
        SetValueU(c[0], c[1], 9.0);
        SetValueV(c[0], c[1], 9.0);
    }
    const std::vector<uint64_t> zeros(static_cast<size_t>(5 * 4), Bits(0.0));
    EXPECT_EQ(FieldBits(Model().u), zeros);
    EXPECT_EQ(FieldBits(Model().v), zeros);
}

TEST_F(PlanarFieldsTest, RefreshBorderCopiesTheNearestInteriorCell) {
    const int32_t sizes[][2] = {{1, 1}, {1, 4}, {4, 1}, {3, 5}, {6, 2}};
    for (const auto& s : sizes) {
        Initialize(Params(s[0], s[1]));
        auto& m = Model();
        // Each cell's value names its position, as y stays below 100, and v holds the negated
        // value, so a copy from the wrong cell or the wrong field shows.
        FillField(m.u, [](int x, int y) { return 100.0 * x + y; });
        FillField(m.v, [](int x, int y) { return -(100.0 * x + y); });
        patterna::RefreshBorder(m.u, m.v, m.nx, m.ny);
        for (int32_t x = 0; x < m.nx; ++x) {
            for (int32_t y = 0; y < m.ny; ++y) {
                // Clamping to 1..nx-2 gives the nearest interior column, and cy does the same for
                // rows. In the 3 x 5 grid, stored as 5 x 7, corner [4][6] clamps to (3, 5) and
                // must hold 305. This needs at least one interior cell; the tests below cover
                // grids without one.
                const int32_t cx = std::min(std::max(x, 1), m.nx - 2);
                const int32_t cy = std::min(std::max(y, 1), m.ny - 2);
                EXPECT_EQ(m.u[x][y], 100.0 * cx + cy) << s[0] << "x" << s[1] << " at " << x << "," << y;
                EXPECT_EQ(m.v[x][y], -(100.0 * cx + cy));
            }
        }
    }
}

TEST_F(PlanarFieldsTest, RefreshBorderOfAZeroWidthGridMakesTheListedCopiesInOrder) {
    // With no interior column the copies read ghost cells: the corners
    // first (one of them from the still unrefreshed column 0), then the
    // two columns from each other.
    Initialize(Params(0, 3));
    auto& m = Model();
    ASSERT_EQ(m.nx, 2);
    const auto orig = [](int x, int y) { return 10.0 * x + y; };
    FillField(m.u, orig);
    FillField(m.v, orig);
    patterna::RefreshBorder(m.u, m.v, m.nx, m.ny);
    const int32_t last = m.ny - 1;
    // Here ny is 5, so the corners become 11, 13, 1 and 3 in the order checked.
    EXPECT_EQ(m.u[0][0], orig(1, 1));
    EXPECT_EQ(m.u[0][last], orig(1, last - 1));
    EXPECT_EQ(m.u[1][0], orig(0, 1));
    EXPECT_EQ(m.u[1][last], orig(0, last - 1));
    // Column 0 is written first, from column 1, so the copy back changes nothing and both end with
    // column 1's values. The opposite order would leave column 0's values in both.
    for (int32_t y = 1; y < last; ++y) {
        EXPECT_EQ(m.u[0][y], orig(1, y));
        EXPECT_EQ(m.u[1][y], orig(1, y));
        EXPECT_EQ(m.v[0][y], orig(1, y));
    }
}

TEST_F(PlanarFieldsTest, RefreshBorderOfAZeroHeightGridMakesTheListedCopiesInOrder) {
    // With no interior row the corner [0][ny-1] takes [1][0] before the
    // column loop rewrites it; then every column's two cells copy each
    // other.
    Initialize(Params(3, 0));
    auto& m = Model();
    ASSERT_EQ(m.ny, 2);
    const auto orig = [](int x, int y) { return 10.0 * x + y; };
    FillField(m.u, orig);
    FillField(m.v, orig);
    patterna::RefreshBorder(m.u, m.v, m.nx, m.ny);
    const int32_t last = m.nx - 1;
    EXPECT_EQ(m.u[0][0], orig(1, 1));
    // This is 10, the value [1][0] had at the start. Were the corners copied after the column
    // loop, it would be 11, because the loop overwrites [1][0] with [1][1].
    EXPECT_EQ(m.u[0][1], orig(1, 0));
    EXPECT_EQ(m.u[last][0], orig(last - 1, 1));
    EXPECT_EQ(m.u[last][1], orig(last - 1, 0));
    for (int32_t x = 1; x < last; ++x) {
        // Row 0 is copied from row 1 before row 1 is copied from row 0, so row 1's values survive
        // in both.
        EXPECT_EQ(m.u[x][0], orig(x, 1)) << x;
        EXPECT_EQ(m.u[x][1], orig(x, 1)) << x;
        EXPECT_EQ(m.v[x][1], orig(x, 1)) << x;
    }
}

TEST_F(PlanarFieldsTest, RefreshBorderOfAnEmptyGridCopiesOnlyCorners) {
    Initialize(Params(0, 0));
    auto& m = Model();
    const auto orig = [](int x, int y) { return 10.0 * x + y; };
    FillField(m.u, orig);
    FillField(m.v, orig);
    patterna::RefreshBorder(m.u, m.v, m.nx, m.ny);
    // [0][0] <- [1][1]; [0][1] <- [1][0]; [1][0] <- [0][1] (already
    // rewritten); [1][1] <- [0][0] (likewise).
    EXPECT_EQ(m.u[0][0], orig(1, 1));
    EXPECT_EQ(m.u[0][1], orig(1, 0));
    // The cells start as 0, 1, 10 and 11. [0][1] has already become 10 when [1][0] reads it, so
    // [1][0] gets its own first value back; copies made from a snapshot would put 1 here.
    EXPECT_EQ(m.u[1][0], orig(1, 0));
    EXPECT_EQ(m.u[1][1], orig(1, 1));
    EXPECT_EQ(m.v[1][0], orig(1, 0));
}

}  // namespace
}  // namespace patterna_test
