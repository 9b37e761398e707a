// Every fast form of the time steps and the views against the reference
// form, bit for bit, on randomised fields with stale ghost cells, NaNs,
// infinities and awkward settings.  Each test runs once per form; a form
// that the machine cannot run is skipped.
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/exact_divisor.h"
#include "core/allocation.h"
#include "core/threads.h"
#include "forms/kernel_form.h"
#include "planar/planar_passes.h"
#include "planar/planar_split.h"
#include "kernel_form_cases.h"
#include "test_support.h"

namespace patterna_test {
namespace {

using patterna::KernelForm;

void FillRandom(double* const* f, std::mt19937& rng) {
    FillField(f, [&](int32_t, int32_t) { return FieldValue(rng); });
}

struct Snapshot {
    std::vector<uint64_t> u, v, uNext, vNext;
};

Snapshot Take() {
    return {FieldBits(Model().u), FieldBits(Model().v), FieldBits(Model().uNext),
            FieldBits(Model().vNext)};
}

void Restore(double* const* f, const std::vector<uint64_t>& bits) {
    std::size_t i = 0;
    FillField(f, [&](int32_t, int32_t) { return FromBits(bits[i++]); });
}

// Settings of one species from a small table, so that every case has
// limits that bound from above, negative and NaN limits included.
SpeciesParams Species(int variant) {
    SpeciesParams s{};
    static const double limits[] = {0.8, -0.3, kNaN, 0.0, kInf, 1.2, -0.0, -kInf};
    s.coefU = variant % 13 == 12 ? kNaN : 0.6 - 0.25 * (variant % 3);
    s.coefV = -0.4 + 0.3 * (variant % 4);
    s.constant = 0.1 * (variant % 5) - 0.2;
    s.limit = limits[variant % 8];
    s.decay = 0.05 * (variant % 7);
    s.diffusion = variant % 9 == 8 ? kNaN : 0.2 + 0.1 * (variant % 3);
    return s;
}

class KernelFormTest : public ModelTest, public ::testing::WithParamInterface<KernelForm> {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        if (!patterna::KernelFormAvailable(GetParam()))
            GTEST_SKIP() << "this build or this processor (or the operating system's register state) cannot run the form";
    }
    void TearDown() override {
        patterna::testing::ClearForcedKernelForm();
        ModelTest::TearDown();
    }
    void Use(KernelForm form) { ASSERT_TRUE(patterna::testing::ForceKernelForm(form)); }
};

// The reference form is the oracle, so it is not a case of its own.
INSTANTIATE_TEST_SUITE_P(Forms, KernelFormTest,
                         ::testing::Values(KernelForm::kSse2, KernelForm::kAvx2,
                                           KernelForm::kAvx512, KernelForm::kWasmSimd),
                         KernelFormName);

struct GridSize {
    int32_t width, height;
};

// Sizes from empty to odd sizes that are multiples of no vector width.
const GridSize kSizes[] = {{0, 0}, {0, 5}, {5, 0}, {1, 1},  {1, 7},  {7, 1},  {2, 2},
                           {3, 3}, {2, 5}, {5, 7}, {4, 8},  {13, 9}, {9, 13}, {17, 33},
                           {33, 6}};

// dx values whose squares are general, 1, exact powers of two, and
// powers of two whose reciprocals are not exact (or dx^2 is subnormal or
// overflows).
const double kDx[] = {1.1, 1.0, 2.0, 0.5, 0.0, -1.0, 3.0, kNaN,
                      std::ldexp(1.0, 511), std::ldexp(1.0, -511), std::ldexp(1.0, -512),
                      std::ldexp(1.0, 300), std::ldexp(1.0, 512), std::ldexp(1.0, -537)};

TEST_P(KernelFormTest, PlanarStepMatchesTheReferenceBitForBit) {
    std::mt19937 rng(2024);
    int variant = 0;
    for (const GridSize& size : kSizes) {
        for (const double dx : kDx) {
            ++variant;
            ModelParams p = Params(size.width, size.height);
            p.dt = variant % 17 == 16 ? kInf : variant % 4 == 3 ? 0.7 : 0.05 * (1 + variant % 3);
            p.dx = dx;
            p.steps = 1 + variant % 4;
            p.u = Species(variant);
            p.v = Species(variant * 7 + 3);
            Initialize(p);
            ASSERT_TRUE(Model().live);
            // Every element at random, ghosts included: the ghosts are
            // stale as after edits next to every border.
            FillRandom(Model().u, rng);
            FillRandom(Model().v, rng);
            FillRandom(Model().uNext, rng);
            FillRandom(Model().vNext, rng);
            const Snapshot entry = Take();

            Use(KernelForm::kReference);
            RD(p);
            const Snapshot expected = Take();

            Restore(Model().u, entry.u);
            Restore(Model().v, entry.v);
            // The scratch pair's contents on entry must not matter.  On a
            // grid without interior the refresh copies ghost cells into
            // each other, so there they do, and both runs start alike.
            if (size.width >= 1 && size.height >= 1) {
                FillRandom(Model().uNext, rng);
                FillRandom(Model().vNext, rng);
            } else {
                Restore(Model().uNext, entry.uNext);
                Restore(Model().vNext, entry.vNext);
            }
            Use(GetParam());
            RD(p);
            const Snapshot got = Take();
            SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height << ", dx "
                                              << dx << ", steps " << p.steps);
            EXPECT_EQ(got.u, expected.u);
            EXPECT_EQ(got.v, expected.v);
            EXPECT_EQ(got.uNext, expected.uNext);
            EXPECT_EQ(got.vNext, expected.vNext);
            Delete();
        }
    }
}

