// The settings record: byte layout, and which bytes the library reads.
#include "test_support.h"

extern "C" int patterna_c99_layout_ok(void);

namespace patterna_test {
namespace {

TEST(Layout, MatchesTheDocumentedOffsets) {
    EXPECT_EQ(sizeof(ModelParams), 184u);
    EXPECT_EQ(sizeof(SpeciesParams), 72u);
    struct Field { size_t offset, expected; };
    const Field fields[] = {
        {offsetof(ModelParams, dt), 0},        {offsetof(ModelParams, dx), 8},
        {offsetof(ModelParams, width), 16},    {offsetof(ModelParams, height), 20},
        {offsetof(ModelParams, steps), 24},    {offsetof(ModelParams, u), 40},
        {offsetof(ModelParams, v), 112},
        {offsetof(ModelParams, u) + offsetof(SpeciesParams, coefU), 40},
        {offsetof(ModelParams, u) + offsetof(SpeciesParams, diffusion), 80},
        {offsetof(ModelParams, u) + offsetof(SpeciesParams, scale), 88},
        {offsetof(ModelParams, u) + offsetof(SpeciesParams, seedMin), 96},
        {offsetof(ModelParams, u) + offsetof(SpeciesParams, seedMax), 100},
        {offsetof(ModelParams, u) + offsetof(SpeciesParams, color), 104},
        {offsetof(ModelParams, v) + offsetof(SpeciesParams, limit), 136},
        {offsetof(ModelParams, v) + offsetof(SpeciesParams, color), 176},
    };
    for (const Field& f : fields) EXPECT_EQ(f.offset, f.expected);
    EXPECT_EQ(patterna_c99_layout_ok(), 1);
}

}  // namespace
}  // namespace patterna_test
