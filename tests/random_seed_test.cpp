// PatternaSeedRandom: the draws that SetInit and SetInit1 seed with.
#include <cstring>
#include <vector>

#include "test_support.h"

namespace patterna_test {
namespace {

class RandomSeedTest : public ModelTest {};

// With scale 100 and a seeding range of 0..32768 percent a seeded cell is
// the draw itself, so the draws can be read through the public interface.
ModelParams DrawRecord(int32_t width, int32_t height) {
    ModelParams p = Params(width, height);
    p.u.scale = p.v.scale = 100.0;
    p.u.seedMin = p.v.seedMin = 0;
    p.u.seedMax = p.v.seedMax = 32768;
    return p;
}

TEST_F(RandomSeedTest, ReseedingGivesPinnedDrawsOnEveryBuild) {
    // The first draws after PatternaSeedRandom(S), as every build must
    // give them: U and V of cell (0, 0), then of (0, 1), (0, 2).  They are
    // PCG32's (stream 54, seeded as its reference code seeds) top 15 bits,
    // worked out apart from the library.
    const struct {
        uint32_t seed;
        double draws[6];
    } pins[] = {
        {0u, {9185, 23751, 16030, 30779, 20065, 24327}},
        {12345u, {31488, 26464, 17338, 31180, 6833, 24124}},
        {0xFFFFFFFFu, {3099, 8377, 13185, 29134, 28361, 601}},
    };
    const ModelParams p = DrawRecord(1, 3);
    Initialize(p);
    for (const auto& pin : pins) {
        PatternaSeedRandom(pin.seed);
        SetInit(p);
        double u[3], v[3];
        ASSERT_EQ(PatternaReadFields(u, v), 0);
        for (int y = 0; y < 3; ++y) {
            EXPECT_EQ(u[y], pin.draws[2 * y]) << "seed " << pin.seed << ", cell " << y;
            EXPECT_EQ(v[y], pin.draws[2 * y + 1]) << "seed " << pin.seed << ", cell " << y;
        }
    }
}

TEST_F(RandomSeedTest, ReseedingRepeatsSeedingOfBothModels) {
    const ModelParams p = DrawRecord(13, 7);
    Initialize(p);
    std::vector<double> u1(13 * 7), v1(13 * 7), u2(13 * 7), v2(13 * 7);
    double l1[150], l2[150];
    PatternaSeedRandom(99);
    SetInit(p);
    SetInit1(p);
    PatternaReadFields(u1.data(), v1.data());
    PatternaReadLine(l1, nullptr);
    // Another model in between: the seed, not the model, fixes the draws.
    Initialize(p);
    PatternaSeedRandom(99);
    SetInit(p);
    SetInit1(p);
    PatternaReadFields(u2.data(), v2.data());
    PatternaReadLine(l2, nullptr);
    EXPECT_EQ(u1, u2);
    EXPECT_EQ(v1, v2);
    EXPECT_EQ(0, std::memcmp(l1, l2, sizeof l1));
    EXPECT_NE(u1, v1);  // draws go on from U to V
    PatternaSeedRandom(100);
    SetInit(p);
    PatternaReadFields(u2.data(), nullptr);
    EXPECT_NE(u1, u2);
}

}  // namespace
}  // namespace patterna_test
