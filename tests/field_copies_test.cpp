// PatternaReadFields, PatternaWriteFields, PatternaReadLine and
// PatternaWriteLine: the copies of the fields in the host's layout.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "planar/planar.h"
#include "line/line.h"
#include "test_support.h"

namespace patterna_test {
namespace {

class FieldCopiesTest : public ModelTest {};

// Values whose bits a copy through floating point could change.
std::vector<double> SpecialValues() {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> values = {0.0, -0.0, 5e-324, -5e-324, 2.2250738585072009e-308,
                                  inf, -inf, 1.0, -3.5, std::numeric_limits<double>::max()};
    // Quiet and signalling NaNs, both signs, with payloads.
    for (uint64_t bits : {0x7FF8000000000001ULL, 0xFFF8DEADBEEF0000ULL, 0x7FF0000000000001ULL,
                          0xFFF4000000000123ULL}) {
        values.push_back(FromBits(bits));
    }
    return values;
}

TEST_F(FieldCopiesTest, PlanarCopiesKeepEveryBitInTheHostLayout) {
    const int32_t w = 7, h = 5;
    Initialize(Params(w, h));
    const std::vector<double> special = SpecialValues();
    std::vector<double> u(w * h), v(w * h);
    for (int32_t i = 0; i < w * h; ++i) {
        u[i] = special[i % special.size()];
        v[i] = special[(i * 5 + 3) % special.size()];
    }
    ASSERT_EQ(PatternaWriteFields(u.data(), v.data()), 0);
    // Host layout: cell (x, y) of the host is element [x + 1][y + 1].
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            EXPECT_EQ(Bits(Model().u[x + 1][y + 1]), Bits(u[x + y * w])) << x << "," << y;
            EXPECT_EQ(Bits(Model().v[x + 1][y + 1]), Bits(v[x + y * w])) << x << "," << y;
        }
    // The ghosts mirror the interior, as after seeding.
    EXPECT_EQ(Bits(Model().u[0][0]), Bits(Model().u[1][1]));
    EXPECT_EQ(Bits(Model().v[w + 1][3]), Bits(Model().v[w][3]));
    EXPECT_EQ(Bits(Model().u[4][h + 1]), Bits(Model().u[4][h]));
    std::vector<double> uOut(w * h), vOut(w * h);
    ASSERT_EQ(PatternaReadFields(uOut.data(), vOut.data()), 0);
    EXPECT_EQ(Bits(uOut), Bits(u));
    EXPECT_EQ(Bits(vOut), Bits(v));

