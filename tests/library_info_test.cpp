// PatternaVersion, PatternaGetSize and PatternaModelBytes.
#include <string>

#include "core/allocation.h"
#include "test_support.h"

namespace patterna_test {
namespace {

class LibraryInfoTest : public ModelTest {};

TEST_F(LibraryInfoTest, VersionIsTheHeaders) {
    EXPECT_EQ(PatternaVersion(), PATTERNA_VERSION_MAJOR * 10000 + PATTERNA_VERSION_MINOR * 100 +
                                     PATTERNA_VERSION_PATCH);
    EXPECT_EQ(PatternaVersion(), PATTERNA_VERSION_NUMBER);
    EXPECT_EQ(std::string(PATTERNA_VERSION_STRING),
              std::to_string(PATTERNA_VERSION_MAJOR) + "." + std::to_string(PATTERNA_VERSION_MINOR) +
                  "." + std::to_string(PATTERNA_VERSION_PATCH));
}

TEST_F(LibraryInfoTest, SizeIsReportedOnlyForALiveModel) {
    int32_t w = -7, h = -9;
    EXPECT_EQ(PatternaGetSize(&w, &h), 0);
    EXPECT_EQ(w, -7);
    EXPECT_EQ(h, -9);
    Initialize(Params(61, 37));
    EXPECT_EQ(PatternaGetSize(&w, &h), 1);
    EXPECT_EQ(w, 61);
    EXPECT_EQ(h, 37);
    EXPECT_EQ(PatternaGetSize(nullptr, &h), 1);  // either pointer may be null
    Initialize(Params(0, 5));
    EXPECT_EQ(PatternaGetSize(&w, &h), 1);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 5);
    Delete();
    w = h = -1;
    EXPECT_EQ(PatternaGetSize(&w, &h), 0);
    EXPECT_EQ(w, -1);
    Initialize(Params(-1, 5));  // refused: no model
    EXPECT_EQ(PatternaGetSize(&w, &h), 0);
}

TEST_F(LibraryInfoTest, ByteCountIsWhatInitializeAllocates) {
    const int32_t sizes[][2] = {{0, 0}, {1, 1}, {0, 5}, {5, 0}, {7, 3},
                                {61, 37}, {1000, 1}, {1, 1000}, {257, 129}};
    for (const auto& s : sizes) {
        const int64_t bytes = PatternaModelBytes(s[0], s[1]);
        patterna::testing::FailAllocationNumber(0);
        Initialize(Params(s[0], s[1]));
        ASSERT_TRUE(Model().live) << s[0] << " x " << s[1];
        EXPECT_EQ(static_cast<unsigned long long>(bytes), patterna::testing::AllocatedBytes())
            << s[0] << " x " << s[1];
        Delete();
    }
    // A grid of 1000 x 1000 takes at least its four fields and planes.
    EXPECT_GE(PatternaModelBytes(1000, 1000), 4LL * 1002 * 1002 * 8 + 3LL * 1000 * 1000);
}

TEST_F(LibraryInfoTest, ByteCountRefusesWhatInitializeRefuses) {
    const bool wide = sizeof(std::size_t) >= 8;
    const struct {
        int32_t width, height;
        bool refused;
    } cases[] = {
        {-1, 3, true},
        {3, -1, true},
        {INT32_MIN, INT32_MIN, true},
        {INT32_MAX, 1, true},           // the border does not fit
        {1, INT32_MAX - 1, true},
        {INT32_MAX - 2, INT32_MAX - 2, true},  // beyond size_t and int64_t
        {1 << 15, 1 << 30, !wide},      // about 2^50 bytes: fits only a 64-bit count
        // The largest sides whose loops stay within int32_t, and one more.
        {patterna::kMaxGridSide + 1, 1, true},
        {1, patterna::kMaxGridSide + 1, true},
        {1, patterna::kMaxGridSide, !wide},
    };
    for (const auto& c : cases) {
        const int64_t bytes = PatternaModelBytes(c.width, c.height);
        EXPECT_EQ(bytes < 0, c.refused) << c.width << " x " << c.height;
        if (c.refused) {
            EXPECT_EQ(bytes, -1);
            patterna::testing::FailAllocationNumber(0);
            Initialize(Params(c.width, c.height));
            EXPECT_FALSE(Model().live);
            EXPECT_EQ(patterna::testing::AllocationCount(), 0) << "refused before allocating";
        }
    }
}

}  // namespace
}  // namespace patterna_test
