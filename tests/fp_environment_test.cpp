// The host's floating-point environment.  A host that unmasks every
// exception, flushes subnormals to zero, treats subnormal inputs as zero
// and rounds toward zero must get the same bits from every export as a
// host in the default environment, no trap, and its own environment back,
// in every form of the time steps and views.
#include <cfenv>
#include <functional>
#include <string>
#include <vector>

#include "core/random.h"
#include "forms/kernel_form.h"
#include "line/line.h"
#include "planar/planar.h"
#include "test_support.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define FP_TEST_X86 1
#include <xmmintrin.h>
#else
#define FP_TEST_X86 0
#endif

#if defined(__unix__)
#include <csetjmp>
#include <csignal>
#define FP_TEST_CATCHES_TRAPS 1
#else
#define FP_TEST_CATCHES_TRAPS 0
#endif

namespace patterna_test {
namespace {

// ---- The environment of the host ------------------------------------------

struct FpState {
#if FP_TEST_X86
    uint32_t mxcsr = 0x1F80;
    uint16_t x87Control = 0x037F;  // read and compared on 32-bit x86 only
    uint16_t x87Status = 0;
#else
    int rounding = FE_TONEAREST;
    int flags = 0;
    int enabled = 0;  // trapping exceptions, where the C library can tell
#endif
};

bool operator==(const FpState& a, const FpState& b) {
#if FP_TEST_X86
    return a.mxcsr == b.mxcsr && a.x87Control == b.x87Control && a.x87Status == b.x87Status;
#else
    return a.rounding == b.rounding && a.flags == b.flags && a.enabled == b.enabled;
#endif
}

std::ostream& operator<<(std::ostream& os, const FpState& s) {
#if FP_TEST_X86
    return os << std::hex << "mxcsr 0x" << s.mxcsr << ", x87 control 0x" << s.x87Control
              << ", x87 status 0x" << s.x87Status << std::dec;
#else
    return os << "rounding " << s.rounding << ", flags " << s.flags << ", traps " << s.enabled;
#endif
}

FpState ReadFpState() {
    FpState s;
#if FP_TEST_X86
    s.mxcsr = _mm_getcsr();
#if defined(__i386__) || defined(_M_IX86)
    __asm__ __volatile__("fnstcw %0" : "=m"(s.x87Control));
    __asm__ __volatile__("fnstsw %0" : "=m"(s.x87Status));
#endif
#else
    s.rounding = std::fegetround();
    s.flags = std::fetestexcept(FE_ALL_EXCEPT);
#if defined(__GLIBC__)
    s.enabled = fegetexcept();
#endif
#endif
    return s;
}

// Installs a state; the x87 status word is cleared, as only its control
// word can be loaded on its own.
void WriteFpState(const FpState& s) {
#if FP_TEST_X86
    _mm_setcsr(s.mxcsr);
#if defined(__i386__) || defined(_M_IX86)
    __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(s.x87Control));
#endif
#else
    std::feclearexcept(FE_ALL_EXCEPT);
#if defined(__GLIBC__)
    fedisableexcept(FE_ALL_EXCEPT);
    if (s.enabled != 0) feenableexcept(s.enabled);
#endif
    std::fesetround(s.rounding);
    if (s.flags != 0) std::feraiseexcept(s.flags);
#endif
}

const FpState kDefault{};

// Round toward zero, flush-to-zero, denormals-are-zero, the inexact flag
// already raised; with every exception unmasked when trapping.
FpState HostState(bool trapping) {
    FpState s;
#if FP_TEST_X86
    s.mxcsr = 0x6000u | 0x8000u | 0x0040u | 0x0020u | (trapping ? 0u : 0x1F80u);
    // x87: exceptions unmasked, single precision, round toward zero.
    s.x87Control = trapping ? 0x0C40 : 0x0C7F;
#else
    s.rounding = FE_TOWARDZERO;
    s.flags = FE_INEXACT;
#if defined(__GLIBC__)
    if (trapping) s.enabled = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;
#endif
#endif
    return s;
}

#if FP_TEST_CATCHES_TRAPS
sigjmp_buf g_trap;
void OnTrap(int) { siglongjmp(g_trap, 1); }
#endif

// Calls an export the way the trapping host does.  Returns false if it
// trapped; *after is the environment the host got back.
bool CallAsHost(const std::function<void()>& call, FpState* after) {
#if FP_TEST_CATCHES_TRAPS
    struct sigaction action = {}, previous = {};
    action.sa_handler = OnTrap;
    sigemptyset(&action.sa_mask);
    sigaction(SIGFPE, &action, &previous);
    if (sigsetjmp(g_trap, 1) != 0) {
        WriteFpState(kDefault);
        sigaction(SIGFPE, &previous, nullptr);
        return false;
    }
#endif
    // The host's state is read back rather than taken from HostState: a
    // processor may keep reserved bits of its own.
    WriteFpState(HostState(true));
    const FpState before = ReadFpState();
    call();
    *after = ReadFpState();
    WriteFpState(kDefault);
#if FP_TEST_CATCHES_TRAPS
    sigaction(SIGFPE, &previous, nullptr);
#endif
    EXPECT_EQ(*after, before) << "the host's environment was not given back";
    return true;
}

// ---- Data that notices the environment ------------------------------------

constexpr double kSubnormal = 1e-310;

// Values that round differently toward zero, subnormals, a value whose
// products overflow, a NaN.
const double kCellValues[] = {kSubnormal, 0.1, 1.0 / 3.0, 0.7,  -2.5e-320, 1e308, 0.3,
                              2.2250738585072014e-308, 5.0, 0.6, 1.1, 2.0 / 3.0, 0.66, 3e-308};

ModelParams StepRecord(double dx) {
    ModelParams p = Params(5, 4);
    p.dt = 0.1;
    p.dx = dx;  // 0.3 * 0.3 is inexact; 0 divides by zero
    p.steps = 2;
    p.u = {0.7, -1e-300, 1e-310, 1e308, 0.3, 0.45, 1.0, 0, 100, 0, {}};
    p.v = {1.0 / 3.0, 10.0, -0.1, 2.0, 0.2, 1.3, 1.0, 0, 100, 0, {}};
    return p;
}

void FillPlanar(bool withNaN) {
    SetZero();
    int i = 0;
    for (int32_t x = 0; x < 5; ++x) {
        for (int32_t y = 0; y < 4; ++y, ++i) {
            SetValueU(x, y, kCellValues[i % 14]);
            SetValueV(x, y, kCellValues[(i * 5 + 3) % 14]);
        }
    }
    if (withNaN) SetValueU(2, 2, kNaN);
}

void FillLine(bool withNaN) {
    SetZero1();
    for (int32_t k = 0; k < patterna::kLineCells; ++k) {
        SetValueU1(k, kCellValues[k % 14]);
        SetValueV1(k, kCellValues[(k * 5 + 3) % 14]);
    }
    if (withNaN) SetValueV1(75, kNaN);
}

std::vector<uint64_t> PlanarResult() {
    std::vector<uint64_t> r;
    for (double* const* f : {Model().u, Model().v, Model().uNext, Model().vNext}) {
        const std::vector<uint64_t> b = FieldBits(f);
        r.insert(r.end(), b.begin(), b.end());
    }
    return r;
}

std::vector<uint64_t> LineResult() {
    std::vector<uint64_t> r;
    for (const double* f : {Model().lineU, Model().lineV, Model().lineUNext, Model().lineVNext}) {
        const std::vector<uint64_t> b = LineBits(f);
        r.insert(r.end(), b.begin(), b.end());
    }
    return r;
}

std::vector<uint64_t> PlaneResult() {
    std::vector<uint64_t> r;
    for (const uint8_t* plane : {GetViewR(), GetViewG(), GetViewB()})
        r.insert(r.end(), plane, plane + 20);
    return r;
}

std::vector<uint64_t> BarResult() {
    std::vector<uint64_t> r;
    for (const int32_t* bars : {GetLengthU(), GetLengthV()})
        for (int32_t k = 0; k < patterna::kLineCells; ++k) r.push_back(static_cast<uint32_t>(bars[k]));
    return r;
}

// Scales that subnormal concentrations meet (zero over zero once they are
// treated as zero), a division by zero, and fractions that round on both
// sides of a whole number.
ModelParams ViewRecord() {
    ModelParams p = Params(5, 4);
    p.u.scale = 0.3;
    p.u.color = 0x00FFFFFF;
    p.v.scale = kSubnormal;
    p.v.color = 0x00804020;
    return p;
}

ModelParams BarRecord() {
    ModelParams p = Params(5, 4);
    p.u.scale = kSubnormal;
    p.v.scale = 0.0;
    return p;
}

// Seeding into the subnormal range, and a division by 100 whose last bit
// depends on the rounding.
ModelParams SeedRecord() {
    ModelParams p = Params(5, 4);
    p.u.scale = 3e-308;
    p.u.seedMin = 0;
    p.u.seedMax = 100;
    p.v.scale = 0.7;
    p.v.seedMin = 10;
    p.v.seedMax = 90;
    return p;
}

void ReseedGenerator() { patterna::SeedRandom(&patterna::g_random, 7u); }

// The seeding of the planar fields without the export's guard.
void SeedPlanarUnguarded(const ModelParams& p) {
    for (int32_t x = 1; x <= 5; ++x) {
        for (int32_t y = 1; y <= 4; ++y) {
            const int32_t ru = patterna::NextDraw(&patterna::g_random);
            Model().u[x][y] = patterna::SeedLevel(ru, p.u.seedMin, p.u.seedMax, p.u.scale);
            const int32_t rv = patterna::NextDraw(&patterna::g_random);
            Model().v[x][y] = patterna::SeedLevel(rv, p.v.seedMin, p.v.seedMax, p.v.scale);
        }
    }
}

void SeedLineUnguarded(const ModelParams& p) {
    for (int32_t k = 1; k <= patterna::kLineCells; ++k) {
        const int32_t ru = patterna::NextDraw(&patterna::g_random);
        Model().lineU[k] = patterna::SeedLevel(ru, p.u.seedMin, p.u.seedMax, p.u.scale);
        const int32_t rv = patterna::NextDraw(&patterna::g_random);
        Model().lineV[k] = patterna::SeedLevel(rv, p.v.seedMin, p.v.seedMax, p.v.scale);
    }
}

std::vector<uint64_t> SeededPlanar() {
    std::vector<uint64_t> r;
    for (int32_t x = 1; x <= 5; ++x)
        for (int32_t y = 1; y <= 4; ++y) {
            r.push_back(Bits(Model().u[x][y]));
            r.push_back(Bits(Model().v[x][y]));
        }
    return r;
}

std::vector<uint64_t> SeededLine() {
    std::vector<uint64_t> r;
    for (int32_t k = 1; k <= patterna::kLineCells; ++k) {
        r.push_back(Bits(Model().lineU[k]));
        r.push_back(Bits(Model().lineV[k]));
    }
    return r;
}

// One computing export with its data.  unguarded computes what the
// export computes, without the export's guard, so that the test can show
// that the host's environment would change the result (empty where no
// mode would).
struct Case {
    const char* name;
    std::function<void()> prepare;
    std::function<void()> call;
    std::function<void()> unguarded;
    std::function<std::vector<uint64_t>()> result;
};

// The linear analysis of a Turing record, and the dispersion relation
// at a few wavelengths, as bits.
PatternaLinearReport g_report;
double g_dispersion[4];
PatternaStateReport g_states[3];

ModelParams AnalysisRecord() {
    ModelParams p = Params(24, 16);
    p.dt = 0.1;
    p.dx = 0.5;
    p.steps = 7;
    p.u.coefU = 0.08, p.u.coefV = -0.08, p.u.constant = 0.05, p.u.limit = 0.18;
    p.u.decay = 0.03, p.u.diffusion = 0.02;
    p.v.coefU = 0.1, p.v.constant = -0.15, p.v.limit = 0.5, p.v.decay = 0.06, p.v.diffusion = 0.5;
    return p;
}

std::vector<uint64_t> ReportResult() {
    std::vector<uint64_t> out(sizeof g_report / 8);
    std::memcpy(out.data(), &g_report, sizeof g_report);
    return out;
}

std::vector<uint64_t> StatesResult() {
    std::vector<uint64_t> out(sizeof g_states / 8);
    std::memcpy(out.data(), g_states, sizeof g_states);
    return out;
}

std::vector<uint64_t> DispersionResult() {
    std::vector<uint64_t> out;
    for (double g : g_dispersion) out.push_back(Bits(g));
    return out;
}

std::vector<Case> Cases() {
    // dx = 1e-160 makes dx * dx subnormal, zero when flushed.  dx = 0
    // divides by zero and ends in NaN everywhere in any mode: that case is
    // there for the traps, and has no unguarded counterpart.
    const ModelParams step = StepRecord(0.3), flat = StepRecord(0.0);
    ModelParams tiny = StepRecord(1e-160);
    tiny.u.diffusion = 1e-300;  // keeps the diffusion term finite
    tiny.v.diffusion = 2e-300;
    const ModelParams view = ViewRecord(), bars = BarRecord(), seed = SeedRecord();
    const ModelParams analysis = AnalysisRecord();
    const auto terms = patterna::MakeStepTerms(step), tinyTerms = patterna::MakeStepTerms(tiny);
    return {
        {"RD", [] { FillPlanar(true); }, [=] { RD(step); },
         [=] { patterna::PlanarAdvanceReference(terms, step.steps); }, PlanarResult},
        {"RD with a subnormal dx * dx", [] { FillPlanar(false); }, [=] { RD(tiny); },
         [=] { patterna::PlanarAdvanceReference(tinyTerms, tiny.steps); }, PlanarResult},
        {"RD with dx = 0", [] { FillPlanar(false); }, [=] { RD(flat); }, nullptr, PlanarResult},
        {"RD1", [] { FillLine(true); }, [=] { RD1(step); },
         [=] { patterna::LineAdvanceReference(terms, step.steps); }, LineResult},
        {"RD1 with a subnormal dx * dx", [] { FillLine(false); }, [=] { RD1(tiny); },
         [=] { patterna::LineAdvanceReference(tinyTerms, tiny.steps); }, LineResult},
        {"RD1 with dx = 0", [] { FillLine(false); }, [=] { RD1(flat); }, nullptr, LineResult},
        {"SetView", [] { FillPlanar(true); }, [=] { SetView(view); },
         [=] {
             patterna::RenderViewReference(view.u.scale, view.v.scale, view.u.color, view.v.color);
         },
         PlaneResult},
        {"SetLength", [] { FillLine(true); }, [=] { SetLength(bars); },
         [=] { patterna::RenderBarsReference(bars.u.scale, bars.v.scale); }, BarResult},
        {"SetInit", ReseedGenerator, [=] { SetInit(seed); }, [=] { SeedPlanarUnguarded(seed); },
         SeededPlanar},
        {"SetInit1", ReseedGenerator, [=] { SetInit1(seed); }, [=] { SeedLineUnguarded(seed); },
         SeededLine},
        // The shapes' values land in the subnormal range (u) and round (v);
        // the band's edge (size 1, wave 3) comes from the sine.
        {"PatternaSeedShape", [] { FillPlanar(false); },
         [=] { (void)PatternaSeedShape(seed, PATTERNA_SHAPE_BAND, 1, 3, 33.3, 77.7); }, nullptr, PlanarResult},
        {"PatternaSeedShapeLine", [] { FillLine(false); },
         [=] { (void)PatternaSeedShapeLine(seed, PATTERNA_SHAPE_SQUARE, 9, 33.3, 77.7); }, nullptr, LineResult},
        {"PatternaLinearAnalysis", [] { std::memset(&g_report, 0, sizeof g_report); },
         [=] { (void)PatternaLinearAnalysis(analysis, &g_report); }, nullptr, ReportResult},
        {"PatternaLinearAnalysisLine", [] { std::memset(&g_report, 0, sizeof g_report); },
         [=] { (void)PatternaLinearAnalysisLine(analysis, &g_report); }, nullptr, ReportResult},
        {"PatternaDispersion", [] { std::memset(g_dispersion, 0, sizeof g_dispersion); },
         [=] {
             static const double wavelengths[4] = {0.0, 3.0, 14.0, 1e6};
             (void)PatternaDispersion(analysis, 4, wavelengths, g_dispersion);
         },
         nullptr, DispersionResult},
        {"PatternaUniformStates", [] { std::memset(g_states, 0, sizeof g_states); },
         [=] {
             // u.constant -0.05: three states, one of them held at 0.
             ModelParams three = analysis;
             three.u.constant = -0.05;
             (void)PatternaUniformStates(three, 0, 3, g_states);
         },
         nullptr, StatesResult},
    };
}

// ---- Tests -----------------------------------------------------------------

// Every form of the time steps and views that this machine can run; the
// automatic choice first.
std::vector<std::pair<std::string, bool (*)()>> Forms() {
    using patterna::KernelForm;
    return {
        {"automatic", [] { patterna::testing::ClearForcedKernelForm(); return true; }},
        {"reference", [] { return patterna::testing::ForceKernelForm(KernelForm::kReference); }},
        {"sse2", [] { return patterna::testing::ForceKernelForm(KernelForm::kSse2); }},
        {"avx2", [] { return patterna::testing::ForceKernelForm(KernelForm::kAvx2); }},
        {"avx-512", [] { return patterna::testing::ForceKernelForm(KernelForm::kAvx512); }},
    };
}

class FpEnvironmentTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        WriteFpState(kDefault);
        Initialize(Params(5, 4));
        ASSERT_TRUE(Model().live);
    }
    void TearDown() override {
        patterna::testing::ClearForcedKernelForm();
        WriteFpState(kDefault);
        ModelTest::TearDown();
    }
};