TEST_P(KernelFormTest, LineStepMatchesTheReferenceBitForBit) {
    std::mt19937 rng(77);
    for (int variant = 0; variant < 40; ++variant) {
        ModelParams p = Params(1, 1);
        p.dt = 0.05 * (1 + variant % 5);
        p.dx = kDx[variant % (sizeof kDx / sizeof kDx[0])];
        p.steps = 1 + variant % 5;
        p.u = Species(variant);
        p.v = Species(variant * 5 + 1);
        Initialize(p);
        ASSERT_TRUE(Model().live);
        double* fields[] = {Model().lineU, Model().lineV, Model().lineUNext, Model().lineVNext};
        for (double* f : fields)
            for (int32_t i = 0; i < patterna::kLineLength; ++i) f[i] = FieldValue(rng);
        // Stale ends: different from their neighbours.
        Model().lineU[0] = 3.0;
        Model().lineV[patterna::kLineLength - 1] = -2.0;
        std::vector<std::vector<uint64_t>> entry;
        for (double* f : fields) entry.push_back(LineBits(f));

        Use(KernelForm::kReference);
        RD1(p);
        std::vector<std::vector<uint64_t>> expected;
        for (double* f : fields) expected.push_back(LineBits(f));

        for (int k = 0; k < 2; ++k)
            for (int32_t i = 0; i < patterna::kLineLength; ++i)
                std::memcpy(&fields[k][i], &entry[k][i], sizeof(double));
        for (int k = 2; k < 4; ++k)
            for (int32_t i = 0; i < patterna::kLineLength; ++i) fields[k][i] = FieldValue(rng);
        Use(GetParam());
        RD1(p);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(LineBits(fields[k]), expected[k]) << "field " << k << ", variant " << variant;
        Delete();
    }
}

// Values around the ends of the int32 range, where the conversion to
// bytes and bar lengths has its edge cases.
double EdgeValue(std::mt19937& rng) {
    static const double edges[] = {-2147483649.0, -2147483648.5, -2147483648.0, -2147483647.5,
                                   -2147483647.0, 2147483647.0, 2147483647.5, 2147483648.0,
                                   -1.5, -0.5, -1.0, 255.0, 254.99, 127.5, 256.0, -256.0};
    const double e = edges[rng() % (sizeof edges / sizeof edges[0])];
    const int shift = static_cast<int>(rng() % 5) - 2;
    return shift == 0 ? e : std::nextafter(e, shift > 0 ? kInf : -kInf) ;
}

// The view goes across tiles of 16 columns: sizes with whole and partial
// tiles as well, among them a last tile one column short of whole, whose
// last row ends the planes' block (where a whole tile's store would run
// past it).
std::vector<GridSize> ViewSizes() {
    std::vector<GridSize> sizes(std::begin(kSizes), std::end(kSizes));
    sizes.push_back({45, 10});
    sizes.push_back({64, 5});
    sizes.push_back({15, 3});
    sizes.push_back({31, 9});
    return sizes;
}
const std::vector<GridSize> kViewSizes = ViewSizes();

