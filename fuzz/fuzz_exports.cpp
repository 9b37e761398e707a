// A hostile host for libFuzzer.  The input is decoded into a sequence of
// calls to the 19 exports, in any order (before Initialize, after Delete,
// Delete twice, Initialize on a live model), with records full of NaNs,
// infinities, huge and negative counts and garbage reserved bytes, cells
// outside the grid, failing allocations and a host floating-point
// environment of any rounding mode, flush-to-zero, denormals-are-zero and
// unmasked exceptions.
//
// The sanitizers catch crashes, bad memory accesses, leaks and undefined
// behaviour.  On top of that every call whose result is determined is
// checked: edits and zeroing against their definition, the exported time
// steps (the fastest form) against the reference form bit for bit, ghost
// cells and scratch fields included, the seeding, the colour view and the
// bars against a plain per-cell evaluation written here, and the host's
// floating-point environment against what it was before the call.
//
// Every check of a time step or a view runs in each vector form forced in
// turn (the automatic choice is one of them), or in the automatic choice
// where there is no vector form, on as many threads as the input last
// chose with PatternaSetThreads; on these small grids every call that can
// be split goes to the threads.  The host extensions (version, size, byte
// count, reseeding, field copies in and out, the seeding shapes) are
// driven and checked too.
//
// Grid sizes stay small by construction of the decoder (at most 23 x 23
// interior cells), but for a few tall sizes (heights just past one colour
// view band of 1024 rows, and above the height at which the cache budget
// cuts a planar pass below eight iterations) that only tall grids reach;
// the few huge sizes it produces are chosen so that the model exceeds the
// memory this harness allows, so they must fail cleanly without touching
// memory.
//
// Two builds: with ASan and UBSan (the checks of memory and undefined
// behaviour), and a fast one without them for long campaigns, whose corpus
// the sanitized build replays (scripts/fuzz).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "core/allocation.h"
#include "core/model_state.h"
#include "core/random.h"
#include "forms/kernel_form.h"
#include "line/line.h"
#include "patterna.h"
#include "planar/planar.h"
#include "planar/planar_split.h"
#include "thread_os/thread_os.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define FUZZ_X86 1
#else
#define FUZZ_X86 0
#endif

// A host with limited memory: a single request above 256 MiB fails as on
// an exhausted heap instead of ending the run.  New buffers are filled
// with a fixed byte, so that the undefined contents of a fresh model are
// the same on every run of an input.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=256:"
           "malloc_fill_byte=190:max_malloc_fill_size=16777216";
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_ASAN 1
#endif
#endif
#ifndef FUZZ_ASAN
#define FUZZ_ASAN 0
#endif

// The memory the harness allows a model (without ASan, which enforces it
// on each request, the harness refuses larger models itself).
constexpr int64_t kModelLimit = int64_t{256} << 20;
// The byte that fresh buffers hold, as ASan's malloc_fill_byte above.
constexpr uint8_t kFreshByte = 190;

