// Model lifecycle: creation, release, the empty model, allocation failure.
#include <ctime>

#if defined(__linux__)
#include <sys/sysinfo.h>
#endif

#include "core/allocation.h"
#include "test_support.h"

namespace patterna_test {
namespace {

using LifecycleTest = ModelTest;

TEST_F(LifecycleTest, InitializeAllocatesEveryBufferOfTheGivenSize) {
    Initialize(Params(1, 1));
    ASSERT_TRUE(Model().live);
    EXPECT_EQ(Model().nx, 3);
    EXPECT_EQ(Model().ny, 3);
    EXPECT_NE(GetViewR(), nullptr);
    EXPECT_NE(GetViewG(), nullptr);
    EXPECT_NE(GetViewB(), nullptr);
    EXPECT_NE(GetLengthU(), nullptr);
    EXPECT_NE(GetLengthV(), nullptr);
    // Re-creating with another size gives a model of the new size.
    Delete();
    Initialize(Params(7, 2));
    EXPECT_EQ(Model().nx, 9);
    EXPECT_EQ(Model().ny, 4);
}

TEST_F(LifecycleTest, ZeroWidthGivesGhostColumnsOnly) {
    Initialize(Params(0, 5));
    ASSERT_TRUE(Model().live);
    EXPECT_EQ(Model().nx, 2);
    EXPECT_EQ(Model().ny, 7);
    EXPECT_NE(GetViewR(), nullptr);  // a live model never returns null
}

// Calls every export but Initialize on an empty model, with a record
// that would do something on a live one, and checks that nothing
// happened: no state, no draw taken from the generator, no allocation,
// and the getters return null.
void ExpectEveryCallDoesNothing(const char* when) {
    SCOPED_TRACE(when);
    ModelParams p = Params(4, 3);
    p.steps = 3;
    p.dt = 0.1;
    p.dx = 1.0;
    p.u.scale = p.v.scale = 1.0;
    p.u.seedMax = p.v.seedMax = 100;
    p.u.color = p.v.color = 0x00FFFFFF;
    const patterna::RandomGenerator rng = patterna::g_random;
    const long allocations = patterna::testing::AllocationCount();
    EXPECT_NO_THROW({
        Delete();
        SetInit(p); SetZero(); SetValueU(0, 0, 1.0); SetValueV(0, 0, 1.0);
        RD(p); SetView(p);
        SetInit1(p); SetZero1(); SetValueU1(0, 1.0); SetValueV1(0, 1.0);
        RD1(p); SetLength(p);
        Delete();
    });
    EXPECT_EQ(GetViewR(), nullptr);
    EXPECT_EQ(GetViewG(), nullptr);
    EXPECT_EQ(GetViewB(), nullptr);
    EXPECT_EQ(GetLengthU(), nullptr);
    EXPECT_EQ(GetLengthV(), nullptr);
    const patterna::ModelState& m = Model();
    EXPECT_FALSE(m.live);
    EXPECT_EQ(m.nx, 0);
    EXPECT_EQ(m.ny, 0);
    EXPECT_TRUE(m.u == nullptr && m.v == nullptr && m.uNext == nullptr && m.vNext == nullptr);
    EXPECT_TRUE(m.lineU == nullptr && m.lineV == nullptr && m.lineUNext == nullptr &&
                m.lineVNext == nullptr);
    EXPECT_TRUE(m.lengthU == nullptr && m.lengthV == nullptr);
    EXPECT_TRUE(m.viewR == nullptr && m.viewG == nullptr && m.viewB == nullptr);
    EXPECT_EQ(patterna::g_random.state, rng.state);
    EXPECT_EQ(patterna::testing::AllocationCount(), allocations);
    EXPECT_EQ(patterna::testing::LiveAllocations(), 0);
}

TEST_F(LifecycleTest, EmptyModelIgnoresEveryCallAndGettersReturnNull) {
    ExpectEveryCallDoesNothing("before any Initialize");
    Initialize(Params());
    Delete();
    ExpectEveryCallDoesNothing("after Delete, and Delete twice");
}

TEST_F(LifecycleTest, InitializeOnALiveModelReleasesTheOldOne) {
    Initialize(Params(5, 5));
    const long afterFirst = patterna::testing::LiveAllocations();
    Initialize(Params(5, 5));
    EXPECT_EQ(patterna::testing::LiveAllocations(), afterFirst);
    Delete();
    EXPECT_EQ(patterna::testing::LiveAllocations(), 0);
}

TEST_F(LifecycleTest, InvalidSizesLeaveTheModelEmpty) {
    const int32_t cases[][2] = {{-1, 3}, {3, -1}, {INT32_MAX, 1}, {1, INT32_MAX - 1},
                                {INT32_MIN, 0}};
    for (const auto& c : cases) {
        Initialize(Params(5, 5));
        Initialize(Params(c[0], c[1]));
        EXPECT_FALSE(Model().live) << c[0] << " x " << c[1];
        EXPECT_EQ(GetLengthU(), nullptr);
        EXPECT_EQ(patterna::testing::LiveAllocations(), 0);
        SetZero();  // harmless on the empty model
    }
}

TEST_F(LifecycleTest, SizeTooLargeForMemoryFailsCleanly) {
    // 2^30 cells per column on a 2^15-column grid: far beyond memory, on
    // 32-bit builds beyond the address space.
    Initialize(Params(1 << 15, 1 << 30));
    EXPECT_FALSE(Model().live);
    EXPECT_EQ(GetViewR(), nullptr);
    EXPECT_EQ(patterna::testing::LiveAllocations(), 0);
    Initialize(Params(2, 2));
    EXPECT_TRUE(Model().live);
}

#if defined(__linux__)
TEST_F(LifecycleTest, ModelBeyondMemoryAndSwapIsRefusedBeforeAnythingIsTaken) {
    // 100000 x 100000 is about 300 GB: granted by an overcommitting system,
    // it would end the host in the out-of-memory killer on its first pass.
    const int64_t bytes = PatternaModelBytes(100000, 100000);
    if (bytes < 0) GTEST_SKIP() << "beyond the address space of this build";
    struct sysinfo info;
    ASSERT_EQ(sysinfo(&info), 0);
    const double system = (static_cast<double>(info.totalram) + info.totalswap) * info.mem_unit;
    if (static_cast<double>(bytes) <= system) GTEST_SKIP() << "this machine could hold it";
    Initialize(Params(5, 5));
    patterna::testing::FailAllocationNumber(0);
    Initialize(Params(100000, 100000));
    EXPECT_EQ(patterna::testing::AllocationCount(), 0) << "refused before allocating";
    EXPECT_FALSE(Model().live);
    EXPECT_EQ(GetViewR(), nullptr);
    EXPECT_EQ(patterna::testing::LiveAllocations(), 0);
    Initialize(Params(2, 2));
    EXPECT_TRUE(Model().live);
}
#endif

TEST_F(LifecycleTest, RefusedColumnPointersOfTheWidestGridFailAtOnce) {
    // The widest grid accepted, with its first buffer refused as on a host
    // short of memory: the release of the partial model must not walk the
    // 2^31 columns that were never allocated.
    patterna::testing::FailAllocationNumber(1);
    Initialize(Params(patterna::kMaxGridSide, 1));
    patterna::testing::FailAllocationNumber(0);
    EXPECT_FALSE(Model().live);
    EXPECT_EQ(GetViewR(), nullptr);
    EXPECT_EQ(patterna::testing::LiveAllocations(), 0);
}

TEST_F(LifecycleTest, EachFailingAllocationLeavesAnEmptyModel) {
    // Count the allocations of one Initialize, then fail each in turn.
    patterna::testing::FailAllocationNumber(0);
    Initialize(Params(3, 2));
    const long total = patterna::testing::AllocationCount();
    Delete();
    ASSERT_GT(total, 0);
    for (long n = 1; n <= total; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << total);
        // A live model of another size first: the failed Initialize must
        // release it, and nothing may touch its buffers afterwards.
        Initialize(Params(6, 5));
        ASSERT_TRUE(Model().live);
        patterna::testing::FailAllocationNumber(n);
        EXPECT_NO_THROW(Initialize(Params(3, 2)));
        EXPECT_EQ(patterna::testing::AllocationCount(), n);  // stopped at the failure
        patterna::testing::FailAllocationNumber(0);
        EXPECT_FALSE(Model().live);
        EXPECT_EQ(patterna::testing::LiveAllocations(), 0);
        ExpectEveryCallDoesNothing("on the failed model");

        // The next Initialize works normally.
        Initialize(Params(3, 2));
        ASSERT_TRUE(Model().live);
        EXPECT_EQ(patterna::testing::LiveAllocations(), total);
        ModelParams p = Params(3, 2);
        p.u.scale = p.v.scale = 1.0;
        p.u.color = 0x00FFFFFF;
        SetZero();
        SetValueU(2, 1, 1.0);
        SetView(p);
        EXPECT_EQ(GetViewG()[2 + 1 * 3], 255);
        EXPECT_EQ(GetViewG()[0], 0);
        SetZero1();
        SetValueU1(149, 1.0);
        SetLength(p);
        EXPECT_EQ(GetLengthU()[149], 75);
        EXPECT_EQ(GetLengthU()[0], 0);
        Delete();
    }
}

TEST_F(LifecycleTest, InitializeSeedsFromTheClockInWholeSeconds) {
    // Two Initialize calls within one second draw the same sequence.  The
    // clock may tick between them, so retry a few times.
    bool same = false;
    for (int attempt = 0; attempt < 5 && !same; ++attempt) {
        const auto now = [] {
            return static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr)));
        };
        const uint32_t before = now();
        Initialize(Params(1, 1));
        const int32_t a = patterna::NextDraw(&patterna::g_random);
        Initialize(Params(1, 1));
        const int32_t b = patterna::NextDraw(&patterna::g_random);
        if (now() != before) continue;
        patterna::RandomGenerator expected;
        patterna::SeedRandom(&expected, before);
        EXPECT_EQ(a, patterna::NextDraw(&expected));
        EXPECT_EQ(a, b);
        same = true;
    }
    EXPECT_TRUE(same);
}

TEST(Random, DrawsCoverTheFifteenBitRangeReproducibly) {
    patterna::RandomGenerator a, b;
    patterna::SeedRandom(&a, 12345u);
    patterna::SeedRandom(&b, 12345u);
    int32_t lo = 1 << 20, hi = -1;
    int64_t sum = 0;  // long is 32 bits on Windows
    for (int i = 0; i < 200000; ++i) {
        const int32_t r = patterna::NextDraw(&a);
        ASSERT_EQ(r, patterna::NextDraw(&b));
        lo = std::min(lo, r);
        hi = std::max(hi, r);
        sum += r;
    }
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, patterna::kRandomMax);
    EXPECT_NEAR(static_cast<double>(sum) / 200000.0, 16383.5, 100.0);
    // The sequence is part of the library's reproducibility across builds
    // (the 32-bit builds must give the same draws): pin its start.
    patterna::RandomGenerator c;
    patterna::SeedRandom(&c, 1u);
    EXPECT_EQ(patterna::NextDraw(&c), 19893);
    EXPECT_EQ(patterna::NextDraw(&c), 1560);
    EXPECT_EQ(patterna::NextDraw(&c), 26443);
}

}  // namespace
}  // namespace patterna_test