TEST_P(KernelFormTest, ColourViewMatchesTheReference) {
    std::mt19937 rng(99);
    struct Case {
        double uScale, vScale;
        int32_t uColor, vColor;
        bool edges;
    };
    // Scales of 1 and powers of two take the exact stand-ins for the
    // division; a subnormal power of two (whose reciprocal overflows) and
    // a huge one do not.
    const Case cases[] = {
        {1.0, 2.5, 0x00FF8040, 0x0010C8FF, false},
        {0.7, 1.0, 0x7F123456, static_cast<int32_t>(0xFFFFFFFF), false},
        {0.0, -1.0, 0x00FFFFFF, 0x00010203, false},
        {kNaN, 1.0, 0x00FF00FF, 0x0000FF00, false},
        {2.0, 0.25, 0x00FF8040, 0x0010C8FF, false},
        {std::ldexp(1.0, -1030), std::ldexp(1.0, 1000), 0x00FF8040, 0x0010C8FF, false},
        // Red byte 1 and a zero V colour: the red value is u itself, so the
        // edges of the int32 range are hit exactly.
        {1.0, 1.0, 0x00000001, 0, true},
        {0.5, 1.0, 0x00000001, 0, true},
    };
    // A signalling NaN among the values: divided by the scale it turns
    // quiet, passed on undivided it does not, and the bytes must agree.
    const double signalling = std::numeric_limits<double>::signaling_NaN();
    const auto withSignalling = [&](double x) { return rng() % 53 == 0 ? signalling : x; };
    for (const GridSize& size : kViewSizes) {
        for (const Case& c : cases) {
            Initialize(Params(size.width, size.height));
            ASSERT_TRUE(Model().live);
            FillField(Model().u, [&](int32_t, int32_t) {
                return c.edges ? EdgeValue(rng) : withSignalling(FieldValue(rng));
            });
            FillField(Model().v, [&](int32_t, int32_t) { return c.edges ? 0.0 : withSignalling(FieldValue(rng)); });
            ModelParams p = Params(size.width, size.height);
            p.u.scale = c.uScale;
            p.v.scale = c.vScale;
            p.u.color = c.uColor;
            p.v.color = c.vColor;
            const std::size_t n = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
            Use(KernelForm::kReference);
            SetView(p);
            const std::vector<uint8_t> r(GetViewR(), GetViewR() + n), g(GetViewG(), GetViewG() + n),
                b(GetViewB(), GetViewB() + n);
            std::memset(Model().viewR, 0xA5, n);
            std::memset(Model().viewG, 0xA5, n);
            std::memset(Model().viewB, 0xA5, n);
            Use(GetParam());
            SetView(p);
            SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height << ", scale " << c.uScale);
            EXPECT_EQ(std::vector<uint8_t>(GetViewR(), GetViewR() + n), r);
            EXPECT_EQ(std::vector<uint8_t>(GetViewG(), GetViewG() + n), g);
            EXPECT_EQ(std::vector<uint8_t>(GetViewB(), GetViewB() + n), b);
            Delete();
        }
    }
}

// Tall narrow grids reach what small ones do not: the colour view's bands
// of 1024 rows (heights just past one and two bands), and the planar
// passes that the cache budget cuts to fewer than eight iterations
// (heights above about 3450), run with more iterations than one pass
// takes.  Settings that keep the fields finite, so that every cell counts.
TEST_P(KernelFormTest, TallGridsStepAndRenderAsTheReference) {
    const GridSize sizes[] = {{1, 1025}, {3, 1100}, {2, 2049}, {1, 3500}, {3, 4100}};
    std::mt19937 rng(77);
    for (const GridSize& size : sizes) {
        for (const double dx : {1.1, 1.0}) {
            ModelParams p = Params(size.width, size.height);
            p.dt = 0.05;
            p.dx = dx;
            p.steps = 9;
            p.u = Species(3);
            p.v = Species(11);
            p.u.scale = 1.3;
            p.v.scale = 1.0;
            p.u.color = 0x00FF8040;
            p.v.color = 0x0010C8FF;
            Initialize(p);
            ASSERT_TRUE(Model().live);
            FillField(Model().u, [&](int32_t, int32_t) { return static_cast<double>(rng() % 1000) / 700.0; });
            FillField(Model().v, [&](int32_t, int32_t) { return static_cast<double>(rng() % 1000) / 900.0; });
            const Snapshot entry = Take();
            const std::size_t n = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
            std::vector<uint8_t> planes[2][3];
            Snapshot after[2];
            const KernelForm forms[2] = {KernelForm::kReference, GetParam()};
            for (int f = 0; f < 2; ++f) {
                Restore(Model().u, entry.u);
                Restore(Model().v, entry.v);
                Use(forms[f]);
                RD(p);
                after[f] = Take();
                std::memset(Model().viewR, 0xA5, n);
                std::memset(Model().viewG, 0xA5, n);
                std::memset(Model().viewB, 0xA5, n);
                SetView(p);
                planes[f][0].assign(GetViewR(), GetViewR() + n);
                planes[f][1].assign(GetViewG(), GetViewG() + n);
                planes[f][2].assign(GetViewB(), GetViewB() + n);
            }
            SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height << ", dx " << dx);
            EXPECT_EQ(after[1].u, after[0].u);
            EXPECT_EQ(after[1].v, after[0].v);
            for (int c = 0; c < 3; ++c) EXPECT_EQ(planes[1][c], planes[0][c]) << "plane " << c;
            Delete();
        }
    }
}

