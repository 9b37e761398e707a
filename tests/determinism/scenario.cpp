#include "scenario.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace patterna_scenario {

std::string Hash::Hex() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, value_);
    return text;
}

namespace {

constexpr int32_t kWidth = 61;
constexpr int32_t kHeight = 37;

// An activator U and an inhibitor V that diffuses 25 times faster, with
// bounded linear production: the uniform state U = 3, V = 2.5 is a
// steady state, unstable to spots and stripes.  dt keeps the explicit
// step stable for both grid spacings used below.
ModelParams PatternSettings() {
    ModelParams p;
    std::memset(&p, 0, sizeof p);
    p.dt = 0.2;
    p.dx = 1.0;
    p.width = kWidth;
    p.height = kHeight;
    p.steps = 50;
    p.u = {0.08, -0.08, 0.05, 0.18, 0.03, 0.02, 6.0, 50, 50, 0x0000FF, {}};
    p.v = {0.10, 0.0, -0.15, 0.5, 0.06, 0.5, 5.0, 50, 50, 0xFF8000, {}};
    // Bytes that no export reads carry noise: they must change nothing.
    std::memset(p.reserved, 0xA5, sizeof p.reserved);
    std::memset(p.u.reserved, 0x5A, sizeof p.u.reserved);
    std::memset(p.v.reserved, 0xC3, sizeof p.v.reserved);
    return p;
}

struct View {
    double uScale, vScale;
    int32_t uColor, vColor;
};

// Full scale, odd scales and colours, saturation, negative fractions
// (which wrap around in the byte), a zero scale, and top colour bytes
// that must be ignored.
constexpr View kViews[] = {
    {6.0, 5.0, 0x0000FF, 0xFF8000},
    {3.1, 2.45, 0x123456, 0x00ABCDEF},
    {0.01, 1000.0, 0xFFFFFF, 0x00FF00},
    {-0.05, 5.0, 0x0A0A0A, 0x80FF40},
    {0.0, 7.0, 0x7F7F7F, 0x010203},
    {6.0, 5.0, static_cast<int32_t>(0xFF0000FFu), static_cast<int32_t>(0x12FF8000u)},
};

// Bars at full scale and at tight scales; the negative tiny scale maps
// concentrations onto about 2^29 distinct lengths, so the bars show all
// but the last few bits of each line cell.
constexpr double kBarScales[][2] = {
    {6.0, 5.0},
    {3.0, 2.5},
    {1e-3, 1e-3},
    {-4e-7, -4e-7},
};

class Runner {
public:
    Runner(const Api& api, Hash* outputs) : api_(api), outputs_(outputs) {}

    bool Render(const ModelParams& base) {
        for (const View& view : kViews) {
            ModelParams p = base;
            p.u.scale = view.uScale;
            p.v.scale = view.vScale;
            p.u.color = view.uColor;
            p.v.color = view.vColor;
            api_.SetView(p);
            const uint8_t* planes[] = {api_.GetViewR(), api_.GetViewG(), api_.GetViewB()};
            for (const uint8_t* plane : planes) {
                if (plane == nullptr) return Fail("a plane getter returned null");
                outputs_->Add(plane, static_cast<std::size_t>(kWidth) * kHeight);
            }
        }
        for (const auto& scales : kBarScales) {
            ModelParams p = base;
            p.u.scale = scales[0];
            p.v.scale = scales[1];
            api_.SetLength(p);
            const int32_t* bars[] = {api_.GetLengthU(), api_.GetLengthV()};
            for (const int32_t* bar : bars) {
                if (bar == nullptr) return Fail("a bar getter returned null");
                outputs_->Add(bar, PATTERNA_LINE_CELLS * sizeof(int32_t));
            }
        }
        return true;
    }

    bool Fail(const char* message) {
        error = message;
        return false;
    }

    std::string error;

private:
    const Api& api_;
    Hash* outputs_;
};

// Edits that break the symmetry of the uniform seeding, some next to the
// border, where the first step afterwards still sees the old ghosts.
void EditCells(const Api& api) {
    api.SetValueU(0, 0, 3.3);
    api.SetValueU(30, 18, 2.6);
    api.SetValueU(kWidth - 1, 0, 3.25);
    api.SetValueV(kWidth - 1, kHeight - 1, 2.9);
    api.SetValueV(17, 5, 2.0);
    api.SetValueV(44, 29, 3.1);
    api.SetValueU(kWidth, 3, 99.0);   // outside the grid: ignored
    api.SetValueV(-1, 3, 99.0);       // likewise
    api.SetValueU1(0, 3.4);
    api.SetValueU1(75, 2.7);
    api.SetValueV1(PATTERNA_LINE_CELLS - 1, 2.2);
    api.SetValueV1(40, 3.0);
    api.SetValueU1(PATTERNA_LINE_CELLS, 99.0);  // outside the line: ignored
}

}  // namespace