    // A null pointer skips its species, both ways.
    std::vector<double> ones(w * h, 1.0);
    ASSERT_EQ(PatternaWriteFields(nullptr, ones.data()), 0);
    std::vector<double> untouched(w * h, 42.0);
    ASSERT_EQ(PatternaReadFields(uOut.data(), nullptr), 0);
    ASSERT_EQ(PatternaReadFields(nullptr, vOut.data()), 0);
    EXPECT_EQ(Bits(uOut), Bits(u));
    EXPECT_EQ(vOut, ones);
}

// The copies go a block of columns and a pair of rows at a time, in
// bands of rows: sizes with no cells, whole blocks, partial blocks, odd
// heights, single rows and columns, more than one band, and fields large
// enough for the streaming stores (with a width a multiple of a line and
// one that is not), into host buffers aligned and not.  Guard words around
// each host buffer catch a write past its ends.
TEST_F(FieldCopiesTest, PlanarCopiesMatchCellByCellAtEverySize) {
    struct Size {
        int32_t w, h;
    };
    const Size sizes[] = {{0, 5}, {5, 0}, {1, 1}, {1, 6}, {6, 1}, {8, 1}, {8, 2},  {8, 8},   {9, 3},
                          {15, 4}, {16, 5}, {17, 2}, {3, 17}, {24, 9}, {25, 11}, {40, 64},
                          {33, 97}, {1024, 513}, {1023, 520}};
    constexpr std::size_t kGuard = 3;
    const double guard = -12345.5;
    uint64_t next = 0x9E3779B97F4A7C15ULL;
    const auto word = [&next] {
        next = next * 6364136223846793005ULL + 1442695040888963407ULL;
        return FromBits(next ^ (next >> 29));
    };
    for (const Size& s : sizes) {
        for (const std::size_t misalign : {std::size_t{0}, std::size_t{1}}) {
            SCOPED_TRACE(::testing::Message() << s.w << " x " << s.h << ", offset " << misalign);
            Initialize(Params(s.w, s.h));
            ASSERT_TRUE(Model().live);
            const std::size_t n = static_cast<std::size_t>(s.w) * static_cast<std::size_t>(s.h);
            // Arbitrary bit patterns, NaNs of every kind among them.
            std::vector<double> in[2];
            for (auto& f : in) {
                f.assign(n + 2 * kGuard + misalign, guard);
                for (std::size_t i = 0; i < n; ++i) f[kGuard + misalign + i] = word();
            }
            ASSERT_EQ(PatternaWriteFields(in[0].data() + kGuard + misalign, in[1].data() + kGuard + misalign), 0);
            double* const* fields[2] = {Model().u, Model().v};
            for (int f = 0; f < 2; ++f) {
                for (int32_t y = 0; y < s.h; ++y)
                    for (int32_t x = 0; x < s.w; ++x)
                        ASSERT_EQ(Bits(fields[f][x + 1][y + 1]),
                                  Bits(in[f][kGuard + misalign + static_cast<std::size_t>(x + y * s.w)]))
                            << "field " << f << ", cell " << x << "," << y;
            }
            // Read back into buffers full of guards, against the model's
            // cells one by one.
            std::vector<double> out[2];
            for (auto& f : out) f.assign(n + 2 * kGuard + misalign, guard);
            ASSERT_EQ(PatternaReadFields(out[0].data() + kGuard + misalign, out[1].data() + kGuard + misalign), 0);
            for (int f = 0; f < 2; ++f) {
                for (std::size_t i = 0; i < kGuard + misalign; ++i) EXPECT_EQ(Bits(out[f][i]), Bits(guard)) << i;
                for (std::size_t i = kGuard + misalign + n; i < out[f].size(); ++i)
                    EXPECT_EQ(Bits(out[f][i]), Bits(guard)) << i;
                for (int32_t y = 0; y < s.h; ++y)
                    for (int32_t x = 0; x < s.w; ++x)
                        ASSERT_EQ(Bits(out[f][kGuard + misalign + static_cast<std::size_t>(x + y * s.w)]),
                                  Bits(fields[f][x + 1][y + 1]))
                            << "field " << f << ", cell " << x << "," << y;
            }
            Delete();
        }
    }
}

TEST_F(FieldCopiesTest, LineCopiesKeepEveryBit) {
    Initialize(Params(2, 2));
    const std::vector<double> special = SpecialValues();
    std::vector<double> u(150), v(150);
    for (int i = 0; i < 150; ++i) {
        u[i] = special[i % special.size()];
        v[i] = special[(i * 3 + 1) % special.size()];
    }
    ASSERT_EQ(PatternaWriteLine(u.data(), v.data()), 0);
    EXPECT_EQ(Bits(Model().lineU[0]), Bits(u[0]));
    EXPECT_EQ(Bits(Model().lineV[151]), Bits(v[149]));
    std::vector<double> uOut(150), vOut(150);
    ASSERT_EQ(PatternaReadLine(uOut.data(), vOut.data()), 0);
    EXPECT_EQ(Bits(uOut), Bits(u));
    EXPECT_EQ(Bits(vOut), Bits(v));
}

TEST_F(FieldCopiesTest, CopiesWithoutAModelFailAndTouchNothing) {
    double buffer[150] = {7.0};
    EXPECT_EQ(PatternaReadFields(buffer, buffer), -1);
    EXPECT_EQ(PatternaWriteFields(buffer, buffer), -1);
    EXPECT_EQ(PatternaReadLine(buffer, buffer), -1);
    EXPECT_EQ(PatternaWriteLine(buffer, buffer), -1);
    EXPECT_EQ(buffer[0], 7.0);
    // A grid with no interior has nothing to copy, and that succeeds.
    Initialize(Params(0, 3));
    EXPECT_EQ(PatternaReadFields(buffer, buffer), 0);
    EXPECT_EQ(PatternaWriteFields(buffer, buffer), 0);
    EXPECT_EQ(buffer[0], 7.0);
}

ModelParams StepRecord(int32_t w, int32_t h) {
    ModelParams p = Params(w, h);
    p.dt = 0.2;
    p.dx = 1.0;
    p.steps = 3;
    p.u = {0.08, -0.08, 0.05, 0.18, 0.03, 0.02, 6.0, 40, 160, 0x0000FF, {}};
    p.v = {0.10, 0.0, -0.15, 0.5, 0.06, 0.5, 5.0, 40, 160, 0xFF8000, {}};
    return p;
}

TEST_F(FieldCopiesTest, AWrittenStateStepsLikeTheSameStateSetCellByCell) {
    const int32_t w = 11, h = 9;
    const ModelParams p = StepRecord(w, h);
    std::vector<double> u(w * h), v(w * h), line(150);
    for (int32_t i = 0; i < w * h; ++i) {
        u[i] = 3.0 + 0.01 * ((i * 37) % 23);
        v[i] = 2.5 - 0.01 * ((i * 11) % 17);
    }
    for (int i = 0; i < 150; ++i) line[i] = 3.0 + 0.02 * ((i * 7) % 13);

    // The state set cell by cell, then the refresh that seeding ends with.
    Initialize(p);
    SetZero();
    SetZero1();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            SetValueU(x, y, u[x + y * w]);
            SetValueV(x, y, v[x + y * w]);
        }
    for (int k = 0; k < 150; ++k) {
        SetValueU1(k, line[k]);
        SetValueV1(k, line[149 - k]);
    }
    patterna::RefreshBorder(Model().u, Model().v, Model().nx, Model().ny);
    patterna::RefreshEnds(Model().lineU, Model().lineV);
    RD(p);
    RD1(p);
    const std::vector<uint64_t> planarU = FieldBits(Model().u), planarV = FieldBits(Model().v);
    const std::vector<uint64_t> lineU = LineBits(Model().lineU), lineV = LineBits(Model().lineV);