namespace {

using patterna::g_model;
using patterna::kLineCells;
using patterna::kLineLength;

[[noreturn]] void Fail(const char* what, long a = 0, long b = 0) {
    std::fprintf(stderr, "fuzz check failed: %s (%ld, %ld)\n", what, a, b);
    std::abort();
}

void Check(bool ok, const char* what, long a = 0, long b = 0) {
    if (!ok) Fail(what, a, b);
}

uint64_t Bits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// Two field values agree when their bits are equal, or when both are NaN.
// A NaN's payload and sign never reach the host (a NaN cell renders as 0,
// a NaN bar as INT32_MIN), and a vector form may legitimately propagate
// the payload of the other operand of a commutative operation.
bool Same(double a, double b) { return Bits(a) == Bits(b) || (a != a && b != b); }

// Runs body once forced to each vector form this machine can run, so that
// every form meets the same checks.  (The reference form is what the
// checks compare with.)
template <typename F>
void ForEachForm(F&& body) {
    bool ran = false;
    for (auto form : {patterna::KernelForm::kSse2, patterna::KernelForm::kAvx2,
                      patterna::KernelForm::kAvx512, patterna::KernelForm::kWasmSimd}) {
        if (!patterna::testing::ForceKernelForm(form)) continue;
        body();
        patterna::testing::ClearForcedKernelForm();
        ran = true;
    }
    // The automatic choice is one of the forms above wherever there are
    // any; running it again would only repeat a check.
    if (!ran) body();
}

// ---- Decoding -----------------------------------------------------------

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Done() const { return pos_ >= size_; }
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    void Raw(void* out, size_t n) {
        auto* p = static_cast<uint8_t*>(out);
        for (size_t i = 0; i < n; ++i) p[i] = Byte();
    }
    template <typename T>
    T RawValue() {
        T v;
        Raw(&v, sizeof v);
        return v;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

double FromBits(uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// Doubles that matter to the arithmetic: signed zeros, subnormals, values
// around the rounding and truncation boundaries, the extremes, NaNs.
const double kDoubles[] = {
    0.0, -0.0, 1.0, -1.0, 0.5, 2.0, 0.1, 0.3, 0.6, 3.0, 1.1, 0.66, 75.0, 100.0, 255.0, 127.5,
    4.9e-324, -4.9e-324, 1e-310, 2.2250738585072014e-308, 1.7976931348623157e308,
    -1.7976931348623157e308, HUGE_VAL, -HUGE_VAL, std::numeric_limits<double>::quiet_NaN(),
    FromBits(0xFFF8000000000000ull), FromBits(0x7FF0000000000001ull), FromBits(0x7FF8DEADBEEF0001ull),
    1e300, 1e-300, 2147483648.0, -2147483649.0, 2147483647.9, -2147483648.5, 4.5e15, 0.25, 1.5,
    1.0 / 3.0, -0.15, -1.07, 0.05, 1e-3, 1e-4, 16.0, 0.01, 1e154,
};
constexpr size_t kDoubleCount = sizeof kDoubles / sizeof kDoubles[0];

double DecodeDouble(Input& in) {
    const uint8_t b = in.Byte();
    if (b >= 0xF0) return in.RawValue<double>();
    if (b >= 0x80) return static_cast<double>(b - 0x80) / 16.0 - 2.0;  // -2 .. 4.4375
    return kDoubles[b % kDoubleCount];
}

// Grid sizes: 0 .. 23 mostly; tall sizes, which as a height go with a
// width of 1 to 3 (see DecodeSize); otherwise negative, beyond the range
// of the loops, or so large that the model is refused.
int32_t SizeFromByte(uint8_t b) {
    static const int32_t kTall[] = {1025, 1027, 1088, 1100, 3500, 3517, 4000, 4100};
    static const int32_t kHuge[] = {
        -1, -2, INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1, INT32_MAX - 2, 1 << 30,
        1 << 26, (1 << 26) + 1, 1 << 28, -(1 << 20), -100, (1 << 30) + 7, 0x7FFFFF00, 1 << 29,
    };
    if (b >= 0xF0) return kHuge[b - 0xF0];
    if (b >= 0xE8) return kTall[b - 0xE8];
    return b % 24;
}

bool IsTall(int32_t size) { return size >= 1000 && size <= 5000; }

// A tall height narrows the grid to 1 .. 3 columns, which is where such
// heights matter and keeps each check quick.
void NarrowTallGrid(ModelParams* p) {
    if (IsTall(p->height) && p->width > 3) p->width = 1 + p->width % 3;
}

// Iteration counts: -1 .. 8 mostly, or from a table of extremes.  RD caps
// large counts so that one call stays fast.
int32_t StepsFromByte(uint8_t b) {
    static const int32_t kOdd[] = {0, INT32_MIN, -7, 16, 32, 64, INT32_MIN + 1, 24};
    return b < 0xF8 ? b % 10 - 1 : kOdd[b - 0xF8];
}

// Seeding percentages, including ranges wider than the host may pass.
int32_t PercentFromByte(Input& in) {
    static const int32_t kOdd[] = {INT32_MIN, INT32_MAX, 65538, -65538, 1 << 20, -(1 << 20), 100, 0};
    const uint8_t b = in.Byte();
    if (b == 0xFF) return in.RawValue<int32_t>();
    if (b >= 0xF0) return kOdd[(b - 0xF0) % 8];
    return b - 60;  // -60 .. 179
}

// Cell coordinates: around the grid, with a few far outside it.
int32_t CoordinateFromByte(uint8_t b, int32_t span) {
    static const int32_t kOdd[] = {INT32_MIN, INT32_MAX, -1, 1 << 30, -(1 << 30), 150, 151, 149};
    return b < 0xF8 ? b % span - 2 : kOdd[b - 0xF8];
}

void RemapCounts(ModelParams* p) {
    p->width = SizeFromByte(static_cast<uint8_t>(p->width));
    p->height = SizeFromByte(static_cast<uint8_t>(p->height));
    p->steps = StepsFromByte(static_cast<uint8_t>(p->steps));
    NarrowTallGrid(p);
}

ModelParams DefaultRecord() {
    ModelParams p;
    std::memset(&p, 0xA5, sizeof p);  // garbage in every reserved byte
    p.dt = 0.2;
    p.dx = 1.0;
    p.width = 5;
    p.height = 4;
    p.steps = 2;
    p.u = {1.0, -1.0, 0.1, 1.0, 0.2, 0.5, 1.0, 0, 100, 0x0000FF, {1, 2, 3, 4}};
    p.v = {0.5, 0.1, -0.05, 2.0, 0.1, 1.5, 2.0, 10, 90, 0x00FF80, {5, 6, 7, 8}};
    return p;
}

void DecodeField(Input& in, ModelParams* p) {
    const uint8_t index = in.Byte() % 28;
    if (index < 6) {
        switch (index) {
            case 0: p->dt = DecodeDouble(in); break;
            case 1: p->dx = DecodeDouble(in); break;
            case 2: p->width = SizeFromByte(in.Byte()); NarrowTallGrid(p); break;
            case 3: p->height = SizeFromByte(in.Byte()); NarrowTallGrid(p); break;
            case 4: p->steps = StepsFromByte(in.Byte()); break;
            default: std::memset(p->reserved, in.Byte(), sizeof p->reserved); break;
        }
        return;
    }
    SpeciesParams& s = index < 17 ? p->u : p->v;
    switch ((index - 6) % 11) {
        case 0: s.coefU = DecodeDouble(in); break;
        case 1: s.coefV = DecodeDouble(in); break;
        case 2: s.constant = DecodeDouble(in); break;
        case 3: s.limit = DecodeDouble(in); break;
        case 4: s.decay = DecodeDouble(in); break;
        case 5: s.diffusion = DecodeDouble(in); break;
        case 6: s.scale = DecodeDouble(in); break;
        case 7: s.seedMin = PercentFromByte(in); break;
        case 8: s.seedMax = PercentFromByte(in); break;
        case 9: s.color = in.RawValue<int32_t>(); break;
        default: std::memset(s.reserved, in.Byte(), sizeof s.reserved); break;
    }
}

// ---- The host's floating-point environment ------------------------------

constexpr uint32_t kDefaultCsr = 0x1F80;
uint32_t g_hostCsr = kDefaultCsr;

// Rounding mode, flush-to-zero, denormals-are-zero, unmasked exceptions
// and already raised flags, each chosen by a bit.
uint32_t CsrFromByte(uint8_t b) {
    uint32_t csr = kDefaultCsr;
    csr = (csr & ~0x6000u) | (static_cast<uint32_t>(b & 3) << 13);
    if (b & 4) csr |= 0x8000u;           // flush to zero
    if (b & 8) csr |= 0x0040u;           // denormals are zero
    if (b & 16) csr &= ~0x1F80u;         // every exception unmasked
    if (b & 32) csr |= 0x003Fu;          // every flag raised
    if (b & 64) csr &= ~0x0200u;         // divide-by-zero unmasked
    return csr;
}

// Calls one export the way the host would: in the host's environment,
// which must come back unchanged.  The harness itself computes in the
// default environment.
template <typename F>
void AsHost(F&& call) {
#if FUZZ_X86
    _mm_setcsr(g_hostCsr);
    call();
    const uint32_t back = _mm_getcsr();
    _mm_setcsr(kDefaultCsr);
    Check(back == g_hostCsr, "host environment not restored", back, g_hostCsr);
#else
    call();
#endif
}

// ---- Snapshots of the fields --------------------------------------------

struct Planar {
    std::vector<double> field[4];  // u, v, uNext, vNext, column after column
};

double** PlanarField(int i) {
    double** const f[4] = {g_model.u, g_model.v, g_model.uNext, g_model.vNext};
    return f[i];
}

Planar TakePlanar() {
    Planar s;
    const size_t ny = static_cast<size_t>(g_model.ny);
    for (int i = 0; i < 4; ++i) {
        s.field[i].resize(static_cast<size_t>(g_model.nx) * ny);
        for (int32_t x = 0; x < g_model.nx; ++x)
            std::memcpy(&s.field[i][x * ny], PlanarField(i)[x], ny * sizeof(double));
    }
    return s;
}

void RestorePlanar(const Planar& s) {
    const size_t ny = static_cast<size_t>(g_model.ny);
    for (int i = 0; i < 4; ++i)
        for (int32_t x = 0; x < g_model.nx; ++x)
            std::memcpy(PlanarField(i)[x], &s.field[i][x * ny], ny * sizeof(double));
}

void ExpectSamePlanar(const Planar& a, const Planar& b, const char* what) {
    for (int i = 0; i < 4; ++i)
        for (size_t k = 0; k < a.field[i].size(); ++k)
            Check(Same(a.field[i][k], b.field[i][k]), what, i, static_cast<long>(k));
}

struct Line {
    double field[4][kLineLength];  // lineU, lineV, lineUNext, lineVNext
};

double* LineField(int i) {
    double* const f[4] = {g_model.lineU, g_model.lineV, g_model.lineUNext, g_model.lineVNext};
    return f[i];
}

Line TakeLine() {
    Line s;
    for (int i = 0; i < 4; ++i) std::memcpy(s.field[i], LineField(i), sizeof s.field[i]);
    return s;
}

void RestoreLine(const Line& s) {
    for (int i = 0; i < 4; ++i) std::memcpy(LineField(i), s.field[i], sizeof s.field[i]);
}

void ExpectSameLine(const Line& a, const Line& b, const char* what) {
    for (int i = 0; i < 4; ++i)
        for (int32_t k = 0; k < kLineLength; ++k) Check(Same(a.field[i][k], b.field[i][k]), what, i, k);
}

// ---- Plain per-cell evaluations -------------------------------------------

int32_t Truncate(double x) {
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(x);
}

double SeedValue(int32_t r, int32_t seedMin, int32_t seedMax, double scale) {
    const uint32_t span = static_cast<uint32_t>(seedMax) - static_cast<uint32_t>(seedMin);
    const int32_t product = static_cast<int32_t>(static_cast<uint32_t>(r) * span);
    double value = static_cast<double>(product) * (1.0 / 32768.0);
    value = value + static_cast<double>(seedMin);
    value = value * scale;
    return value / 100.0;
}

uint8_t ViewByte(double u, double uScale, int32_t uColor, double v, double vScale, int32_t vColor,
                 int shift) {
    double fu = u / uScale;
    if (fu > 1.0) fu = 1.0;
    double fv = v / vScale;
    if (fv > 1.0) fv = 1.0;
    const double uc = static_cast<double>((static_cast<uint32_t>(uColor) >> shift) & 0xFF);
    const double vc = static_cast<double>((static_cast<uint32_t>(vColor) >> shift) & 0xFF);
    const double a = uc * fu;
    const double b = vc * fv;
    double value = a + b;
    if (value > 255.0) value = 255.0;
    return static_cast<uint8_t>(static_cast<uint32_t>(Truncate(value)) & 0xFF);
}

int32_t BarLength(double c, double scale) {
    double b = c / scale;
    b = b * 75.0;
    if (b > 75.0) b = 75.0;
    return Truncate(b);
}

// ---- The harness ---------------------------------------------------------

struct Harness {
    ModelParams record = DefaultRecord();
    bool live = false;
    const uint8_t* planes[3] = {};
    const int32_t* bars[2] = {};

    int32_t Width() const { return g_model.nx - 2; }
    int32_t Height() const { return g_model.ny - 2; }
    bool HasCells() const { return Width() >= 1 && Height() >= 1; }

    void CheckEmpty() {
        Check(!g_model.live, "model live after failure or Delete");
        Check(g_model.u == nullptr && g_model.lineU == nullptr && g_model.viewR == nullptr &&
                  g_model.nx == 0 && g_model.ny == 0,
              "empty model keeps state");
        Check(patterna::testing::LiveAllocations() == 0, "buffers left allocated",
              patterna::testing::LiveAllocations());
        CheckGetters();
    }

    void CheckGetters() {
        const uint8_t* p[3];
        const int32_t* b[2];
        AsHost([&] {
            p[0] = GetViewR();
            p[1] = GetViewG();
            p[2] = GetViewB();
            b[0] = GetLengthU();
            b[1] = GetLengthV();
        });
        for (int i = 0; i < 3; ++i) Check(p[i] == (live ? planes[i] : nullptr), "plane pointer", i);
        for (int i = 0; i < 2; ++i) Check(b[i] == (live ? bars[i] : nullptr), "bar pointer", i);
        if (live) {
            Check(p[0] != nullptr && b[0] != nullptr, "live model without buffers");
            // The host reads every byte; the sanitizers check the extent.
            const size_t cells = static_cast<size_t>(Width()) * static_cast<size_t>(Height());
            unsigned sum = 0;
            for (int i = 0; i < 3; ++i)
                for (size_t k = 0; k < cells; ++k) sum += p[i][k];
            for (int i = 0; i < 2; ++i)
                for (int32_t k = 0; k < kLineCells; ++k) sum += static_cast<unsigned>(b[i][k]);
            volatile unsigned sink = sum;
            (void)sink;
        }
    }

    void DoInitialize(bool failing, uint8_t failAt) {
        const ModelParams p = record;
        long n = failing ? failAt : 0;
        // Without ASan the harness keeps to its memory limit itself: the
        // first buffer of a larger model fails, as on an exhausted heap.
        if (!FUZZ_ASAN && PatternaModelBytes(p.width, p.height) > kModelLimit) n = 1;
        patterna::testing::FailAllocationNumber(n);
        AsHost([&] { Initialize(p); });
        const long count = patterna::testing::AllocationCount();
        patterna::testing::FailAllocationNumber(0);
        live = g_model.live;
        const bool invalid = p.width < 0 || p.height < 0 || p.width > patterna::kMaxGridSide ||
                             p.height > patterna::kMaxGridSide;
        const bool small = !invalid && (p.width < 1000 || (IsTall(p.width) && p.height <= 23)) &&
                           (p.height < 1000 || (IsTall(p.height) && p.width <= 23));
        if (invalid) Check(!live, "invalid size accepted", p.width, p.height);
        if (n != 0 && n <= count) Check(!live, "failed allocation ignored", n, count);
        if (small && (n == 0 || n > count)) Check(live, "small model not created", p.width, p.height);
        if (!live) {
            CheckEmpty();
            return;
        }
        Check(g_model.nx == p.width + 2 && g_model.ny == p.height + 2, "grid size");
        Check(patterna::testing::LiveAllocations() == count, "old model not released",
              patterna::testing::LiveAllocations(), count);
        planes[0] = g_model.viewR;
        planes[1] = g_model.viewG;
        planes[2] = g_model.viewB;
        bars[0] = g_model.lengthU;
        bars[1] = g_model.lengthV;
        // The clock seed would make a run depend on the time of day.
        patterna::SeedRandom(&patterna::g_random, 20261222u);
        if (!FUZZ_ASAN) FillFresh();
    }

    // What ASan's malloc_fill_byte gives a fresh model, so that an input
    // runs the same in both builds.
    static void FillFresh() {
        const size_t ny = static_cast<size_t>(g_model.ny);
        for (int i = 0; i < 4; ++i)
            for (int32_t x = 0; x < g_model.nx; ++x) std::memset(PlanarField(i)[x], kFreshByte, ny * sizeof(double));
        for (int i = 0; i < 4; ++i) std::memset(LineField(i), kFreshByte, kLineLength * sizeof(double));
        std::memset(g_model.lengthU, kFreshByte, kLineCells * sizeof(int32_t));
        std::memset(g_model.lengthV, kFreshByte, kLineCells * sizeof(int32_t));
        const size_t cells = static_cast<size_t>(g_model.nx - 2) * static_cast<size_t>(g_model.ny - 2);
        for (uint8_t* plane : {g_model.viewR, g_model.viewG, g_model.viewB}) std::memset(plane, kFreshByte, cells);
    }

    void DoDelete() {
        AsHost([] { Delete(); });
        live = false;
        CheckEmpty();
    }

    // Draws that the seeding must take, in order, from the model's
    // generator; compares the generators afterwards.
    void CheckDrawsTaken(patterna::RandomGenerator expected, long draws) {
        for (long i = 0; i < draws; ++i) patterna::NextDraw(&expected);
        Check(expected.state == patterna::g_random.state, "number of draws", draws);
    }

    void DoSetInit() {
        const ModelParams p = record;
        const patterna::RandomGenerator before = patterna::g_random;
        AsHost([&] { SetInit(p); });
        if (!live) {
            Check(patterna::g_random.state == before.state, "draws without a model");
            return;
        }
        patterna::RandomGenerator rng = before;
        for (int32_t x = 1; x <= Width(); ++x) {
            for (int32_t y = 1; y <= Height(); ++y) {
                const double u = SeedValue(patterna::NextDraw(&rng), p.u.seedMin, p.u.seedMax, p.u.scale);
                const double v = SeedValue(patterna::NextDraw(&rng), p.v.seedMin, p.v.seedMax, p.v.scale);
                Check(Bits(g_model.u[x][y]) == Bits(u), "SetInit u", x, y);
                Check(Bits(g_model.v[x][y]) == Bits(v), "SetInit v", x, y);
            }
        }
        Check(rng.state == patterna::g_random.state, "SetInit draw count");
        if (HasCells()) CheckBorder();
    }

    // Every ghost cell of u and v is a copy of its nearest interior cell.
    void CheckBorder() {
        const int32_t nx = g_model.nx, ny = g_model.ny;
        for (int32_t x = 0; x < nx; ++x) {
            for (int32_t y = 0; y < ny; ++y) {
                const int32_t ix = x < 1 ? 1 : (x > nx - 2 ? nx - 2 : x);
                const int32_t iy = y < 1 ? 1 : (y > ny - 2 ? ny - 2 : y);
                Check(Bits(g_model.u[x][y]) == Bits(g_model.u[ix][iy]), "border u", x, y);
                Check(Bits(g_model.v[x][y]) == Bits(g_model.v[ix][iy]), "border v", x, y);
            }
        }
    }

    void DoSetZero() {
        if (!live) {
            AsHost([] { SetZero(); });
            return;
        }
        const Planar before = TakePlanar();
        AsHost([] { SetZero(); });
        const Planar after = TakePlanar();
        if (HasCells()) {
            for (int i = 0; i < 2; ++i)
                for (double d : after.field[i]) Check(Bits(d) == 0, "SetZero leaves a non-zero", i);
        }
        ExpectScratchUnchanged(before, after);
    }

    static void ExpectScratchUnchanged(const Planar& before, const Planar& after) {
        for (int i = 2; i < 4; ++i)
            for (size_t k = 0; k < before.field[i].size(); ++k)
                Check(Bits(before.field[i][k]) == Bits(after.field[i][k]), "scratch field touched", i,
                      static_cast<long>(k));
    }

    void DoSetValue(bool isU, int32_t x, int32_t y, double value) {
        if (!live) {
            AsHost([&] { isU ? SetValueU(x, y, value) : SetValueV(x, y, value); });
            return;
        }
        Planar expected = TakePlanar();
        AsHost([&] { isU ? SetValueU(x, y, value) : SetValueV(x, y, value); });
        if (x >= 0 && y >= 0 && x < Width() && y < Height())
            expected.field[isU ? 0 : 1][static_cast<size_t>(x + 1) * g_model.ny + (y + 1)] = value;
        const Planar after = TakePlanar();
        for (int i = 0; i < 4; ++i)
            for (size_t k = 0; k < after.field[i].size(); ++k)
                Check(Bits(after.field[i][k]) == Bits(expected.field[i][k]), "SetValue", i,
                      static_cast<long>(k));
    }

    // Keeps one time step call to a bounded number of cell updates per
    // form: enough for several passes over a tall grid, whose passes the
    // cache budget cuts short.
    static ModelParams Bounded(ModelParams p, int64_t cells, int64_t budget = 6000) {
        while (p.steps > 1 && static_cast<int64_t>(p.steps) * cells > budget) p.steps /= 2;
        return p;
    }

    void DoRD() {
        if (!live) {
            const ModelParams p = record;
            AsHost([&] { RD(p); });
            return;
        }
        const ModelParams p = Bounded(record, static_cast<int64_t>(g_model.nx) * g_model.ny,
                                      IsTall(Height()) ? 200000 : 6000);
        const Planar before = TakePlanar();
        if (p.steps >= 1) patterna::PlanarAdvanceReference(patterna::MakeStepTerms(p), p.steps);
        const Planar expected = TakePlanar();
        ForEachForm([&] {
            RestorePlanar(before);
            AsHost([&] { RD(p); });
            ExpectSamePlanar(expected, TakePlanar(), "RD differs from the reference form");
        });
    }

    void DoRD1() {
        if (!live) {
            const ModelParams p = record;
            AsHost([&] { RD1(p); });
            return;
        }
        const ModelParams p = Bounded(record, kLineLength);
        const Line before = TakeLine();
        if (p.steps >= 1) patterna::LineAdvanceReference(patterna::MakeStepTerms(p), p.steps);
        const Line expected = TakeLine();
        ForEachForm([&] {
            RestoreLine(before);
            AsHost([&] { RD1(p); });
            ExpectSameLine(expected, TakeLine(), "RD1 differs from the reference form");
        });
    }

    void DoSetView() {
        const ModelParams p = record;
        if (!live) {
            AsHost([&] { SetView(p); });
            return;
        }
        ForEachForm([&] { CheckSetView(p); });
    }

    void CheckSetView(const ModelParams& p) {
        const Planar fields = TakePlanar();
        const uint8_t guard = g_model.viewR[0];
        AsHost([&] { SetView(p); });
        ExpectSamePlanar(fields, TakePlanar(), "SetView changed a field");
        if (!HasCells()) {
            // No cell: the one-byte placeholder of each plane is left alone.
            Check(g_model.viewR[0] == guard, "SetView wrote an empty plane");
            return;
        }
        const int32_t width = Width();
        for (int32_t x = 1; x <= width; ++x) {
            for (int32_t y = 1; y <= Height(); ++y) {
                const double u = g_model.u[x][y], v = g_model.v[x][y];
                const size_t i = static_cast<size_t>(x - 1) + static_cast<size_t>(y - 1) * width;
                for (int c = 0; c < 3; ++c) {
                    const uint8_t want =
                        ViewByte(u, p.u.scale, p.u.color, v, p.v.scale, p.v.color, 8 * c);
                    Check(planes[c][i] == want, "SetView byte", static_cast<long>(i), c);
                }
            }
        }
    }

    void DoSetInit1() {
        const ModelParams p = record;
        const patterna::RandomGenerator before = patterna::g_random;
        AsHost([&] { SetInit1(p); });
        if (!live) {
            Check(patterna::g_random.state == before.state, "line draws without a model");
            return;
        }
        patterna::RandomGenerator rng = before;
        for (int32_t k = 1; k <= kLineCells; ++k) {
            const double u = SeedValue(patterna::NextDraw(&rng), p.u.seedMin, p.u.seedMax, p.u.scale);
            const double v = SeedValue(patterna::NextDraw(&rng), p.v.seedMin, p.v.seedMax, p.v.scale);
            Check(Bits(g_model.lineU[k]) == Bits(u), "SetInit1 u", k);
            Check(Bits(g_model.lineV[k]) == Bits(v), "SetInit1 v", k);
        }
        Check(rng.state == patterna::g_random.state, "SetInit1 draw count");
        CheckEnds();
    }

    void CheckEnds() {
        for (double* f : {g_model.lineU, g_model.lineV}) {
            Check(Bits(f[0]) == Bits(f[1]), "left end");
            Check(Bits(f[kLineLength - 1]) == Bits(f[kLineCells]), "right end");
        }
    }

    void DoSetZero1() {
        AsHost([] { SetZero1(); });
        if (!live) return;
        for (int32_t k = 0; k < kLineLength; ++k)
            Check(Bits(g_model.lineU[k]) == 0 && Bits(g_model.lineV[k]) == 0, "SetZero1", k);
    }

    void DoSetValue1(bool isU, int32_t k, double value) {
        if (!live) {
            AsHost([&] { isU ? SetValueU1(k, value) : SetValueV1(k, value); });
            return;
        }
        Line expected = TakeLine();
        AsHost([&] { isU ? SetValueU1(k, value) : SetValueV1(k, value); });
        if (k >= 0 && k < kLineCells) expected.field[isU ? 0 : 1][k + 1] = value;
        const Line after = TakeLine();
        for (int i = 0; i < 4; ++i)
            for (int32_t j = 0; j < kLineLength; ++j)
                Check(Bits(after.field[i][j]) == Bits(expected.field[i][j]), "SetValue1", i, j);
    }

    void DoSetLength() {
        const ModelParams p = record;
        if (!live) {
            AsHost([&] { SetLength(p); });
            return;
        }
        ForEachForm([&] {
            const Line fields = TakeLine();
            AsHost([&] { SetLength(p); });
            ExpectSameLine(fields, TakeLine(), "SetLength changed a field");
            for (int32_t k = 0; k < kLineCells; ++k) {
                Check(bars[0][k] == BarLength(g_model.lineU[k + 1], p.u.scale), "bar u", k, bars[0][k]);
                Check(bars[1][k] == BarLength(g_model.lineV[k + 1], p.v.scale), "bar v", k, bars[1][k]);
            }
        });
    }

    // ---- The host extensions ----

    // Values for a copy in: a few decoded doubles repeated.
    static std::vector<double> DecodeValues(Input& in, size_t n) {
        double pattern[4];
        for (double& d : pattern) d = DecodeDouble(in);
        std::vector<double> values(n);
        for (size_t k = 0; k < n; ++k) values[k] = pattern[(k * 7 + k / 5) % 4];
        return values;
    }

    // A seeding shape of any number, size and wave: refused (nothing
    // changed) without a model and for what the contract refuses; else
    // every interior cell either keeps its value or has the shape's, the
    // border or the ends are refreshed, and the scratch fields untouched.
    void DoSeedShape(Input& in, bool line) {
        const int32_t shape = in.Byte() % 4;  // 0 and 3 are no shape
        // Mostly up to a little past the largest grid side, now and then
        // below 1 or at the ends of the range.
        const auto count = [](uint8_t b) -> int32_t {
            if (b < 0xF0) return b % 40;
            if (b == 0xFE) return INT32_MAX;
            if (b == 0xFF) return INT32_MIN;
            return 0xEF - b;  // -1 .. -14
        };
        const int32_t size = count(in.Byte()), wave = count(in.Byte());
        const double u = DecodeDouble(in), v = DecodeDouble(in);
        const ModelParams p = record;
        const bool known = shape == PATTERNA_SHAPE_SQUARE || shape == PATTERNA_SHAPE_BAND;
        const bool refused = !live || !known || size < 1 ||
                             (!line && (wave < 0 || (shape == PATTERNA_SHAPE_SQUARE && wave != 0)));
        const double painted[2] = {(u * p.u.scale) / 100.0, (v * p.v.scale) / 100.0};
        int32_t got = 0;
        if (!live) {
            AsHost([&] { got = line ? PatternaSeedShapeLine(p, shape, size, u, v)
                                    : PatternaSeedShape(p, shape, size, wave, u, v); });
            Check(got == -1, "PatternaSeedShape without a model", got);
            return;
        }
        if (line) {
            const Line before = TakeLine();
            AsHost([&] { got = PatternaSeedShapeLine(p, shape, size, u, v); });
            Check(got == (refused ? -1 : 0), "PatternaSeedShapeLine result", shape, size);
            const Line after = TakeLine();
            for (int i = 0; i < 4; ++i) {
                for (int32_t k = 0; k < kLineLength; ++k) {
                    const bool kept = Bits(after.field[i][k]) == Bits(before.field[i][k]);
                    const bool interior = k >= 1 && k <= kLineCells;
                    // The ends are the refresh's (CheckEnds below).
                    const bool free = !refused && i < 2 && (!interior || Same(after.field[i][k], painted[i]));
                    Check(kept || free, "PatternaSeedShapeLine cell", i, k);
                }
            }
            if (!refused) CheckEnds();
            return;
        }
        const Planar before = TakePlanar();
        AsHost([&] { got = PatternaSeedShape(p, shape, size, wave, u, v); });
        Check(got == (refused ? -1 : 0), "PatternaSeedShape result", shape, size);
        const Planar after = TakePlanar();
        ExpectScratchUnchanged(before, after);
        const size_t ny = static_cast<size_t>(g_model.ny);
        for (int i = 0; i < 2; ++i) {
            for (int32_t x = 1; x < g_model.nx - 1; ++x) {
                for (int32_t y = 1; y < g_model.ny - 1; ++y) {
                    const double now = after.field[i][x * ny + y];
                    const bool kept = Bits(now) == Bits(before.field[i][x * ny + y]);
                    Check(kept || (!refused && Same(now, painted[i])), "PatternaSeedShape cell", i, x * 65536L + y);
                }
            }
        }
        if (refused) {
            for (int i = 0; i < 2; ++i)
                for (size_t k = 0; k < before.field[i].size(); ++k)
                    Check(Bits(after.field[i][k]) == Bits(before.field[i][k]), "refused PatternaSeedShape", i,
                          static_cast<long>(k));
        } else if (HasCells()) {
            CheckBorder();
        }
    }

    void DoExtension(Input& in) {
        const uint8_t op = in.Byte();
        const bool withU = (op & 0x10) == 0, withV = (op & 0x20) == 0;
        if ((op & 0xC0) == 0xC0) {
            DoSeedShape(in, (op & 1) != 0);
            return;
        }
        switch (op % 8) {
            case 0: {
                int32_t version = 0;
                AsHost([&] { version = PatternaVersion(); });
                Check(version == PATTERNA_VERSION_NUMBER, "PatternaVersion", version);
                break;
            }
            case 1: {
                int32_t w = -7, h = -7, got = 0;
                AsHost([&] { got = PatternaGetSize(withU ? &w : nullptr, withV ? &h : nullptr); });
                Check(got == (live ? 1 : 0), "PatternaGetSize result", got);
                Check(w == (live && withU ? Width() : -7) && h == (live && withV ? Height() : -7),
                      "PatternaGetSize sizes", w, h);
                break;
            }
            case 2: {
                const int32_t w = SizeFromByte(in.Byte()), h = SizeFromByte(in.Byte());
                int64_t bytes = 0;
                AsHost([&] { bytes = PatternaModelBytes(w, h); });
                const bool refused = w < 0 || h < 0 || w > patterna::kMaxGridSide || h > patterna::kMaxGridSide;
                if (refused) Check(bytes == -1, "PatternaModelBytes of a refused size", w, h);
                if (!refused && w < 1000 && h < 1000) Check(bytes > 0, "PatternaModelBytes", w, h);
                break;
            }
            case 3: {
                const uint32_t seed = in.RawValue<uint32_t>();
                AsHost([&] { PatternaSeedRandom(seed); });
                patterna::RandomGenerator expected;
                patterna::SeedRandom(&expected, seed);
                Check(expected.state == patterna::g_random.state, "PatternaSeedRandom");
                break;
            }
            case 4: DoReadFields(withU, withV); break;
            case 5: DoWriteFields(in, withU, withV); break;
            case 6: DoReadLine(withU, withV); break;
            default: DoWriteLine(in, withU, withV); break;
        }
    }

    size_t Cells() const {
        return live ? static_cast<size_t>(Width()) * static_cast<size_t>(Height()) : 0;
    }

    void DoReadFields(bool withU, bool withV) {
        const size_t n = Cells();
        std::vector<double> u(n + 1, 7.25), v(n + 1, 7.25);  // one past the end stays put
        int32_t got = 0;
        AsHost([&] { got = PatternaReadFields(withU ? u.data() : nullptr, withV ? v.data() : nullptr); });
        Check(got == (live ? 0 : -1), "PatternaReadFields result", got);
        Check(Bits(u[n]) == Bits(7.25) && Bits(v[n]) == Bits(7.25), "PatternaReadFields wrote past the end");
        if (!live) return;
        for (int32_t y = 0; y < Height(); ++y) {
            for (int32_t x = 0; x < Width(); ++x) {
                const size_t i = static_cast<size_t>(x) + static_cast<size_t>(y) * Width();
                Check(Bits(u[i]) == (withU ? Bits(g_model.u[x + 1][y + 1]) : Bits(7.25)), "ReadFields u", x, y);
                Check(Bits(v[i]) == (withV ? Bits(g_model.v[x + 1][y + 1]) : Bits(7.25)), "ReadFields v", x, y);
            }
        }
    }

    void DoWriteFields(Input& in, bool withU, bool withV) {
        const size_t n = Cells();
        const std::vector<double> u = DecodeValues(in, n), v = DecodeValues(in, n);
        if (!live) {
            int32_t got = 0;
            AsHost([&] { got = PatternaWriteFields(u.data(), v.data()); });
            Check(got == -1, "PatternaWriteFields without a model", got);
            return;
        }
        const Planar before = TakePlanar();
        int32_t got = 0;
        AsHost([&] { got = PatternaWriteFields(withU ? u.data() : nullptr, withV ? v.data() : nullptr); });
        Check(got == 0, "PatternaWriteFields result", got);
        const Planar after = TakePlanar();
        const size_t ny = static_cast<size_t>(g_model.ny);
        for (int32_t y = 0; y < Height(); ++y) {
            for (int32_t x = 0; x < Width(); ++x) {
                const size_t i = static_cast<size_t>(x) + static_cast<size_t>(y) * Width();
                const size_t k = static_cast<size_t>(x + 1) * ny + static_cast<size_t>(y + 1);
                Check(Bits(after.field[0][k]) == Bits(withU ? u[i] : before.field[0][k]), "WriteFields u", x, y);
                Check(Bits(after.field[1][k]) == Bits(withV ? v[i] : before.field[1][k]), "WriteFields v", x, y);
            }
        }
        ExpectScratchUnchanged(before, after);
        if (HasCells()) CheckBorder();
    }

    void DoReadLine(bool withU, bool withV) {
        double u[kLineCells + 1], v[kLineCells + 1];
        for (int32_t k = 0; k <= kLineCells; ++k) u[k] = v[k] = 7.25;
        int32_t got = 0;
        AsHost([&] { got = PatternaReadLine(withU ? u : nullptr, withV ? v : nullptr); });
        Check(got == (live ? 0 : -1), "PatternaReadLine result", got);
        for (int32_t k = 0; k <= kLineCells; ++k) {
            const bool copied = live && k < kLineCells;
            Check(Bits(u[k]) == (copied && withU ? Bits(g_model.lineU[k + 1]) : Bits(7.25)), "ReadLine u", k);
            Check(Bits(v[k]) == (copied && withV ? Bits(g_model.lineV[k + 1]) : Bits(7.25)), "ReadLine v", k);
        }
    }

    void DoWriteLine(Input& in, bool withU, bool withV) {
        const std::vector<double> u = DecodeValues(in, kLineCells), v = DecodeValues(in, kLineCells);
        if (!live) {
            int32_t got = 0;
            AsHost([&] { got = PatternaWriteLine(u.data(), v.data()); });
            Check(got == -1, "PatternaWriteLine without a model", got);
            return;
        }
        const Line before = TakeLine();
        int32_t got = 0;
        AsHost([&] { got = PatternaWriteLine(withU ? u.data() : nullptr, withV ? v.data() : nullptr); });
        Check(got == 0, "PatternaWriteLine result", got);
        for (int32_t k = 0; k < kLineCells; ++k) {
            Check(Bits(g_model.lineU[k + 1]) == Bits(withU ? u[k] : before.field[0][k + 1]), "WriteLine u", k);
            Check(Bits(g_model.lineV[k + 1]) == Bits(withV ? v[k] : before.field[1][k + 1]), "WriteLine v", k);
        }
        for (int i = 2; i < 4; ++i)
            for (int32_t k = 0; k < kLineLength; ++k)
                Check(Bits(LineField(i)[k]) == Bits(before.field[i][k]), "WriteLine touched a scratch field", i, k);
        CheckEnds();
    }

    // A thread count from the byte: 0 to 8 (0 meaning every processor),
    // or an odd one; the setting in effect must follow the documented
    // rule, and the calls that follow must give the same bits.
    void DoSetThreads(uint8_t b) {
        static const int32_t kOdd[] = {-1, INT32_MIN, 65, INT32_MAX, 64, 63, 1};
        const int32_t n = b < 0xF0 ? b % 9 : kOdd[b % 7];
        int32_t got = 0;
        AsHost([&] { got = PatternaSetThreads(n); });
        const int32_t all = patterna::AvailableProcessors() < 64 ? patterna::AvailableProcessors() : 64;
        const int32_t expected = n < 0 ? 1 : n == 0 ? all : n > 64 ? 64 : n;
        Check(got == expected && PatternaGetThreads() == expected, "PatternaSetThreads", n, got);
    }

    void Run(Input& in) {
        while (!in.Done()) {
            const uint8_t code = in.Byte();
            switch ((code & 0x1F) % 20) {
                case 0: {
                    const bool failing = (code & 0x80) != 0;
                    DoInitialize(failing, failing ? in.Byte() : 0);
                    break;
                }
                case 1: DoDelete(); break;
                case 2: DoSetInit(); break;
                case 3: DoSetZero(); break;
                case 4:
                case 5: {
                    const int32_t x = CoordinateFromByte(in.Byte(), 28);
                    const int32_t y = CoordinateFromByte(in.Byte(), 28);
                    DoSetValue((code & 0x1F) % 20 == 4, x, y, DecodeDouble(in));
                    break;
                }
                case 6: DoRD(); break;
                case 7: DoSetView(); break;
                case 8: CheckGetters(); break;
                case 9: DoSetInit1(); break;
                case 10: DoSetZero1(); break;
                case 11:
                case 12: {
                    const int32_t k = CoordinateFromByte(in.Byte(), 156);
                    DoSetValue1((code & 0x1F) % 20 == 11, k, DecodeDouble(in));
                    break;
                }
                case 13: DoRD1(); break;
                case 14: DoSetLength(); break;
                case 15: DecodeField(in, &record); break;
                case 16:
                    in.Raw(&record, sizeof record);
                    RemapCounts(&record);
                    break;
                case 17: DoSetThreads(in.Byte()); break;
                case 18: DoExtension(in); break;
                default: g_hostCsr = CsrFromByte(in.Byte()); break;
            }
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    // The fuzzed grids are small: every call that can be split goes to
    // the threads, so that the threaded kernels meet the odd inputs too.
    patterna::testing::SetMinimumThreadWork(1, 1);
    PatternaSetThreads(1);
    {
        Harness h;
        g_hostCsr = kDefaultCsr;
        h.Run(in);
        h.DoDelete();
    }
    g_hostCsr = kDefaultCsr;
    return 0;
}