bool Run(const Api& api, Hash* outputs, Checkpoint checkpoint, void* context,
         std::string* error) {
    Runner runner(api, outputs);
    auto mark = [&] {
        if (checkpoint != nullptr) checkpoint(context);
    };
    ModelParams p = PatternSettings();
    api.Initialize(p);
    api.SetZero();
    api.SetZero1();
    bool ok = runner.Render(p);
    mark();

    // Seeding with seedMin = seedMax draws numbers but uses none of them,
    // so the run does not depend on the clock that seeds the generator.
    api.SetInit(p);
    api.SetInit1(p);
    EditCells(api);
    ok = ok && runner.Render(p);
    mark();

    // Rounds of both time steps, each rendered, then a checkpoint.
    auto advance = [&](int rounds) {
        for (int round = 0; ok && round < rounds; ++round) {
            api.RD(p);
            api.RD1(p);
            ok = runner.Render(p);
        }
        mark();
    };

    // 300 iterations with dx = 1, rendered every 50.
    advance(6);

    // 300 more with a spacing that is not a power of two, so dx * dx and
    // the division by it are rounded.
    p.dx = 0.7;
    advance(6);

    // And 100 with a power-of-two spacing, whose dx * dx has an exact
    // reciprocal.
    p.dx = 2.0;
    advance(2);

    // A record with another size changes nothing of the grid; seeding at
    // negative and above-scale percentages, then one more call.
    ModelParams q = p;
    q.width = 3;
    q.height = 200;
    q.u.seedMin = q.u.seedMax = -25;
    q.v.seedMin = q.v.seedMax = 133;
    q.steps = 7;
    api.SetInit(q);
    api.SetInit1(q);
    EditCells(api);
    api.RD(q);
    api.RD1(q);
    ok = ok && runner.Render(q);
    mark();

    api.Delete();
    if (!ok) *error = runner.error;
    return ok;
}

bool RunExtended(const Api& api, const ExtendedApi& ext, Hash* outputs, std::string* error) {
    Runner runner(api, outputs);
    ModelParams p = PatternSettings();
    p.u.seedMin = 40;
    p.u.seedMax = 160;
    p.v.seedMin = 70;
    p.v.seedMax = 130;
    api.Initialize(p);
    int32_t width = 0, height = 0;
    if (ext.PatternaGetSize(&width, &height) != 1 || width != kWidth || height != kHeight) {
        *error = "PatternaGetSize does not report the grid";
        api.Delete();
        return false;
    }
    const std::size_t cells = static_cast<std::size_t>(kWidth) * kHeight;
    std::string u(cells * sizeof(double), '\0'), v(u);
    std::string lineU(PATTERNA_LINE_CELLS * sizeof(double), '\0'), lineV(lineU);
    auto* uCells = reinterpret_cast<double*>(&u[0]);
    auto* vCells = reinterpret_cast<double*>(&v[0]);
    auto* uLine = reinterpret_cast<double*>(&lineU[0]);
    auto* vLine = reinterpret_cast<double*>(&lineV[0]);
    bool ok = true;
    auto readBack = [&] {
        ok = ok && ext.PatternaReadFields(uCells, vCells) == 0 &&
             ext.PatternaReadLine(uLine, vLine) == 0;
        outputs->Add(u.data(), u.size());
        outputs->Add(v.data(), v.size());
        outputs->Add(lineU.data(), lineU.size());
        outputs->Add(lineV.data(), lineV.size());
    };

    ext.PatternaSeedRandom(20261223u);
    api.SetInit(p);
    api.SetInit1(p);
    readBack();
    for (int round = 0; ok && round < 3; ++round) {
        api.RD(p);
        api.RD1(p);
        ok = runner.Render(p);
    }
    readBack();

    // The state comes back with U and V swapped, and goes on from there.
    ok = ok && ext.PatternaWriteFields(vCells, uCells) == 0 &&
         ext.PatternaWriteLine(vLine, uLine) == 0;
    api.RD(p);
    api.RD1(p);
    ok = ok && runner.Render(p);
    readBack();
    api.Delete();
    if (!ok) *error = runner.error.empty() ? "a field copy failed" : runner.error;
    return ok;
}

