// The demo's use of the linear theory: the stability warning and --strict
// on both sides of the exact bound, --explain, the prediction in the
// summary, and the blow-up rule on both sides of its threshold.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

#include "demo_fixture.h"

namespace demo_test {
namespace {

// The exact bounds of these settings come from the independent derivation
// (python3 tests/linear/derive_cases.py --demo-bounds); each case runs
// just below and just above one.
struct BoundCase {
    const char* name;
    std::string preset;
    std::string sets;
    double bound;
    double below, above;
};

const std::string kLabyrinth = "labyrinth --presets-dir " + Quote(DEMO_PRESETS);
const std::string kLargeDecay = " --set u.decay=1.5 --set v.decay=2.5";

class BoundTest : public DemoTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(BoundTest, WarnsAndRefusesExactlyBeyondTheBound) {
    const BoundCase& c = GetParam();
    const std::string run = c.preset + c.sets + " --calls 1 -q";
    char dt[64];

    std::snprintf(dt, sizeof dt, " --set dt=%.17g", c.below);
    Result result = Run(run + dt + " --strict -o below.png");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");

    std::snprintf(dt, sizeof dt, " --set dt=%.17g", c.above);
    result = Run(run + dt + " --strict -o strict.png");
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find("error: --set dt="), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("'dt'"), std::string::npos) << result.err;
    // The bound as printed is within the exact one and close to it.
    const std::string::size_type at = result.err.find("dt <= ");
    ASSERT_NE(at, std::string::npos) << result.err;
    const double printed = std::strtod(result.err.c_str() + at + 6, nullptr);
    EXPECT_LE(printed, c.bound);
    EXPECT_GT(printed, c.bound * (1 - 1e-5));

    // How fast the step grows a damped mode, just past the bound: slowly.
    EXPECT_NE(result.err.find("it grows a mode the equations damp by e in about "), std::string::npos)
        << result.err;