TEST_F(FpEnvironmentTest, TheDataNoticesTheHostEnvironment) {
    // Without the guard, the host's mode changes every case's result: the
    // comparison below is not vacuous.
    for (const Case& c : Cases()) {
        if (!c.unguarded) continue;
        c.prepare();
        c.unguarded();
        const std::vector<uint64_t> plain = c.result();
        c.prepare();
        WriteFpState(HostState(false));
        c.unguarded();
        WriteFpState(kDefault);
#if FP_TEST_X86
        EXPECT_NE(c.result(), plain) << c.name;
#else
        (void)plain;  // rounding alone may leave a case unchanged
#endif
    }
}

TEST_F(FpEnvironmentTest, HostileHostGetsTheDefaultResultsAndItsEnvironmentBack) {
    for (const auto& form : Forms()) {
        if (!form.second()) continue;  // not supported here
        for (const Case& c : Cases()) {
            SCOPED_TRACE(std::string(c.name) + ", " + form.first + " form");
            // The results of the default environment: the plain computation
            // where there is one, else the export called by a default host.
            c.prepare();
            c.unguarded ? c.unguarded() : c.call();
            const std::vector<uint64_t> expected = c.result();
            c.prepare();
            c.call();
            EXPECT_EQ(c.result(), expected) << "default host";
            c.prepare();
            FpState after;
            ASSERT_TRUE(CallAsHost(c.call, &after)) << "trapped";
            EXPECT_EQ(c.result(), expected) << "hostile host";
        }
    }
}