// Every length of pass gives the same bits: a call split into passes of
// n iterations for every n the planner can choose, on a grid that the
// vectors of every width cover with a partial last vector, on one thread
// and on three (bands whose trapezoids and bridges change with n).
TEST_P(KernelFormTest, EveryPassLengthGivesTheSameBits) {
    struct Case {
        int32_t width, height, threads;
    };
    const Case cases[] = {{37, 45, 1}, {61, 29, 3}};
    std::mt19937 rng(31);
    for (const Case& c : cases) {
        ModelParams p = Params(c.width, c.height);
        p.dt = 0.05;
        p.dx = 1.1;
        p.steps = 11;
        p.u = Species(3);
        p.v = Species(11);
        Initialize(p);
        ASSERT_TRUE(Model().live);
        FillField(Model().u, [&](int32_t, int32_t) { return static_cast<double>(rng() % 1000) / 700.0; });
        FillField(Model().v, [&](int32_t, int32_t) { return static_cast<double>(rng() % 1000) / 900.0; });
        const Snapshot entry = Take();
        Use(KernelForm::kReference);
        RD(p);
        const Snapshot expected = Take();
        PatternaSetThreads(c.threads);
        patterna::testing::SetMinimumThreadWork(1, 1);
        for (int32_t perPass = 1; perPass <= 8; ++perPass) {
            Restore(Model().u, entry.u);
            Restore(Model().v, entry.v);
            Use(GetParam());
            patterna::testing::ForceIterationsPerPass(perPass);
            RD(p);
            patterna::testing::ForceIterationsPerPass(0);
            const Snapshot got = Take();
            SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << ", threads " << c.threads
                                              << ", iterations per pass " << perPass);
            EXPECT_EQ(got.u, expected.u);
            EXPECT_EQ(got.v, expected.v);
            EXPECT_EQ(got.uNext, expected.uNext);
            EXPECT_EQ(got.vNext, expected.vNext);
        }
        patterna::testing::SetMinimumThreadWork(patterna::kMinStepWorkPerThread, patterna::kMinViewWorkPerThread);
        PatternaSetThreads(1);
        Delete();
    }
}

TEST_P(KernelFormTest, ProfileBarsMatchTheReference) {
    std::mt19937 rng(5);
    const double scales[] = {1.0, 3.0, 0.0, -2.0, kNaN, 1.0 / 75.0, 75.0};
    for (const double scale : scales) {
        for (int round = 0; round < 3; ++round) {
            Initialize(Params(1, 1));
            ASSERT_TRUE(Model().live);
            for (int32_t i = 0; i < patterna::kLineLength; ++i) {
                Model().lineU[i] = round == 2 ? EdgeValue(rng) : FieldValue(rng);
                Model().lineV[i] = round == 1 ? EdgeValue(rng) / 75.0 : FieldValue(rng);
            }
            ModelParams p = Params(1, 1);
            p.u.scale = scale;
            p.v.scale = 1.0 / scale;
            Use(KernelForm::kReference);
            SetLength(p);
            const std::vector<int32_t> u(GetLengthU(), GetLengthU() + patterna::kLineCells);
            const std::vector<int32_t> v(GetLengthV(), GetLengthV() + patterna::kLineCells);
            for (int32_t k = 0; k < patterna::kLineCells; ++k) Model().lengthU[k] = Model().lengthV[k] = 12345;
            Use(GetParam());
            SetLength(p);
            EXPECT_EQ(std::vector<int32_t>(GetLengthU(), GetLengthU() + patterna::kLineCells), u) << scale;
            EXPECT_EQ(std::vector<int32_t>(GetLengthV(), GetLengthV() + patterna::kLineCells), v) << scale;
            Delete();
        }
    }
}

