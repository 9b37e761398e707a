// Where the planar columns lie: one block per field, each column with its
// lead, alignment and zeroed slack, and no two columns that a sweep works
// on together at the same offset within 4 KB.
#include <cstdint>
#include <set>

#include "core/allocation.h"
#include "test_support.h"

namespace patterna_test {
namespace {

using LayoutTest = ModelTest;

std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST_F(LayoutTest, ColumnsKeepLeadAlignmentAndZeroSlackInsideTheirFieldsBlock) {
    // Heights around the line size and around a page of doubles, where a
    // rounding slip would show.
    const int32_t sizes[][2] = {{1, 1}, {0, 0}, {3, 5}, {2, 6}, {5, 7}, {4, 8}, {7, 62},
                                {3, 509}, {3, 510}, {3, 511}, {2, 1021}, {1, 4081}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s[0] << " x " << s[1]);
        Initialize(Params(s[0], s[1]));
        ASSERT_TRUE(Model().live);
        const patterna::ModelState& m = Model();
        const std::size_t stride = patterna::ColumnStride(m.ny);
        ASSERT_GE(stride, (patterna::kColumnLead + m.ny + patterna::kColumnSlack) * sizeof(double));
        double* const* const fields[] = {m.u, m.v, m.uNext, m.vNext};
        for (int f = 0; f < patterna::kPlanarFields; ++f) {
            const std::uintptr_t block = Address(m.planarBlocks[f]);
            const std::uintptr_t end = block + patterna::PlanarFieldBytes(f, m.nx, m.ny);
            for (int32_t x = 0; x < m.nx; ++x) {
                const double* column = fields[f][x];
                EXPECT_EQ(Address(column + 1) % patterna::kBufferAlignment, 0u) << "field " << f << " column " << x;
                EXPECT_GE(Address(column) - patterna::kColumnLead * sizeof(double), block);
                EXPECT_LE(Address(column + m.ny + patterna::kColumnSlack), end);
                if (x > 0) {
                    EXPECT_EQ(Address(column) - Address(fields[f][x - 1]), stride);
                }
                for (std::size_t i = 0; i < patterna::kColumnSlack; ++i) {
                    EXPECT_EQ(Bits(column[m.ny + i]), 0u) << "slack " << i << " of column " << x;
                }
            }
        }
        Delete();
    }
}

TEST_F(LayoutTest, InitializeTakesTheSameBuffersWhateverTheWidth) {
    // One block per field: the number of allocations does not grow with
    // the number of columns.
    long counts[2] = {};
    const int32_t widths[2] = {1, 3000};
    for (int i = 0; i < 2; ++i) {
        patterna::testing::FailAllocationNumber(0);
        Initialize(Params(widths[i], 3));
        ASSERT_TRUE(Model().live);
        counts[i] = patterna::testing::AllocationCount();
        EXPECT_EQ(patterna::testing::LiveAllocations(), counts[i]);
        Delete();
    }
    EXPECT_EQ(counts[0], counts[1]);
    EXPECT_EQ(patterna::testing::LiveAllocations(), 0);
}

TEST(PlanarLayout, NeighbouringColumnsOfTheFourFieldsNeverShareA4KOffset) {
    // Every height up to a few pages of doubles, among them those whose
    // plain column size is a whole number of pages.  A sweep at column x
    // reads columns x - 1 .. x + 1 of two fields and writes column x of
    // the other two: the lines these start on must all differ within 4 KB.
    constexpr int32_t nx = 4;
    for (int32_t ny = 2; ny <= 2100; ++ny) {
        double* columns[patterna::kPlanarFields][nx];
        void* blocks[patterna::kPlanarFields];
        for (int f = 0; f < patterna::kPlanarFields; ++f) {
            blocks[f] = patterna::AllocatePlanarField(f, nx, ny, columns[f]);
            ASSERT_NE(blocks[f], nullptr);
        }
        const auto pageLine = [](const double* p) { return Address(p + 1) % 4096 / 64; };
        for (int32_t x = 1; x + 1 < nx; ++x) {
            std::set<std::uintptr_t> lines;
            for (int f = 0; f < patterna::kPlanarFields; ++f) {
                for (int32_t d = -1; d <= 1; ++d) lines.insert(pageLine(columns[f][x + d]));
            }
            EXPECT_EQ(lines.size(), 3u * patterna::kPlanarFields) << "ny " << ny << " column " << x;
        }
        for (void* block : blocks) patterna::ReleaseBuffer(block);
    }
}

}  // namespace
}  // namespace patterna_test
