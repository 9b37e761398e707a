// Runs the built patterna-demo as a user would, in a fresh folder per
// test, and checks the pictures it writes and the errors it gives.
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "demo_fixture.h"

namespace demo_test {
namespace {
TEST_F(DemoTest, PlanarRunWritesThePictureOfTheGridEnlargedByNearestNeighbour) {
    const Result plain = Run(kSmall + " -o plain.png");
    ASSERT_EQ(plain.status, 0) << plain.err;
    const Result big = Run(kSmall + " --scale 3");
    ASSERT_EQ(big.status, 0) << big.err;
    // Quiet on standard error when it is not a terminal; the summary names
    // the grid, the Euler steps and the file.
    EXPECT_EQ(big.err, "");
    EXPECT_NE(big.out.find("40x24"), std::string::npos) << big.out;
    EXPECT_NE(big.out.find("400 Euler steps"), std::string::npos) << big.out;
    EXPECT_NE(big.out.find("out/small.png (120x72)"), std::string::npos) << big.out;
    EXPECT_EQ(Left(), (std::set<std::string>{"out", "out/small.png", "plain.png"}));

    const Picture small = ReadPng(RunDir() / "plain.png");
    const Picture large = ReadPng(RunDir() / "out/small.png");
    ASSERT_EQ(small.width, 40);
    ASSERT_EQ(small.height, 24);
    ASSERT_EQ(large.width, 120);
    ASSERT_EQ(large.height, 72);
    EXPECT_GT(small.Colours(), 10u) << "the picture is (nearly) uniform";
    for (int y = 0; y < large.height; ++y)
        for (int x = 0; x < large.width; ++x)
            ASSERT_EQ(large.At(x, y), small.At(x / 3, y / 3)) << "pixel " << x << "," << y;
}

// A band along the left edge on a uniform background stays the same down
// every column: the picture shows plane index x + y * width at (x, y).
// The shape is written with the fields, which refreshes the ghost border,
// so the rows at the top and bottom edges are no different.
TEST_F(DemoTest, PictureColumnsAreTheGridColumns) {
    const json preset = ShapeSeedPreset("band", 4);
    const Result result = Run(Quote(WritePreset("band", preset)) + " -o band.png");
    ASSERT_EQ(result.status, 0) << result.err;
    const Picture picture = ReadPng(RunDir() / "band.png");
    ASSERT_EQ(picture.width, 40);
    ASSERT_EQ(picture.height, 24);
    for (int x = 0; x < picture.width; ++x)
        for (int y = 1; y < picture.height; ++y)
            ASSERT_EQ(picture.At(x, y), picture.At(x, 0)) << "column " << x << " row " << y;
    EXPECT_NE(picture.At(0, 12), picture.At(39, 12));
    EXPECT_EQ(picture.At(20, 12), picture.At(39, 12)) << "the band has not reached x = 20";
}

TEST_F(DemoTest, FramesAreNumberedFromTheSeedStateOnward) {
    const Result result = Run(kSmall + " --frames 5");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Left(), (std::set<std::string>{"out", "out/small.png", "out/small-0000.png",
                                             "out/small-0001.png", "out/small-0002.png"}));
    const Picture seed = ReadPng(RunDir() / "out/small-0000.png");
    const Picture middle = ReadPng(RunDir() / "out/small-0001.png");
    const Picture last = ReadPng(RunDir() / "out/small-0002.png");
    const Picture final_picture = ReadPng(RunDir() / "out/small.png");
    for (const Picture* p : {&seed, &middle, &last}) {
        EXPECT_EQ(p->width, 40);
        EXPECT_EQ(p->height, 24);
    }
    EXPECT_NE(seed.rgb, middle.rgb);
    EXPECT_NE(middle.rgb, last.rgb);
    EXPECT_EQ(last.rgb, final_picture.rgb) << "frame 2 is the state after all 10 calls";
}

// The chart: 150 bars of 3 pixels with a gap of 1, a margin of 4 around;
// two panels of 75 + 4 headroom + 1 baseline rows with 8 rows between.
TEST_F(DemoTest, LineRunWritesABarChart) {
    const Result result = Run(kLine + " --calls 20 --scale 1 -o a.png");
    ASSERT_EQ(result.status, 0) << result.err;
    const Picture chart = ReadPng(RunDir() / "a.png");
    EXPECT_EQ(chart.width, 608);
    EXPECT_EQ(chart.height, 176);
    EXPECT_GE(chart.Colours(), 3u) << "background, baseline and at least one bar colour";

    const Result twice = Run(kLine + " --calls 20 --scale 2 -o b.png");
    ASSERT_EQ(twice.status, 0) << twice.err;
    const Picture big = ReadPng(RunDir() / "b.png");
    EXPECT_EQ(big.width, 2 * 608);
    EXPECT_EQ(big.height, 2 * 176);
}

TEST_F(DemoTest, RunsRepeatAndOverridesChangeTheResult) {
    ASSERT_EQ(Run(kSmall + " -o a.png").status, 0);
    ASSERT_EQ(Run(kSmall + " -o b.png").status, 0);
    ASSERT_EQ(Run(kSmall + " --set v.diffusion=0.3 -o c.png").status, 0);
    ASSERT_EQ(Run(kSmall + " -s seed.value=8 -o d.png").status, 0);
    ASSERT_EQ(Run(kSmall + " --set width=16 --set u.color='\"#00ff00\"' -o e.png").status, 0);
    const Picture a = ReadPng(RunDir() / "a.png");
    EXPECT_EQ(a.rgb, ReadPng(RunDir() / "b.png").rgb) << "the noise seed is repeatable";
    EXPECT_NE(a.rgb, ReadPng(RunDir() / "c.png").rgb);
    EXPECT_NE(a.rgb, ReadPng(RunDir() / "d.png").rgb);
    const Picture narrow = ReadPng(RunDir() / "e.png");
    EXPECT_EQ(narrow.width, 16);
    EXPECT_EQ(narrow.height, 24);
}

// The library's threads change nothing of the picture: one thread, three,
// and every core (the default) on a grid large enough to be split.
TEST_F(DemoTest, ThreadCountsGiveTheSamePicture) {
    const std::string big = kSmall + " --set width=256 --set height=200";
    ASSERT_EQ(Run(big + " --threads 1 -o one.png").status, 0);
    ASSERT_EQ(Run(big + " --threads 3 -o three.png").status, 0);
    ASSERT_EQ(Run(big + " -o all.png").status, 0);
    const Picture one = ReadPng(RunDir() / "one.png");
    EXPECT_EQ(one.width, 256);
    EXPECT_EQ(one.rgb, ReadPng(RunDir() / "three.png").rgb);
    EXPECT_EQ(one.rgb, ReadPng(RunDir() / "all.png").rgb);
}

// The seeding shapes land where they should: a block in the middle of a
// uniform background, on the grid and on the line.
TEST_F(DemoTest, SquareSeedIsACentredBlock) {
    const json preset = ShapeSeedPreset("square", 6);
    ASSERT_EQ(Run(Quote(WritePreset("square", preset)) + " -o square.png").status, 0);
    const Picture picture = ReadPng(RunDir() / "square.png");
    ASSERT_EQ(picture.width, 40);
    EXPECT_NE(picture.At(19, 11), picture.At(0, 0));
    EXPECT_EQ(picture.At(0, 0), picture.At(39, 23));
    EXPECT_EQ(picture.At(0, 23), picture.At(39, 0));
    EXPECT_EQ(picture.At(19, 11), picture.At(20, 12)) << "block cells (17..22, 9..14)";
}

// The stripes preset is a two-dimensional picture: its band's wavy edge
// sends out a curved front, so the rows differ (a straight band left only
// two distinct rows in the whole picture).
TEST_F(DemoTest, StripesPresetIsTwoDimensional) {
    const Result result =
        Run(Quote(std::string(DEMO_PRESETS) + "/stripes.json") + " --scale 1 -o s.png");
    ASSERT_EQ(result.status, 0) << result.err;
    const Picture picture = ReadPng(RunDir() / "s.png");
    ASSERT_EQ(picture.height, 128);
    std::set<std::vector<uint8_t>> rows;
    for (int y = 0; y < picture.height; ++y) {
        const auto row = picture.rgb.begin() + std::ptrdiff_t(y) * picture.width * 3;
        rows.emplace(row, row + picture.width * 3);
    }
    EXPECT_GT(rows.size(), 100u);
}

// The library's own seeding (clock-seeded) gives a picture too.
TEST_F(DemoTest, LibrarySeedingRuns) {
    ASSERT_EQ(Run(kSmall + " --set seed.mode=random --calls 1 -o a.png").status, 0);
    EXPECT_GT(ReadPng(RunDir() / "a.png").Colours(), 10u);
    ASSERT_EQ(Run(kLine + " --set seed.mode=random --calls 1 -o b.png").status, 0);
    EXPECT_EQ(ReadPng(RunDir() / "b.png").width, 2 * 608);
}

// The exact explicit-Euler bound for the labyrinth's rates with dx = 0.5
// is about 0.2482 on the line and 0.1249 on the small grid
// (tests/linear/derive_cases.py --demo-bounds): dt = 0.2 is fine on the
// line only.
TEST_F(DemoTest, StabilityBoundDependsOnTheModel) {
    EXPECT_EQ(Run(kLine + " --calls 2 --strict --set dt=0.2 -o line.png").status, 0);
    EXPECT_EQ(Run(kLine + " --calls 2 --strict --set dt=0.3 -o line3.png").status, 2);
    EXPECT_EQ(Run(kSmall + " --strict --set dt=0.2 -o grid.png").status, 2);
    EXPECT_EQ(Left(), (std::set<std::string>{"line.png"}));
}

// (dt = 0.13 grows the checkerboard some 23 times a call: still far from
// blowing up after one.)
TEST_F(DemoTest, UnstableDtRunsWithAWarning) {
    const Result result = Run(kSmall + " --calls 1 --set dt=0.13 -o a.png");
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.err.find("warning"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("unstable"), std::string::npos) << result.err;
    EXPECT_EQ(Left(), (std::set<std::string>{"a.png"}));
}

struct BadInput {
    const char* name;
    std::function<void(json&)> edit;  // changes the small preset, if set
    const char* raw;                  // or the preset text itself
    std::string args;
    std::vector<std::string> expected;  // in the message; "{preset}": the preset path
    std::string shell_prefix;
};

BadInput Bad(const char* name, std::function<void(json&)> edit, const char* raw, std::string args,
             std::vector<std::string> expected, std::string shell_prefix = "") {
    return BadInput{name, std::move(edit), raw, std::move(args), std::move(expected),
                    std::move(shell_prefix)};
}

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BadInput& bad, std::ostream* out) { *out << bad.name; }