    result = Run(run + dt + " -o warned.png");
    EXPECT_EQ(result.status == 0 || result.status == 3, true) << result.err;
    EXPECT_NE(result.err.find("warning: --set dt="), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("unstable"), std::string::npos) << result.err;
    EXPECT_EQ(Left(), (std::set<std::string>{"below.png", "warned.png"}));
}

INSTANTIATE_TEST_SUITE_P(
    Demo, BoundTest,
    ::testing::Values(
        BoundCase{"labyrinth", kLabyrinth, "", 0.12455569950499965, 0.12455, 0.1249},
        BoundCase{"small_grid", kSmall, "", 0.12489906489039211, 0.12489, 0.12491},
        BoundCase{"line", kLine, "", 0.24819760359172688, 0.2481, 0.2483},
        // Large decays pull the bound well below diffusion's share alone
        // (0.125 on the grid, 0.25 on the line for these settings).
        BoundCase{"small_grid_large_decay", kSmall, kLargeDecay, 0.10838082484187218, 0.1083, 0.1085},
        BoundCase{"line_large_decay", kLine, kLargeDecay, 0.19049210593018737, 0.1904, 0.1906}),
    [](const ::testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

TEST_F(DemoTest, ExplainPrintsTheReportWithoutRunning) {
    const Result result = Run(kLabyrinth + " --explain");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    for (const char* text : {"labyrinth: linear theory on the 128x128 grid", "pattern          turing",
                             "interior, u = 3, v = 2.5", "[0.05, -0.08; 0.1, -0.06]",
                             "max dt           0.124555", "mode (5, 17), wavelength 14.4469 cells",
                             "growth per call  1.18886", "8.57592 to 26.0408 cells"}) {
        EXPECT_NE(result.out.find(text), std::string::npos) << "'" << text << "' not in:\n" << result.out;
    }
    EXPECT_EQ(Left(), std::set<std::string>{});
    // Beyond the bound it explains all the same, and says so.
    const Result beyond = Run(kLabyrinth + " --set dt=0.1249 --strict --explain");
    EXPECT_EQ(beyond.status, 0) << beyond.err;
    EXPECT_NE(beyond.out.find("pattern          euler_unstable"), std::string::npos) << beyond.out;
    EXPECT_NE(beyond.out.find("(dt is 0.1249, beyond it)"), std::string::npos) << beyond.out;
    EXPECT_NE(beyond.out.find("mode (127, 127)"), std::string::npos) << beyond.out;
}

TEST_F(DemoTest, SummaryGivesThePrediction) {
    struct {
        std::string args;
        const char* expected;
    } cases[] = {
        {kSmall + " --calls 1", "linear theory: turing, predicted wavelength 14.8556 cells"},
        {kLine + " --calls 1", "linear theory: turing, predicted wavelength 14.2857 cells"},
        {kSmall + kLargeDecay + " --calls 1", "linear theory: stable (no mode grows)"},
    };
    for (const auto& c : cases) {
        const Result result = Run(c.args + " -o a.png");
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find(c.expected), std::string::npos) << c.args << ":\n" << result.out;
    }
}

// Every uniform state, in the summary and in --explain, with the
// values of the exact enumeration (python3 tests/linear/derive_states.py):
// the presets' reaction with u.constant = -0.05 has three states, only
// the extinct one stable; a bistable reaction is named so; a Turing-Hopf
// one names both instabilities; twice the bound explodes.
TEST_F(DemoTest, EveryUniformStateIsNamedWithItsStability) {
    const std::string three = kLabyrinth + " --set u.constant=-0.05 --set width=24 --set height=24";
    Result result = Run(three + " --explain");
    EXPECT_EQ(result.status, 0) << result.err;
    for (const char* text : {"uniform states   3 (1 stable), stable first",
                             "1. u = 0, v = 0 (both held at 0, extinct): stable",
                             "2. u = 1, v = 0 (U free, V held at 0): unstable, the uniform mode grows (0.05 per unit time)",
                             "3. u = 1.8, v = 0.5 (both free): unstable, a pattern of wavelength"}) {
        EXPECT_NE(result.out.find(text), std::string::npos) << "'" << text << "' not in:\n" << result.out;
    }
    EXPECT_EQ(result.out.find("stable uniform states:"), std::string::npos) << result.out;

    const std::string bistable =
        kLabyrinth + " --set width=10 --set height=10 --set dx=1 --set steps=2 --set u.coefU=0.3 --set u.coefV=0"
        " --set u.constant=-0.1 --set u.limit=1 --set u.decay=0.1 --set u.diffusion=0.2 --set v.coefU=0"
        " --set v.coefV=0 --set v.constant=0.1 --set v.limit=1 --set v.decay=0.1 --set v.diffusion=0.2";
    result = Run(bistable + " --calls 1 -o a.png");
    EXPECT_EQ(result.status, 0) << result.err;
    for (const char* text : {"three uniform states", "u = 0, v = 1 (U held at 0, V free): stable",
                             "u = 10, v = 1 (U held at its limit, V free): stable",
                             "two stable uniform states: the run may end in either"}) {
        EXPECT_NE(result.out.find(text), std::string::npos) << "'" << text << "' not in:\n" << result.out;
    }

    const std::string hopf =
        kLabyrinth + " --set width=16 --set height=16 --set dx=0.5 --set dt=0.01 --set steps=5"
        " --set u.coefU=0.7 --set u.coefV=-1 --set u.constant=0.4 --set u.limit=10 --set u.decay=0.1"
        " --set u.diffusion=0.01 --set v.coefU=1.5 --set v.coefV=-0.3 --set v.constant=-1 --set v.limit=10"
        " --set v.decay=0.2 --set v.diffusion=1";
    result = Run(hopf + " --calls 1 -o b.png");
    EXPECT_NE(result.out.find("linear theory: turing_hopf, two instabilities: the uniform mode oscillates and "
                              "grows (0.05 per unit time) and a stationary pattern of wavelength 3.47089 cells "
                              "grows too (0.363688 per unit time)"),
              std::string::npos) << result.out;

    result = Run(kLabyrinth + " --set dt=0.25 --strict --calls 1 -o c.png");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("damp by e within a single call (an explosion)"), std::string::npos) << result.err;
}

// A grid too large to analyse in a moment (one cell more than 8192 x
// 8192) is not analysed, and the run says so: --explain and --strict
// refuse, before any model is made.  (Larger grids are refused sooner,
// for the memory they would need.)
TEST_F(DemoTest, AGridTooLargeToAnalyseIsNamed) {
    const std::string huge = kLabyrinth + " --set width=8193 --set height=8192";
    Result result = Run(huge + " --explain");
    if (result.err.find(" of memory") != std::string::npos) GTEST_SKIP() << result.err;
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("the linear analysis is not run: the 8193x8192 grid has more than 67108864 cells"),
              std::string::npos) << result.err;
    result = Run(huge + " --strict -o a.png");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("--strict cannot check dt"), std::string::npos) << result.err;
    EXPECT_EQ(Left(), std::set<std::string>{});
}