TEST_F(FpEnvironmentTest, ExportsThatDoNotComputeLeaveTheEnvironmentAlone) {
    const ModelParams p = Params(3, 2);
    const std::function<void()> calls[] = {
        [] { SetZero(); },
        [] { SetValueU(0, 0, kSubnormal); },
        [] { SetValueV(1, 1, kNaN); },
        [] { SetZero1(); },
        [] { SetValueU1(3, kSubnormal); },
        [] { SetValueV1(4, kNaN); },
        [] { (void)GetViewR(); (void)GetViewG(); (void)GetViewB(); },
        [] { (void)GetLengthU(); (void)GetLengthV(); },
        [] { (void)PatternaVersion(); (void)PatternaGetSize(nullptr, nullptr); },
        [] { (void)PatternaModelBytes(1000, 1000); PatternaSeedRandom(5); },
        [] {
            int32_t w = 0, h = 0;
            (void)PatternaGetSize(&w, &h);
            std::vector<double> u(static_cast<std::size_t>(w) * h), v(u.size());
            (void)PatternaReadFields(u.data(), v.data());
            (void)PatternaWriteFields(u.data(), v.data());
        },
        [] { double u[150], v[150]; (void)PatternaReadLine(u, v); (void)PatternaWriteLine(u, v); },
        [] { Delete(); },
        [=] { Initialize(p); },
    };
    for (const auto& call : calls) {
        FpState after;
        EXPECT_TRUE(CallAsHost(call, &after));
    }
    // The edits store the host's value itself, subnormal included.
    ASSERT_TRUE(Model().live);
    FpState after;
    ASSERT_TRUE(CallAsHost([] { SetValueU(1, 0, kSubnormal); }, &after));
    EXPECT_EQ(Bits(Model().u[2][1]), Bits(kSubnormal));
    // So do the field copies, both ways, under flush-to-zero.
    double in[6] = {kSubnormal, -kSubnormal, kNaN, 0.0, 1.0, kSubnormal}, out[6] = {};
    ASSERT_TRUE(CallAsHost([&] { (void)PatternaWriteFields(in, nullptr); }, &after));
    ASSERT_TRUE(CallAsHost([&] { (void)PatternaReadFields(out, nullptr); }, &after));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Bits(out[i]), Bits(in[i])) << i;
}

}  // namespace
}  // namespace patterna_test