TEST_P(KernelFormTest, StepsAndViewsAllocateNothing) {
    ModelParams p = Params(37, 29);
    p.dt = 0.1;
    p.dx = 1.1;
    p.steps = 3;
    p.u = Species(1);
    p.v = Species(2);
    p.u.scale = p.v.scale = 1.0;
    Initialize(p);
    ASSERT_TRUE(Model().live);
    SetInit(p);
    SetInit1(p);
    Use(GetParam());
    patterna::testing::FailAllocationNumber(0);
    RD(p);
    RD1(p);
    SetView(p);
    SetLength(p);
    EXPECT_EQ(patterna::testing::AllocationCount(), 0);
}

// The automatic choice is the widest form that can run, and the
// library's detection agrees with the compiler's own (which also asks the
// operating system, through XCR0, whether it saves the wide registers).
TEST(KernelFormChoice, TakesTheWidestFormThatRuns) {
    patterna::testing::ClearForcedKernelForm();
#if PATTERNA_X86_KERNELS
    EXPECT_TRUE(patterna::KernelFormAvailable(KernelForm::kSse2));
    EXPECT_EQ(patterna::KernelFormAvailable(KernelForm::kAvx2), __builtin_cpu_supports("avx2") != 0);
    EXPECT_EQ(patterna::KernelFormAvailable(KernelForm::kAvx512),
              __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0);
    const KernelForm expected = patterna::KernelFormAvailable(KernelForm::kAvx512) ? KernelForm::kAvx512
                                : patterna::KernelFormAvailable(KernelForm::kAvx2) ? KernelForm::kAvx2
                                                                                   : KernelForm::kSse2;
    EXPECT_EQ(patterna::ActiveKernelForm(), expected);
    EXPECT_FALSE(patterna::KernelFormAvailable(KernelForm::kWasmSimd));
#else
    EXPECT_FALSE(patterna::KernelFormAvailable(KernelForm::kAvx512));
    EXPECT_FALSE(patterna::testing::ForceKernelForm(KernelForm::kAvx512));
#endif
    // Forcing a form that cannot run changes nothing.
    if (!patterna::KernelFormAvailable(KernelForm::kAvx512)) {
        const KernelForm before = patterna::ActiveKernelForm();
        EXPECT_FALSE(patterna::testing::ForceKernelForm(KernelForm::kAvx512));
        EXPECT_EQ(patterna::ActiveKernelForm(), before);
    }
}

// The planner's choice: within 1 to 8 iterations, never more for longer
// columns; on one thread more than one for columns too tall for the
// second-level budget whose columns in flight fit the larger one; on
// several threads never so many beyond that budget's choice that the
// bands, two columns per stage wide, would be fewer than the threads.
TEST(PassPlanner, GivesTallColumnsMoreThanOneIterationOnOneThread) {
    PatternaSetThreads(1);
    int32_t previous = 8;
    for (int32_t ny = 3; ny <= (1 << 20); ny += ny / 3 + 1) {
        const int32_t perPass = patterna::PlanarIterationsPerPass(1026, ny);
        EXPECT_GE(perPass, 1) << ny;
        EXPECT_LE(perPass, previous) << ny;
        previous = perPass;
    }
    // Four fields of 16386 doubles a column: 7 columns in flight (two
    // iterations) are 3.7 MB, past 2 MB and well within the larger budget.
    EXPECT_GE(patterna::PlanarIterationsPerPass(66, 16386), 2);
    EXPECT_EQ(patterna::PlanarIterationsPerPass(66, 66), 8);
    PatternaSetThreads(1);
}