// A library without the theory: a note, and --strict and --explain
// refuse, since they cannot do what they promise.
TEST_F(DemoTest, ALibraryWithoutTheTheoryIsNamed) {
    const std::string library = " --library " + Quote(DEMO_STAND_IN_1_9_0);
    Result result = Run(kSmall + library + " --strict");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("has no linear analysis"), std::string::npos) << result.err;
    result = Run(kSmall + library + " --explain");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("has no linear analysis"), std::string::npos) << result.err;
    EXPECT_EQ(Left(), std::set<std::string>{});
    result = Run(kSmall + library);  // the stand-in then allocates nothing
    EXPECT_NE(result.err.find("note: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("dt is not checked"), std::string::npos) << result.err;
}

// U's production is held at its limit 1 with no decay and no diffusion,
// so every cell gains exactly dt per Euler step from 0: after n calls of
// s steps, U = 2 s dt n everywhere, with no rounding.  The threshold is
// 1000 m; a value equal to it has not blown up, one step past it has.
struct BlowUpCase {
    const char* name;
    const char* model;
    double dt;
    int steps;
    double u_scale, v_limit, v_decay;
    int calls_at_threshold;  // 1000 m / (2 s dt)
};

// The small preset with no reaction, decay or diffusion, limits and scales
// 1 and both fields seeded at 0: nothing moves until a constant is set.
json StillPreset(const char* model, int width, int height, double dt, int steps) {
    json preset = SmallPreset();
    preset["model"] = model;
    preset["width"] = width;
    preset["height"] = height;
    preset["dt"] = dt;
    preset["steps"] = steps;
    for (const char* s : {"u", "v"}) {
        for (const char* f : {"coefU", "coefV", "constant", "decay", "diffusion"}) preset[s][f] = 0.0;
        preset[s]["limit"] = 1.0;
        preset[s]["scale"] = 1.0;
        preset[s]["seedMin"] = 0;
        preset[s]["seedMax"] = 0;
    }
    return preset;
}

class BlowUpTest : public DemoTest, public ::testing::WithParamInterface<BlowUpCase> {};

TEST_P(BlowUpTest, ExitsThreeExactlyPastTheThreshold) {
    const BlowUpCase& c = GetParam();
    json preset = StillPreset(c.model, 4, 3, c.dt, c.steps);
    preset["u"]["constant"] = 1.0;
    preset["u"]["scale"] = c.u_scale;
    preset["v"]["limit"] = c.v_limit;
    preset["v"]["decay"] = c.v_decay;
    const std::string path = Quote(WritePreset(c.name, preset));

    const int calls = c.calls_at_threshold;
    Result result = Run(path + " --strict -q -o at.png --calls " + std::to_string(calls));
    EXPECT_EQ(result.status, 0) << result.err;
    result = Run(path + " --strict -o past.png --calls " + std::to_string(calls + 2));
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_NE(result.err.find("the run blew up"), std::string::npos) << result.err;
    // The summary says what blew up, where and when: U everywhere alike,
    // so the first cell, with its value 2 s dt n written out in full.
    char value[64];
    std::snprintf(value, sizeof value, "%.0f", 2.0 * c.steps * c.dt * (calls + 1));
    const std::string where = std::string(c.model) == "line" ? "line cell 0" : "cell (0, 0)";
    const std::string said = "blew up at call " + std::to_string(calls + 1) + " of " +
                             std::to_string(calls + 2) + ": u reached " + value + " at " + where +
                             ", beyond 1000 x the largest level of the settings";
    EXPECT_NE(result.out.find("  " + said), std::string::npos) << result.out;
    EXPECT_NE(result.err.find(said), std::string::npos) << result.err;
    EXPECT_NE(result.out.find("the picture shows the state after call " + std::to_string(calls) +
                              ", the last one within bounds"), std::string::npos) << result.out;
    // The run stopped there.
    EXPECT_NE(result.out.find("(" + std::to_string(calls + 1) + " calls x "), std::string::npos)
        << result.out;
    // The picture is written all the same: the last state within bounds,
    // which is the other run's end, in a red and white frame.
    EXPECT_EQ(Left(), (std::set<std::string>{"at.png", "past.png"}));
    const Picture at = ReadPng(RunDir() / "at.png"), past = ReadPng(RunDir() / "past.png");
    ASSERT_EQ(past.width, at.width);
    ASSERT_EQ(past.height, at.height);
    const int frame = std::max(1, std::min(at.width, at.height) / 40);
    std::set<uint32_t> frame_colours;
    for (int y = 0; y < at.height; ++y) {
        for (int x = 0; x < at.width; ++x) {
            const bool edge = std::min({x, y, at.width - 1 - x, at.height - 1 - y}) < frame;
            if (edge) {
                frame_colours.insert(past.At(x, y));
            } else {
                ASSERT_EQ(past.At(x, y), at.At(x, y)) << "pixel " << x << "," << y;
            }
        }
    }
    EXPECT_EQ(frame_colours, (std::set<uint32_t>{0x0000FF, 0xFFFFFF}));
}

INSTANTIATE_TEST_SUITE_P(
    Demo, BlowUpTest,
    ::testing::Values(
        // m = 1: threshold 1000, 100 a call.
        BlowUpCase{"planar_m_1", "planar", 0.5, 100, 1.0, 1.0, 0.0, 10},
        BlowUpCase{"line_m_1", "line", 0.5, 100, 1.0, 1.0, 0.0, 10},
        // m = |u.scale| = 3: threshold 3000.
        BlowUpCase{"planar_scale_3", "planar", 0.5, 100, 3.0, 1.0, 0.0, 30},
        // m = v.limit / v.decay = 2 / 0.001 = 2000: threshold 2e6, 1e4 a call.
        BlowUpCase{"planar_limit_over_decay", "planar", 50.0, 100, 1.0, 2.0, 0.001, 200}),
    [](const ::testing::TestParamInfo<BlowUpCase>& info) { return std::string(info.param.name); });

// V alone grows, by 100 a call in every cell, from 0 but for one cell of
// a 1-cell square that starts at 0.5: that cell, off the diagonal on the
// grid, is the first past the threshold 1000, at call 10, with 1000.5.
TEST_F(DemoTest, BlowUpNamesTheSpeciesAndTheCell) {
    struct {
        const char* model;
        const char* where;
    } cases[] = {{"planar", "cell (2, 1)"}, {"line", "line cell 74"}};
    for (const auto& c : cases) {
        json preset = StillPreset(c.model, 5, 3, 0.5, 100);
        preset["v"]["constant"] = 1.0;
        preset["seed"] = {{"mode", "square"}, {"size", 1}, {"u", 0}, {"v", 50}};
        const std::string path = Quote(WritePreset(std::string("v_") + c.model, preset));
        const Result result = Run(path + " --strict -o a.png --calls 12");
        EXPECT_EQ(result.status, 3) << result.err;
        EXPECT_NE(result.out.find(std::string("blew up at call 10 of 12: v reached 1000.5 at ") +
                                  c.where + ","), std::string::npos) << result.out;
    }
}

// Past the bound the fields first reach huge finite values; with a dt
// far beyond it they overflow within one call, to infinities and NaN:
// exit 3 either way, naming the value.
TEST_F(DemoTest, ABlownUpRunExitsThreeWhateverItsMagnitude) {
    struct {
        const char* args;
        std::vector<std::string> said;  // one of them
    } cases[] = {{"--set dt=0.13 --calls 10", {" reached "}},
                 {"--set dt=1e300 --calls 3", {" is NaN at ", " is infinite at ", " is minus infinite at "}}};
    for (const auto& c : cases) {
        const Result result = Run(kSmall + " -q -o a.png " + c.args);
        EXPECT_EQ(result.status, 3) << c.args << ": " << result.err;
        EXPECT_NE(result.err.find("error: the run blew up at call "), std::string::npos)
            << result.err;
        EXPECT_TRUE(std::any_of(c.said.begin(), c.said.end(), [&](const std::string& text) {
            return result.err.find(text) != std::string::npos;
        })) << result.err;
    }
}

}  // namespace
}  // namespace demo_test
