// How the demo uses the library beyond the classic calls: its noise is
// the library's own after a reseed, it reports the library's version, and
// it notices when a run has blown up.
#include <string>

#include "demo_fixture.h"
#include "patterna.h"

namespace demo_test {
namespace {

SpeciesParams Species(const json& s) {
    SpeciesParams species{};
    species.coefU = s["coefU"];
    species.coefV = s["coefV"];
    species.constant = s["constant"];
    species.limit = s["limit"];
    species.decay = s["decay"];
    species.diffusion = s["diffusion"];
    species.scale = s["scale"];
    species.seedMin = s["seedMin"];
    species.seedMax = s["seedMax"];
    const int32_t rgb = std::stoi(s["color"].get<std::string>().substr(1), nullptr, 16);
    species.color = (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;  // 0x00BBGGRR
    return species;
}

ModelParams Params(const json& preset) {
    ModelParams p{};
    p.dt = preset["dt"];
    p.dx = preset["dx"];
    p.width = preset["width"];
    p.height = preset["height"];
    p.steps = preset["steps"];
    p.u = Species(preset["u"]);
    p.v = Species(preset["v"]);
    return p;
}

// The seed state of the small preset as this test makes it with the
// library linked in: reseed, SetInit, SetView.
std::vector<uint8_t> SeedStatePicture(uint32_t seed) {
    const ModelParams p = Params(SmallPreset());
    Initialize(p);
    PatternaSeedRandom(seed);
    SetInit(p);
    SetView(p);
    std::vector<uint8_t> rgb;
    for (int i = 0; i < p.width * p.height; ++i) {
        rgb.insert(rgb.end(), {GetViewR()[i], GetViewG()[i], GetViewB()[i]});
    }
    Delete();
    return rgb;
}

// The noise preset's first state is exactly what the library's generator
// gives after PatternaSeedRandom(seed.value): --seed chooses it, and it
// also makes the clock-seeded mode repeatable.
TEST_F(DemoTest, NoiseIsTheLibrarysReseededNoise) {
    ASSERT_EQ(Run(kSmall + " --calls 1 --frames 1 -o a.png").status, 0);
    ASSERT_EQ(Run(kSmall + " --calls 1 --frames 1 --seed 4000000000 -o b.png").status, 0);
    ASSERT_EQ(Run(kSmall + " --calls 1 --frames 1 --set seed.mode=random --seed 9 -o c.png")
                  .status, 0);
    EXPECT_EQ(ReadPng(RunDir() / "a-0000.png").rgb, SeedStatePicture(7)) << "seed.value 7";
    EXPECT_EQ(ReadPng(RunDir() / "b-0000.png").rgb, SeedStatePicture(4000000000u));
    EXPECT_EQ(ReadPng(RunDir() / "c-0000.png").rgb, SeedStatePicture(9));
    EXPECT_NE(SeedStatePicture(7), SeedStatePicture(9));
}

TEST_F(DemoTest, SeedOptionIsChecked) {
    const Result result = Run(kSmall + " --seed 4294967296");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("--seed: 4294967296 is not allowed; give a whole number from 0 "
                              "to 4294967295"),
              std::string::npos)
        << result.err;
}

TEST_F(DemoTest, VersionNamesTheDemoAndTheLoadedLibrary) {
    const Result result = Run("--version");
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string version = PATTERNA_VERSION_STRING;
    EXPECT_EQ(result.out.rfind("patterna-demo " + version + "\nlibrary " + version + " (", 0),
              0u)
        << result.out;
    const Result missing = Run("--version --library " + Quote((root_ / "none.so").string()));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("none.so"), std::string::npos) << missing.err;
}

// The header says 1.3.0: a library of another major version, or of an
// older minor one, is refused before the run; a newer minor one is taken.
TEST_F(DemoTest, LibraryOfAnotherVersionIsRefused) {
    struct Case {
        const char* library;
        int status;
        std::string expected;  // in the error, or the version line
    };
    const Case cases[] = {
        {DEMO_STAND_IN_CLASSIC, 1, "is older than version 1.1 (no PatternaVersion)"},
        {DEMO_STAND_IN_1_0_0, 1, "is version 1.0.0; this demo needs 1.3.0 or a later 1.x"},
        {DEMO_STAND_IN_2_1_0, 1, "is version 2.1.0; this demo needs 1.3.0 or a later 1.x"},
        {DEMO_STAND_IN_1_9_0, 0, "library 1.9.0 ("},
    };
    for (const Case& c : cases) {
        const Result version = Run("--version --library " + Quote(c.library));
        EXPECT_EQ(version.status, c.status) << c.library << ": " << version.err;
        EXPECT_NE((c.status == 0 ? version.out : version.err).find(c.expected),
                  std::string::npos)
            << version.out << version.err;
        if (c.status == 0) continue;
        const Result run = Run(kSmall + " -o a.png --library " + Quote(c.library));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
        EXPECT_EQ(Left(), std::set<std::string>{});
    }
}

// dt = 1 is eight times the grid's stability bound here: the fields
// overflow within the run.  The demo warns before, says so after, keeps
// the picture and exits with 3; a stable run of the same length exits 0.
TEST_F(DemoTest, BlownUpRunExitsWithItsOwnStatus) {
    const Result result = Run(kSmall + " --set dt=1 -o a.png");
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_EQ(result.err.rfind("patterna-demo: warning: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("\npatterna-demo: error: the run blew up"), std::string::npos)
        << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
    EXPECT_EQ(Left(), std::set<std::string>{"a.png"});
    EXPECT_EQ(ReadPng(RunDir() / "a.png").width, 40);
    EXPECT_EQ(Run(kSmall + " -q -o b.png").status, 0);

    const Result line = Run(kLine + " --calls 20 --set dt=2 -q -o line.png");
    EXPECT_EQ(line.status, 3) << line.err;
    EXPECT_NE(line.err.find("blew up"), std::string::npos) << line.err;
}

}  // namespace
}  // namespace demo_test