namespace {

// The labyrinth's record, every other byte zero.
ModelParams LabyrinthRecord(int32_t steps) {
    ModelParams base;
    std::memset(&base, 0, sizeof base);
    base.dt = 0.1;
    base.dx = 0.5;
    base.steps = steps;
    base.u.coefU = 0.08, base.u.coefV = -0.08, base.u.constant = 0.05, base.u.limit = 0.18;
    base.u.decay = 0.03, base.u.diffusion = 0.02;
    base.v.coefU = 0.1, base.v.constant = -0.15, base.v.limit = 0.5, base.v.decay = 0.06;
    base.v.diffusion = 0.5;
    return base;
}

}  // namespace

bool RunLinear(const LinearApi& api, Hash* outputs, std::string* error) {
    // The labyrinth's rates, then variations that reach every pattern and
    // state: a stronger or weaker self-activation of U, another constant
    // (which moves the state onto a bound), and a sweep of dt across the
    // Euler bound.
    const ModelParams base = LabyrinthRecord(50);
    const int32_t sizes[][2] = {{1, 1}, {1, 57}, {57, 1}, {150, 1}, {64, 48}, {33, 33}};
    const double coefs[] = {-0.3, 0.0, 0.08, 0.2, 0.6};
    const double constants[] = {-0.5, -0.02, 0.05, 0.17, 1.0};
    const double dts[] = {0.01, 0.1, 0.1245, 0.1246, 0.2481, 0.2483, 0.7};
    const double dxs[] = {0.5, 1.0, 1.7};
    double wavelengths[64];
    for (int i = 0; i < 64; ++i) wavelengths[i] = i * 0.37;
    double growth[64];
    int32_t calls = 0;
    for (const auto& size : sizes)
        for (double coef : coefs)
            for (double constant : constants)
                for (double dt : dts)
                    for (double dx : dxs) {
                        ModelParams p = base;
                        p.width = size[0];
                        p.height = size[1];
                        p.u.coefU = coef;
                        p.u.constant = constant;
                        p.dt = dt;
                        p.dx = dx;
                        PatternaLinearReport report;
                        if (api.PatternaLinearAnalysis(p, &report) != 0 ||
                            (calls % 6 == 0 && api.PatternaLinearAnalysisLine(p, &report) != 0)) {
                            *error = "a linear analysis refused a usable record";
                            return false;
                        }
                        outputs->Add(&report, sizeof report);
                        if (calls++ % 6 != 0) continue;
                        if (api.PatternaDispersion(p, 64, wavelengths, growth) != 0) {
                            *error = "PatternaDispersion refused a usable record";
                            return false;
                        }
                        outputs->Add(growth, sizeof growth);
                    }
    return true;
}

bool RunStates(const LinearApi& api, Hash* outputs, std::string* error) {
    const ModelParams base = LabyrinthRecord(20);  // u.constant is swept below
    const int32_t sizes[][2] = {{1, 1}, {2, 2}, {40, 20}, {33, 33}};
    const double coefs[] = {0.0, 0.08, 0.3};
    const double dts[] = {0.05, 0.1251, 0.3};
    PatternaStateReport states[9];
    for (const auto& size : sizes)
        for (double coef : coefs)
            for (double dt : dts)
                for (int i = 0; i <= 50; ++i) {
                    ModelParams p = base;
                    p.width = size[0];
                    p.height = size[1];
                    p.u.coefU = coef;
                    p.dt = dt;
                    // -0.1 .. 0.4 in steps of 0.01, 0.3 (a tie) included.
                    p.u.constant = -0.1 + 0.01 * i;
                    for (int32_t line = 0; line <= (i % 10 == 0 ? 1 : 0); ++line) {
                        const int32_t n = api.PatternaUniformStates(p, line, 9, states);
                        if (n < 0) {
                            *error = "PatternaUniformStates refused a usable record";
                            return false;
                        }
                        outputs->Add(&n, sizeof n);
                        outputs->Add(states, sizeof states[0] * static_cast<std::size_t>(n));
                    }
                }
    return true;
}

bool ReadExpected(const char* path, const char* name, std::string* hex) {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return false;
    char line[256];
    bool found = false;
    const std::size_t length = std::strlen(name);
    while (!found && std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, name, length) != 0 || line[length] != ' ') continue;
        char value[64];
        if (std::sscanf(line + length + 1, "%63s", value) == 1) {
            *hex = value;
            found = true;
        }
    }
    std::fclose(file);
    return found;
}

}  // namespace patterna_scenario
