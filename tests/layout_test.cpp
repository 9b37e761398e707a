// The settings record: which bytes the library reads.  Its layout is
// checked when the header compiles, in C++ and in C99
// (layout_c99_check.c).
#include "test_support.h"

namespace patterna_test {
namespace {

// Runs every export that takes a record, seeded the same way each time,
// and collects every output the host can see.
std::vector<uint64_t> RunEveryExport(const ModelParams& p, const ModelParams& init) {
    Initialize(init);
    patterna::SeedRandom(&patterna::g_random, 1234u);
    SetInit(p);
    SetInit1(p);
    RD(p);
    RD1(p);
    SetView(p);
    SetLength(p);
    std::vector<uint64_t> out = FieldBits(Model().u);
    const auto v = FieldBits(Model().v);
    out.insert(out.end(), v.begin(), v.end());
    for (int i = 0; i < 12; ++i) out.push_back(GetViewR()[i] | GetViewG()[i] << 8 | GetViewB()[i] << 16);
    for (int k = 0; k < 150; ++k) out.push_back(static_cast<uint32_t>(GetLengthU()[k]) ^
                                                (uint64_t{static_cast<uint32_t>(GetLengthV()[k])} << 32));
    Delete();
    return out;
}

TEST(Layout, UnreadBytesChangeNoResult) {
    ModelParams p = Params(4, 3);
    p.dt = 0.05;
    p.dx = 1.1;
    p.steps = 3;
    p.u = {0.08, -0.08, 0.05, 0.2, 0.03, 0.02, 1.0, 0, 100, 0x3060FF, {}};
    p.v = {0.1, 0.0, -0.15, 0.5, 0.06, 0.5, 1.0, 10, 90, 0xFF8000, {}};
    const auto clean = RunEveryExport(p, p);

    ModelParams dirty = p;
    std::memset(dirty.reserved, 0xA5, sizeof dirty.reserved);
    std::memset(dirty.u.reserved, 0xFF, sizeof dirty.u.reserved);
    std::memset(dirty.v.reserved, 0x5A, sizeof dirty.v.reserved);
    dirty.u.color |= static_cast<int32_t>(0xAB000000u);
    dirty.v.color |= static_cast<int32_t>(0x7F000000u);
    dirty.width = 99;  // only Initialize reads the grid size
    dirty.height = -7;
    EXPECT_EQ(RunEveryExport(dirty, p), clean);
}

}  // namespace
}  // namespace patterna_test