class BadInputTest : public DemoTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadInputTest, OneLineErrorStatus2AndNoFile) {
    const BadInput& bad = GetParam();
    std::string preset = std::string(DEMO_FIXTURES) + "/small.json";
    if (bad.edit) {
        json document = SmallPreset();
        bad.edit(document);
        preset = WritePreset(bad.name, document);
    } else if (bad.raw != nullptr) {
        preset = WritePresetText(bad.name, bad.raw);
    }
    const Result result = Run(Quote(preset) + " " + bad.args, bad.shell_prefix);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.rfind("patterna-demo: error: ", 0), 0u) << result.err;
    for (std::string text : bad.expected) {
        if (text == "{preset}") text = preset;
        EXPECT_NE(result.err.find(text), std::string::npos)
            << "'" << text << "' not in: " << result.err;
    }
    EXPECT_EQ(Left(), std::set<std::string>{});
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Demo, BadInputTest,
    ::testing::Values(
        Bad("unknown_field", [](json& d) { d["u"]["difusion"] = 0.5; }, nullptr, "",
            {"{preset}", "'u.difusion'", "unknown field", "did you mean 'u.diffusion'?"}),
        Bad("unknown_field_far_from_any", [](json& d) { d["u"]["speed"] = 0.5; }, nullptr, "",
            {"{preset}", "'u.speed': unknown field (see --fields)\n"}),
        Bad("unknown_top_field", [](json& d) { d["stepz"] = 3; }, nullptr, "",
            {"{preset}", "'stepz'", "unknown field"}),
        Bad("wrong_type", [](json& d) { d["width"] = "wide"; }, nullptr, "",
            {"{preset}", "'width'", "expected an integer", "\"wide\""}),
        Bad("fraction_for_integer", [](json& d) { d["steps"] = 2.5; }, nullptr, "",
            {"{preset}", "'steps'", "expected an integer"}),
        Bad("group_not_object", [](json& d) { d["v"] = 3; }, nullptr, "",
            {"{preset}", "'v'", "expected an object"}),
        Bad("missing_field", [](json& d) { d["v"].erase("decay"); }, nullptr, "",
            {"{preset}", "'v.decay'", "missing"}),
        Bad("bad_colour", [](json& d) { d["u"]["color"] = "#12345"; }, nullptr, "",
            {"{preset}", "'u.color'", "#rrggbb"}),
        Bad("negative_width", [](json& d) { d["width"] = -8; }, nullptr, "",
            {"{preset}", "'width'", "at least 1", "-8"}),
        Bad("not_json", nullptr, "{\n  \"model\": \"planar\",\n  \"dt\": 0.1,,\n}", "",
            {"{preset}", "not valid JSON", "line 3"}),
        // The format's own words for the slips of hand-edited JSON.
        Bad("line_comment", nullptr, "{\n  \"model\": \"planar\", // the grid\n}", "",
            {"{preset}", "not valid JSON: a comment at line 2, column 22; a preset is strict "
                         "JSON, with no comments"}),
        Bad("block_comment", nullptr, "/* mine */ {\"model\": \"planar\"}", "",
            {"a comment at line 1, column 1"}),
        Bad("trailing_comma", nullptr, "{\n  \"model\": \"planar\",\n  \"dt\": 0.1,\n}", "",
            {"{preset}", "not valid JSON: a trailing comma at line 3, column 12; a preset is "
                         "strict JSON, with no comma after the last item"}),
        Bad("trailing_comma_in_array", nullptr, "[1, 2, ]", "",
            {"a trailing comma at line 1, column 6"}),
        Bad("single_quotes", nullptr, "{'model': 'planar'}", "",
            {"a single quote at line 1, column 2"}),
        Bad("nan", nullptr, "{\"dt\": NaN}", "", {"NaN at line 1, column 8"}),
        Bad("option_unknown_field", nullptr, nullptr, "--set u.difusion=1",
            {"--set u.difusion=1", "'u.difusion'", "unknown field",
             "did you mean 'u.diffusion'?"}),
        Bad("option_field_in_another_case", nullptr, nullptr, "--set seed.Mode=noise",
            {"'seed.Mode'", "did you mean 'seed.mode'?"}),
        Bad("option_field_with_letters_swapped", nullptr, nullptr, "--set u.deacy=1",
            {"'u.deacy'", "did you mean 'u.decay'?"}),
        // One swap is one slip: two edits would be too many for a short name.
        Bad("option_short_field_with_letters_swapped", nullptr, nullptr, "--set setps=3",
            {"'setps'", "did you mean 'steps'?"}),
        Bad("option_field_in_capitals", nullptr, nullptr, "--set SEED.MODE=noise",
            {"'SEED.MODE'", "did you mean 'seed.mode'?"}),
        Bad("option_wrong_type", nullptr, nullptr, "--set dt=fast",
            {"--set dt=fast", "'dt'", "expected a number"}),
        Bad("option_negative_height", nullptr, nullptr, "--set height=-1",
            {"--set height=-1", "'height'", "at least 1"}),
        Bad("option_without_value", nullptr, nullptr, "--set width",
            {"--set width", "FIELD=VALUE"}),
        Bad("cells_beyond_32_bits", nullptr, nullptr,
            "--set width=50000 --set height=50000", {"'height'", "too large"}),
        // Sizes as integers, never 1e+05.
        Bad("sizes_in_full", nullptr, nullptr, "--set width=100000 --set height=100000",
            {"'height': 100000 x 100000 cells is too large"}),
        Bad("square_size_in_full", nullptr, nullptr,
            "--set seed.mode=square --set seed.size=100000",
            {"'seed.size': must be 1 to 24, got 100000"}),
        Bad("larger_than_memory", nullptr, nullptr, "--set width=20000 --set height=20000",
            {"'height'", "of memory", "available"}, "ulimit -v 1000000;"),
        Bad("unstable_dt_strict", nullptr, nullptr, "--strict --set dt=0.2",
            {"--set dt=0.2", "'dt'", "unstable", "dt <= 0.124899"}),
        Bad("unstable_dt_in_file_strict", [](json& d) { d["dt"] = 1.0; }, nullptr, "--strict",
            {"{preset}", "'dt'", "unstable"}),
        Bad("scale_zero", nullptr, nullptr, "--scale 0",
            {"--scale: 0 is not allowed; give a whole number from 1 to 64"}),
        Bad("calls_zero", nullptr, nullptr, "--calls 0",
            {"--calls: 0 is not allowed; give a whole number from 1 to 2147483647"}),
        Bad("calls_not_a_number", nullptr, nullptr, "--calls abc",
            {"--calls: abc is not allowed; give a whole number from 1 to 2147483647"}),
        Bad("calls_fraction", nullptr, nullptr, "-n 2.5",
            {"--calls: 2.5 is not allowed; give a whole number from 1 to 2147483647"}),
        Bad("calls_beyond_32_bits", nullptr, nullptr, "--calls 2147483648",
            {"--calls: 2147483648 is not allowed"}),
        Bad("frames_negative", nullptr, nullptr, "--frames -1",
            {"--frames: -1 is not allowed; give a whole number from 0 to 2147483647"}),
        Bad("widest_grid_in_full", nullptr, nullptr, "--set width=2147483647",
            {"'width'", "2147483647 x 24 cells is too large"}),
        Bad("duplicate_key", nullptr,
            "{\"model\": \"planar\", \"u\": {\"decay\": 0.1, \"decay\": 0.2}}", "",
            {"{preset}", "'u.decay'", "more than once"}),
        Bad("duplicate_top_key", nullptr, "{\"calls\": 1, \"calls\": 2}", "",
            {"{preset}", "'calls'", "more than once"}),
        Bad("zero_dx", [](json& d) { d["dx"] = 0; }, nullptr, "",
            {"{preset}", "'dx'", "greater than 0"})),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

TEST_F(DemoTest, UnknownPresetNameIsReported) {
    const Result result = Run("no-such-preset");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("no-such-preset"), std::string::npos) << result.err;
    EXPECT_EQ(Left(), std::set<std::string>{});
}

TEST_F(DemoTest, MissingLibraryIsReported) {
    const Result result = Run(kSmall + " --library " + Quote((root_ / "none.so").string()));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("none.so"), std::string::npos) << result.err;
    EXPECT_EQ(Left(), std::set<std::string>{});
}

// The picture goes to a temporary file that is renamed into place; when
// the write fails (here the file size limit, with its signal ignored so
// that the write reports it) the temporary file goes and nothing is left.
TEST_F(DemoTest, FailedWriteLeavesNoFile) {
    const Result result = Run(kSmall + " --scale 8 -o big.png", "trap '' XFSZ; ulimit -f 1;");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("big.png: cannot write"), std::string::npos) << result.err;
    EXPECT_EQ(Left(), std::set<std::string>{});
}

}  // namespace
}  // namespace demo_test
