// Doubles pass through the exports and the ghost refreshes bit for bit.
// On 32-bit x86 a double that went through the x87 unit would come out
// changed: a signalling NaN quietened (bit 51 set).  The values below are
// the ones such a copy would alter or that are easily mishandled.
#include "line/line.h"
#include "planar/planar.h"
#include "test_support.h"

namespace patterna_test {
namespace {

const uint64_t kTrickyBits[] = {
    0x7FF0000000000001ULL,  // signalling NaN, smallest payload
    0xFFF4000000000000ULL,  // negative signalling NaN
    0x7FF8000000000123ULL,  // quiet NaN with a payload
    0x8000000000000000ULL,  // -0.0
    0x0000000000000001ULL,  // smallest subnormal
    0x7FEFFFFFFFFFFFFFULL,  // largest finite
};

using ValueBitsTest = ModelTest;

TEST_F(ValueBitsTest, PlanarEditsAndBorderRefreshKeepEveryBit) {
    constexpr int32_t kCount = sizeof kTrickyBits / sizeof kTrickyBits[0];
    Initialize(Params(kCount, 2));
    SetZero();
    auto& m = Model();
    for (int32_t i = 0; i < kCount; ++i) {
        SetValueU(i, 0, FromBits(kTrickyBits[i]));
        SetValueV(i, 1, FromBits(kTrickyBits[i]));
    }
    patterna::RefreshBorder(m.u, m.v, m.nx, m.ny);
    for (int32_t i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Bits(m.u[i + 1][1]), kTrickyBits[i]);
        EXPECT_EQ(Bits(m.u[i + 1][0]), kTrickyBits[i]);  // ghost copy below
        EXPECT_EQ(Bits(m.v[i + 1][2]), kTrickyBits[i]);
        EXPECT_EQ(Bits(m.v[i + 1][3]), kTrickyBits[i]);  // ghost copy above
    }
    // The ghost columns copy the first and last interior columns.
    EXPECT_EQ(Bits(m.u[0][1]), kTrickyBits[0]);
    EXPECT_EQ(Bits(m.u[kCount + 1][1]), kTrickyBits[kCount - 1]);
}

TEST_F(ValueBitsTest, LineEditsAndEndRefreshKeepEveryBit) {
    Initialize(Params(1, 1));
    SetZero1();
    auto& m = Model();
    int32_t k = 0;
    for (uint64_t bits : kTrickyBits) {
        SetValueU1(k, FromBits(bits));
        SetValueV1(patterna::kLineCells - 1 - k, FromBits(bits));
        ++k;
    }
    patterna::RefreshEnds(m.lineU, m.lineV);
    k = 0;
    for (uint64_t bits : kTrickyBits) {
        SCOPED_TRACE(k);
        EXPECT_EQ(Bits(m.lineU[k + 1]), bits);
        EXPECT_EQ(Bits(m.lineV[patterna::kLineCells - k]), bits);
        ++k;
    }
    EXPECT_EQ(Bits(m.lineU[0]), kTrickyBits[0]);
    EXPECT_EQ(Bits(m.lineV[patterna::kLineLength - 1]), kTrickyBits[0]);
}

}  // namespace
}  // namespace patterna_test
