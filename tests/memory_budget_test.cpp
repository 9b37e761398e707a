// The rule Initialize applies before it takes memory, on reports made up
// here: each limit tried exactly at the size it allows and one byte (or one
// kB, the unit of /proc/meminfo) past it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/sysinfo.h>
#endif

#include "core/memory_budget.h"
#include "test_support.h"

namespace patterna_test {
namespace {

using patterna::CanBack;
using patterna::MeminfoBytes;
using patterna::MemoryReport;

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kGiB = uint64_t{1} << 30;

// The figures of Initialize's contract in patterna.h: models of more than
// 16 MiB are checked, with 1 MiB added for the allocator.  Written out
// here, not taken from the library, so that a changed figure shows.
constexpr uint64_t kUncheckedModelBytes = uint64_t{16} << 20;
constexpr uint64_t kAllocatorMargin = uint64_t{1} << 20;

// A /proc/meminfo as the kernel writes it, with the two values the rule
// reads; a negative value leaves its line out.
std::string Meminfo(int64_t available_kb, int64_t swap_free_kb) {
    std::string text =
        "MemTotal:       24576000 kB\n"
        "MemFree:          123456 kB\n";
    if (available_kb >= 0) {
        text += "MemAvailable:   " + std::to_string(available_kb) + " kB\n";
    }
    text += "Buffers:           45678 kB\nCached:          1234567 kB\nSwapTotal:       2097148 kB\n";
    if (swap_free_kb >= 0) text += "SwapFree:       " + std::to_string(swap_free_kb) + " kB\n";
    text += "Dirty:               12 kB\n";
    return text;
}

struct BudgetCase {
    const char* name;
    uint64_t bytes;
    // Each limit, or none where not set.
    bool has_address_space;
    uint64_t address_space;
    bool has_ram_and_swap;
    uint64_t ram_and_swap;
    std::string meminfo;  // "" for none
    bool expected;
};

void PrintTo(const BudgetCase& c, std::ostream* out) { *out << c.name; }

// The model sizes tried: just above the unchecked size, and large.  The
// large one with its margin is a whole number of kB, so meminfo can state
// it exactly.
constexpr uint64_t kSmallChecked = kUncheckedModelBytes + 1;
constexpr uint64_t kLarge = 3 * kGiB;
constexpr uint64_t kLargeNeeded = kLarge + kAllocatorMargin;
static_assert(kLargeNeeded % kKiB == 0, "the large case is a whole number of kB");
constexpr int64_t kLargeNeededKb = int64_t(kLargeNeeded / kKiB);

std::vector<BudgetCase> Cases() {
    const uint64_t none = 0;
    return {
        // The unchecked size: at it, nothing reported is looked at; one
        // byte above it, every limit applies.
        {"unchecked_size_ignores_every_limit", kUncheckedModelBytes, true, 0, true, 0,
         Meminfo(0, 0), true},
        {"above_unchecked_size_checks_address_space", kSmallChecked, true,
         kSmallChecked + kAllocatorMargin - 1, false, none, "", false},
        {"above_unchecked_size_fits_address_space", kSmallChecked, true,
         kSmallChecked + kAllocatorMargin, false, none, "", true},
        {"above_unchecked_size_checks_ram", kSmallChecked, false, none, true, kUncheckedModelBytes,
         "", false},
        {"above_unchecked_size_checks_meminfo", kSmallChecked, false, none, false, none,
         Meminfo(int64_t(kUncheckedModelBytes / kKiB), 0), false},
        // The address space left under RLIMIT_AS.
        {"address_space_exactly_enough", kLarge, true, kLargeNeeded, false, none, "", true},
        {"address_space_one_byte_short", kLarge, true, kLargeNeeded - 1, false, none, "", false},
        {"address_space_not_reported", kLarge, false, 1, false, none, "", true},
        // Physical memory and swap together.
        {"ram_and_swap_exactly_enough", kLarge, false, none, true, kLargeNeeded, "", true},
        {"ram_and_swap_one_byte_short", kLarge, false, none, true, kLargeNeeded - 1, "", false},
        {"ram_and_swap_not_reported", kLarge, false, none, false, 1, "", true},
        // MemAvailable and SwapFree, in kB.
        {"available_exactly_enough", kLarge, false, none, false, none,
         Meminfo(kLargeNeededKb, 0), true},
        {"available_one_kb_short", kLarge, false, none, false, none,
         Meminfo(kLargeNeededKb - 1, 0), false},
        {"available_without_swap_line", kLarge, false, none, false, none,
         Meminfo(kLargeNeededKb, -1), true},
        {"available_and_swap_exactly_enough", kLarge, false, none, false, none,
         Meminfo(kLargeNeededKb - 1000, 1000), true},
        {"available_and_swap_one_kb_short", kLarge, false, none, false, none,
         Meminfo(kLargeNeededKb - 1000, 999), false},
        {"swap_alone_one_kb_short", kLarge, false, none, false, none,
         Meminfo(0, kLargeNeededKb - 1), false},
        {"swap_alone_exactly_enough", kLarge, false, none, false, none,
         Meminfo(0, kLargeNeededKb), true},
        // An older kernel without MemAvailable: the line is not read.
        {"no_available_line", kLarge, false, none, false, none, Meminfo(-1, 0), true},
        // Every limit at once: the tightest one decides.
        {"all_enough", kLarge, true, kLargeNeeded, true, kLargeNeeded, Meminfo(kLargeNeededKb, 0),
         true},
        {"all_enough_but_address_space", kLarge, true, kLargeNeeded - 1, true, 4 * kGiB,
         Meminfo(kLargeNeededKb + 1, 0), false},
        {"all_enough_but_ram", kLarge, true, 4 * kGiB, true, kLargeNeeded - 1,
         Meminfo(kLargeNeededKb + 1, 0), false},
        {"all_enough_but_available", kLarge, true, 4 * kGiB, true, 4 * kGiB,
         Meminfo(kLargeNeededKb - 1, 0), false},
        // Nothing reported: the allocation itself is the only check.
        {"nothing_reported", uint64_t{1} << 62, false, none, false, none, "", true},
        // A size whose margin cannot be added is refused, not wrapped.
        {"size_at_the_top_of_64_bits", UINT64_MAX - kAllocatorMargin / 2, false, none, false, none,
         "", false},
    };
}

class MemoryBudgetTest : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(MemoryBudgetTest, AppliesEachLimit) {
    const BudgetCase& c = GetParam();
    MemoryReport report;
    report.has_address_space_left = c.has_address_space;
    report.address_space_left = c.address_space;
    report.has_ram_and_swap = c.has_ram_and_swap;
    report.ram_and_swap = c.ram_and_swap;
    report.meminfo = c.meminfo.empty() ? nullptr : c.meminfo.c_str();
    EXPECT_EQ(CanBack(c.bytes, report), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Budget, MemoryBudgetTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<BudgetCase>& info) {
                             return std::string(info.param.name);
                         });

struct MeminfoCase {
    const char* text;
    const char* name;
    bool found;
    uint64_t bytes;
};

TEST(MemoryBudgetMeminfo, ReadsKilobytesAsBytes) {
    const MeminfoCase cases[] = {
        {"MemAvailable:    1 kB\n", "MemAvailable:", true, 1024},
        {"MemFree: 7 kB\nMemAvailable:   123456 kB\nSwapFree: 9 kB\n", "MemAvailable:", true,
         123456 * kKiB},
        {"MemFree: 7 kB\nMemAvailable:   123456 kB\nSwapFree: 9 kB\n", "SwapFree:", true, 9 * kKiB},
        {"MemAvailable: 0 kB\n", "MemAvailable:", true, 0},
        {"MemFree: 7 kB\n", "MemAvailable:", false, 0},
        {"MemAvailable:  kB\n", "MemAvailable:", false, 0},
        // Past 64 bits of bytes: all of them, never a wrapped small value.
        {"MemAvailable: 18446744073709551615 kB\n", "MemAvailable:", true, UINT64_MAX},
    };
    for (const MeminfoCase& c : cases) {
        uint64_t bytes = 0;
        EXPECT_EQ(MeminfoBytes(c.text, c.name, &bytes), c.found) << c.text;
        if (c.found) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
}

// Initialize asks the rule: a model refused by the report stays empty, one
// just within it is allocated.  The report is put in the system's place.
class MemoryBudgetInitializeTest : public ::testing::Test {
protected:
    void SetUp() override { Delete(); }
    void TearDown() override {
        patterna::testing::ReplaceMemoryReport(nullptr);
        Delete();
    }
    // Initializes a width x height grid judged by report; whether it is live.
    bool InitializeWith(const MemoryReport& report, int32_t width, int32_t height) {
        patterna::testing::ReplaceMemoryReport(&report);
        ModelParams p = Params(width, height);
        Initialize(p);
        const bool live = Model().live;
        Delete();
        patterna::testing::ReplaceMemoryReport(nullptr);
        return live;
    }
};

TEST_F(MemoryBudgetInitializeTest, RefusesWhatTheReportCannotBack) {
    const int32_t side = 1024;
    const int64_t model = PatternaModelBytes(side, side);
    ASSERT_GT(uint64_t(model), kUncheckedModelBytes);
    const uint64_t needed = uint64_t(model) + kAllocatorMargin;
    const int64_t needed_kb_up = int64_t((needed + kKiB - 1) / kKiB);
    const int64_t short_kb = int64_t(needed / kKiB) - (needed % kKiB == 0 ? 1 : 0);

    MemoryReport space;
    space.has_address_space_left = true;
    space.address_space_left = needed;
    EXPECT_TRUE(InitializeWith(space, side, side));
    space.address_space_left = needed - 1;
    EXPECT_FALSE(InitializeWith(space, side, side));

    MemoryReport ram;
    ram.has_ram_and_swap = true;
    ram.ram_and_swap = needed;
    EXPECT_TRUE(InitializeWith(ram, side, side));
    ram.ram_and_swap = needed - 1;
    EXPECT_FALSE(InitializeWith(ram, side, side));

    const std::string enough = Meminfo(needed_kb_up, 0), too_little = Meminfo(short_kb, 0);
    MemoryReport meminfo;
    meminfo.meminfo = enough.c_str();
    EXPECT_TRUE(InitializeWith(meminfo, side, side));
    meminfo.meminfo = too_little.c_str();
    EXPECT_FALSE(InitializeWith(meminfo, side, side));

    // A model up to the unchecked size is allocated whatever the report.
    MemoryReport nothing_left;
    nothing_left.has_address_space_left = true;
    nothing_left.has_ram_and_swap = true;
    const std::string none = Meminfo(0, 0);
    nothing_left.meminfo = none.c_str();
    int32_t small = 64;
    while (uint64_t(PatternaModelBytes(small * 2, small * 2)) <= kUncheckedModelBytes) small *= 2;
    ASSERT_LE(uint64_t(PatternaModelBytes(small, small)), kUncheckedModelBytes);
    EXPECT_TRUE(InitializeWith(nothing_left, small, small));
    EXPECT_FALSE(InitializeWith(nothing_left, side, side));
}

#if defined(__linux__)
// What the system reports reaches the rule: its memory and swap as
// sysinfo gives them, and the text of /proc/meminfo with its
// MemAvailable.
TEST(MemoryBudgetSystem, ReadsThisSystemsReport) {
    char buf[8192];
    const MemoryReport report = patterna::ReadMemoryReport(buf, sizeof buf);
    struct sysinfo info;
    ASSERT_EQ(::sysinfo(&info), 0);
    const uint64_t unit = info.mem_unit != 0 ? info.mem_unit : 1;
    EXPECT_TRUE(report.has_ram_and_swap);
    EXPECT_EQ(report.ram_and_swap, (uint64_t(info.totalram) + info.totalswap) * unit);
    ASSERT_NE(report.meminfo, nullptr);
    uint64_t available = 0;
    EXPECT_TRUE(MeminfoBytes(report.meminfo, "MemAvailable:", &available));
    EXPECT_GT(available, 0u);
    // No address-space limit is set for the tests.
    struct rlimit limit;
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &limit), 0);
    EXPECT_EQ(report.has_address_space_left, limit.rlim_cur != RLIM_INFINITY);
    // Far past what is available: refused by that limit or a tighter one.
    EXPECT_FALSE(patterna::SystemCanBack(available + 4 * kGiB));
    EXPECT_TRUE(patterna::SystemCanBack(kUncheckedModelBytes + 1));
}
#endif

}  // namespace
}  // namespace patterna_test