    // The same state written in one call each, over stale fields.
    Initialize(p);
    PatternaSeedRandom(3);
    SetInit(p);
    SetInit1(p);
    std::vector<double> reversed(line.rbegin(), line.rend());
    ASSERT_EQ(PatternaWriteFields(u.data(), v.data()), 0);
    ASSERT_EQ(PatternaWriteLine(line.data(), reversed.data()), 0);
    RD(p);
    RD1(p);
    EXPECT_EQ(FieldBits(Model().u), planarU);
    EXPECT_EQ(FieldBits(Model().v), planarV);
    EXPECT_EQ(LineBits(Model().lineU), lineU);
    EXPECT_EQ(LineBits(Model().lineV), lineV);
}

TEST_F(FieldCopiesTest, SavingAndRestoringContinuesTheRunExactly) {
    const int32_t w = 23, h = 17;
    const ModelParams p = StepRecord(w, h);
    Initialize(p);
    PatternaSeedRandom(2024);
    SetInit(p);
    RD(p);
    std::vector<double> u(w * h), v(w * h);
    ASSERT_EQ(PatternaReadFields(u.data(), v.data()), 0);
    RD(p);
    const std::vector<uint64_t> expectedU = FieldBits(Model().u);

    // A new model restored from the saved interior goes on identically:
    // after a seeding-like refresh the ghosts carry nothing else.
    Initialize(p);
    SetZero();
    ASSERT_EQ(PatternaWriteFields(u.data(), v.data()), 0);
    RD(p);
    EXPECT_EQ(FieldBits(Model().u), expectedU);
}

}  // namespace
}  // namespace patterna_test