TEST(PassPlanner, KeepsABandForEveryThreadOnTallGrids) {
    if (!patterna_test::kBuildHasThreads) GTEST_SKIP() << "this build has no threads";
    Initialize(Params(8, 8));
    ASSERT_TRUE(Model().live);
    PatternaSetThreads(4);
    ASSERT_EQ(patterna::ThreadsAvailable(), 4);
    struct Case {
        int32_t nx, ny;
    };
    // Narrow and wide grids of tall columns, and short columns that the
    // second-level budget already gives eight.
    const Case cases[] = {{18, 65538}, {66, 16386}, {130, 16386}, {258, 8194}, {1026, 8194}, {66, 258}};
    for (const Case& c : cases) {
        const int32_t perPass = patterna::PlanarIterationsPerPass(c.nx, c.ny);
        EXPECT_GE(perPass, 1) << c.nx << " x " << c.ny;
        EXPECT_LE(perPass, 8) << c.nx << " x " << c.ny;
        if (perPass > 1 && c.ny > 4000) {
            EXPECT_GE((c.nx - 2) / (4 * perPass), 4) << c.nx << " x " << c.ny << ": " << perPass;
        }
    }
    // A wide grid of tall columns still gets more than the one iteration
    // that 2 MB allows.
    EXPECT_GE(patterna::PlanarIterationsPerPass(1026, 16386), 2);
    PatternaSetThreads(1);
    Delete();
}

TEST(ExactDivisor, TakesShortcutsOnlyWhereTheyAreExact) {
    using patterna::DivisorKind;
    struct Case {
        double dx2;
        DivisorKind kind;
    };
    const Case cases[] = {
        {1.0, DivisorKind::kUnit},
        {4.0, DivisorKind::kReciprocal},
        {0.25, DivisorKind::kReciprocal},
        {std::ldexp(1.0, 1022), DivisorKind::kReciprocal},
        {std::ldexp(1.0, -1022), DivisorKind::kReciprocal},
        // Subnormal dx^2 with a normal reciprocal: still exact.
        {std::ldexp(1.0, -1023), DivisorKind::kReciprocal},
        // Reciprocal subnormal, or beyond the range.
        {std::ldexp(1.0, 1023), DivisorKind::kGeneral},
        {std::ldexp(1.0, -1024), DivisorKind::kGeneral},
        {std::ldexp(1.0, -1074), DivisorKind::kGeneral},
        {1.21, DivisorKind::kGeneral},
        {3.0, DivisorKind::kGeneral},
        {0.0, DivisorKind::kGeneral},
        {kInf, DivisorKind::kGeneral},
        {kNaN, DivisorKind::kGeneral},
        {-4.0, DivisorKind::kGeneral},
    };
    for (const Case& c : cases) {
        double r = 0.0;
        EXPECT_EQ(patterna::ClassifyDivisor(c.dx2, &r), c.kind) << c.dx2;
        if (c.kind == DivisorKind::kReciprocal) {
            EXPECT_EQ(r * c.dx2, 1.0) << c.dx2;
        }
    }
}

// Productions exactly at their limit, a negative limit and a limit of
// either zero included, and productions of exactly +0 and -0: where the
// bound's tests are strict, a test that is not strict (or a min or max
// that treats a tie or a zero otherwise) changes the result.  The species
// under test has production = its own value, (c * 1 + other * -0) + -0,
// so each cell's value is its production; the values sit on the limit,
// one step to either side of it, and on both zeros.
struct TieCase {
    const char* name;
    double limit;
};

const TieCase kTieCases[] = {
    {"positive", 0.5},       {"one", 1.0},       {"negative", -0.3},
    {"minus_one", -1.0},     {"zero", 0.0},      {"negative_zero", -0.0},
    {"subnormal", 4.9e-324}, {"negative_subnormal", -4.9e-324},
};

// Cell values around the limit; the other species' cells are positive so
// that their product with -0 is -0.
std::vector<double> TieValues(double limit) {
    return {limit, std::nextafter(limit, kInf), std::nextafter(limit, -kInf), 0.0, -0.0,
            -limit, 2.0 * limit, limit};
}

// Settings where a step is value + production (no decay, no diffusion,
// dt 1), which shows the bound's choice bit for bit, and settings where the
// other terms take part.
struct TieDynamics {
    const char* name;
    double dt, decay, diffusion;
};
const TieDynamics kTieDynamics[] = {{"bare", 1.0, 0.0, 0.0}, {"full", 0.25, 0.1, 0.2}};

