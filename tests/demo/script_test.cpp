// scripts/demo as a user calls it from a folder of their own: it builds the
// demo in the repository and runs it in the caller's folder, so that file
// names are the caller's, and --help names the command as it was typed.
#include <set>
#include <string>

#include "demo_fixture.h"

namespace demo_test {
namespace {

const fs::path kScript = DEMO_SCRIPT;  // scripts/demo

TEST_F(DemoTest, ScriptTakesFileNamesFromTheCallersFolder) {
    fs::create_directories(RunDir() / "mine");
    std::ofstream(RunDir() / "mine" / "small.json") << SmallPreset().dump(2);
    // The script as typed from here: a relative path into the repository.
    const std::string typed = kScript.lexically_relative(RunDir()).string();
    ASSERT_EQ(typed.rfind("..", 0), 0u) << typed;

    const Result run = RunProgram(Quote(typed), "mine/small.json --calls 2 -o pics/a.png "
                                                "--animation pics/a.webp");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("wrote pics/a.png (40x24)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("wrote pics/a.webp"), std::string::npos) << run.out;
    const Result named = RunProgram(Quote(typed), "./mine/small.json --calls 2 -d there -q");
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(Left(), (std::set<std::string>{"mine", "mine/small.json", "pics", "pics/a.png",
                                             "pics/a.webp", "there", "there/small.png"}));
    EXPECT_EQ(ReadPng(RunDir() / "pics/a.png").width, 40);
    EXPECT_FALSE(fs::exists(kScript.parent_path().parent_path() / "pics"));
    EXPECT_FALSE(fs::exists(kScript.parent_path().parent_path() / "there"));

    const Result missing = RunProgram(Quote(typed), "mine/none.json");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("mine/none.json: no such preset file\n"), std::string::npos)
        << missing.err;

    const Result help = RunProgram(Quote(typed), "--help");
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_NE(help.out.find("Usage: " + typed + " "), std::string::npos) << help.out;
}

}  // namespace
}  // namespace demo_test