SpeciesParams TieSpecies(double limit, bool own_is_u, const TieDynamics& d) {
    SpeciesParams s{};
    s.coefU = own_is_u ? 1.0 : -0.0;
    s.coefV = own_is_u ? -0.0 : 1.0;
    s.constant = -0.0;
    s.limit = limit;
    s.decay = d.decay;
    s.diffusion = d.diffusion;
    return s;
}

// The other species: bounded far away, so only the species under test
// meets its limit.
SpeciesParams CalmSpecies(const TieDynamics& d) {
    SpeciesParams s{};
    s.coefU = 0.1;
    s.coefV = 0.2;
    s.constant = 0.05;
    s.limit = 1e9;
    s.decay = d.decay;
    s.diffusion = d.diffusion;
    return s;
}

// Each case on the planar grid and the line, the limit on U and on V.
template <typename Run>
void ForEachTie(Run run) {
    for (const TieCase& c : kTieCases) {
        for (const TieDynamics& d : kTieDynamics) {
            for (const bool on_u : {true, false}) {
                ModelParams p = Params(1, 1);
                p.dt = d.dt;
                p.dx = 1.0;
                p.steps = 1;
                p.u = on_u ? TieSpecies(c.limit, true, d) : CalmSpecies(d);
                p.v = on_u ? CalmSpecies(d) : TieSpecies(c.limit, false, d);
                SCOPED_TRACE(::testing::Message() << c.name << ", " << d.name << ", limit on "
                                                  << (on_u ? "U" : "V"));
                run(p, TieValues(c.limit), on_u);
            }
        }
    }
}

TEST_P(KernelFormTest, PlanarProductionsAtTheirLimitsMatchTheReference) {
    const GridSize sizes[] = {{7, 5}, {16, 3}, {3, 9}};
    ForEachTie([&](ModelParams p, const std::vector<double>& values, bool on_u) {
        for (const GridSize& size : sizes) {
            p.width = size.width;
            p.height = size.height;
            Initialize(p);
            ASSERT_TRUE(Model().live);
            int32_t n = 0;
            const auto ties = [&](int32_t, int32_t) { return values[n++ % values.size()]; };
            const auto calm = [](int32_t x, int32_t y) { return 0.25 + 0.125 * ((x + y) % 3); };
            FillField(on_u ? Model().u : Model().v, ties);
            FillField(on_u ? Model().v : Model().u, calm);
            FillField(Model().uNext, calm);
            FillField(Model().vNext, calm);
            const Snapshot entry = Take();
            Use(KernelForm::kReference);
            RD(p);
            const Snapshot expected = Take();
            Restore(Model().u, entry.u);
            Restore(Model().v, entry.v);
            Restore(Model().uNext, entry.uNext);
            Restore(Model().vNext, entry.vNext);
            Use(GetParam());
            RD(p);
            const Snapshot got = Take();
            EXPECT_EQ(got.u, expected.u) << size.width << " x " << size.height;
            EXPECT_EQ(got.v, expected.v) << size.width << " x " << size.height;
            Delete();
        }
    });
}

TEST_P(KernelFormTest, LineProductionsAtTheirLimitsMatchTheReference) {
    ForEachTie([&](const ModelParams& p, const std::vector<double>& values, bool on_u) {
        Initialize(p);
        ASSERT_TRUE(Model().live);
        double* own = on_u ? Model().lineU : Model().lineV;
        double* other = on_u ? Model().lineV : Model().lineU;
        for (int32_t i = 0; i < patterna::kLineLength; ++i) {
            own[i] = values[i % values.size()];
            other[i] = 0.25 + 0.125 * (i % 3);
            Model().lineUNext[i] = 0.5;
            Model().lineVNext[i] = 0.5;
        }
        const std::vector<uint64_t> u = LineBits(Model().lineU), v = LineBits(Model().lineV);
        Use(KernelForm::kReference);
        RD1(p);
        const std::vector<uint64_t> expectedU = LineBits(Model().lineU);
        const std::vector<uint64_t> expectedV = LineBits(Model().lineV);
        for (int32_t i = 0; i < patterna::kLineLength; ++i) {
            std::memcpy(&Model().lineU[i], &u[i], sizeof(double));
            std::memcpy(&Model().lineV[i], &v[i], sizeof(double));
        }
        Use(GetParam());
        RD1(p);
        EXPECT_EQ(LineBits(Model().lineU), expectedU);
        EXPECT_EQ(LineBits(Model().lineV), expectedV);
        Delete();
    });
}

}  // namespace
}  // namespace patterna_test
