// Where the demo may write: every kind of name an output option can be
// given, in a temporary folder (never a system one), and what is left
// there afterwards.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>

#include "demo_fixture.h"

namespace demo_test {
namespace {

// Runs the demo once for each row of a table and compares its exit status, error text and
// remaining files with what the row states. The rows are OutputCase values listed at the end, and
// the one test body takes each through the same path: prepare the folder, run the demo, compare,
// then do the row's own check. Small helpers make the special files that prepare needs and look at
// their kind afterwards. Rows are filled by position, so the order of the fields here must match
// every row.
struct OutputCase {
    const char* name;
    // Null when the case needs nothing in the folder beforehand.
    std::function<void(const fs::path& dir)> prepare;  // makes the names in the run folder
    std::string args;                                  // after the small preset
    int status;
    // Matched as a part of the error, not the whole; when empty, the demo must print nothing at
    // all on standard error.
    std::string message;                               // in the error; "" for none
    // The exact set, so names made by prepare belong here too and a stray temporary file fails the
    // case.
    std::set<std::string> left;                        // the run folder afterwards
    std::function<void(const fs::path& dir)> check;    // more checks, if set
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of OutputCase;
// without it a failing case is shown as raw bytes.
void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

// A failed ASSERT leaves only this helper: the failure is recorded, but the calling test goes on.
void MakeFifo(const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }

// It is bind that creates the name in the folder; nothing needs to listen on it.
void MakeSocket(const fs::path& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array (108 bytes on Linux). Strictly less leaves room for the
    // final zero: a path of 107 bytes fits, while one of 108 stops here instead of being cut short
    // and bound under another name.
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);  // the socket file stays
}

// symlink_status does not follow links, so a link is reported as a link and not as the kind of its
// target.
void ExpectKind(const fs::path& path, fs::file_type type) {
    EXPECT_EQ(fs::symlink_status(path).type(), type) << path;
}

class OutputPathTest : public DemoTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(OutputPathTest, WritesRegularFilesOnly) {
    const OutputCase& c = GetParam();
    if (c.prepare) c.prepare(RunDir());
    const Result result = Run(kSmall + " --calls 2 " + c.args);
    EXPECT_EQ(result.status, c.status) << result.err;
    if (c.message.empty()) {
        EXPECT_EQ(result.err, "");
    } else {
        // rfind with position 0 can match only at the start, so this tests the prefix.
        EXPECT_EQ(result.err.rfind("patterna-demo: error: ", 0), 0u) << result.err;
        // Exactly one newline: the error is a single line.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos)
            << "'" << c.message << "' not in: " << result.err;
    }
    // Compared for refused runs as well, which shows that they created nothing and removed
    // nothing.
    EXPECT_EQ(Left(), c.left);
    if (c.check) c.check(RunDir());
}

// The last argument makes each row's name the end of its test name, as in
// Demo/OutputPathTest.WritesRegularFilesOnly/fifo, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Demo, OutputPathTest,
    ::testing::Values(
        OutputCase{"new_file", nullptr, "-o new.png", 0, "", {"new.png"},
                   [](const fs::path& d) { EXPECT_EQ(ReadPng(d / "new.png").width, 40); }},
        OutputCase{"regular_file_replaced",
                   [](const fs::path& d) { std::ofstream(d / "old.png") << "old"; },
                   "-o old.png", 0, "", {"old.png"},
                   [](const fs::path& d) { EXPECT_EQ(ReadPng(d / "old.png").width, 40); }},
        OutputCase{"fifo", [](const fs::path& d) { MakeFifo(d / "pipe"); }, "-o pipe", 2,
                   "pipe: is a named pipe (FIFO)", {"pipe"},
                   [](const fs::path& d) { ExpectKind(d / "pipe", fs::file_type::fifo); }},
        OutputCase{"socket", [](const fs::path& d) { MakeSocket(d / "sock"); }, "-o sock", 2,
                   "sock: is a socket", {"sock"},
                   [](const fs::path& d) { ExpectKind(d / "sock", fs::file_type::socket); }},
        OutputCase{"directory", [](const fs::path& d) { fs::create_directory(d / "taken"); },
                   "-o taken", 2, "taken: is a folder", {"taken"}, nullptr},
        // A link is followed, as cp follows it: the file it names is
        // replaced and the link stays a link.
        OutputCase{"symlink_to_file",
                   [](const fs::path& d) {
                       // The unnamed stream closes at the end of the statement, so the text is on
                       // file before the demo starts.
                       std::ofstream(d / "real.png") << "old";
                       // A relative target is resolved from the link's own folder, not from the
                       // test's working directory.
                       fs::create_symlink("real.png", d / "link.png");
                   },
                   "-o link.png", 0, "", {"link.png", "real.png"},
                   [](const fs::path& d) {
                       // Renaming the new picture over the link itself would leave a regular file
                       // here.
                       ExpectKind(d / "link.png", fs::file_type::symlink);
                       EXPECT_EQ(ReadPng(d / "real.png").width, 40);
                   }},
        OutputCase{"symlink_to_fifo",
                   [](const fs::path& d) {
                       MakeFifo(d / "pipe");
                       // The error must name the link as given on the command line, then the kind
                       // of file found behind it.
                       fs::create_symlink("pipe", d / "link");
                   },
                   "-o link", 2, "link: is a named pipe (FIFO) (through the symbolic link",
                   {"link", "pipe"}, nullptr},
        OutputCase{"symlink_to_nothing",
                   [](const fs::path& d) { fs::create_symlink("missing.png", d / "link.png"); },
                   "-o link.png", 2, "link.png: is a symbolic link to no file", {"link.png"},
                   nullptr},
        OutputCase{"option_like_name", nullptr, "-o -q", 2,
                   "--output: '-q' looks like an option", {}, nullptr},
        // "-" is not standard output for pictures (the report goes
        // there), and not a file named "-" either.
        OutputCase{"dash_output", nullptr, "-o -", 2, "--output: '-' would be standard output",
                   {}, nullptr},
        OutputCase{"dash_animation", nullptr, "--animation -", 2,
                   "--animation: '-' would be standard output", {}, nullptr},
        OutputCase{"dash_folder", nullptr, "-d -", 2, "--out-dir: '-' would be standard output",
                   {}, nullptr},
        OutputCase{"dash_as_path", nullptr, "-o ./-", 0, "", {"-"},
                   [](const fs::path& d) { EXPECT_EQ(ReadPng(d / "-").width, 40); }},
        OutputCase{"option_like_name_as_path", nullptr, "-q -o ./-q", 0, "", {"-q"},
                   [](const fs::path& d) { EXPECT_EQ(ReadPng(d / "-q").width, 40); }},
        OutputCase{"option_like_folder", nullptr, "-d --quiet", 2,
                   "--out-dir: '--quiet' looks like an option", {}, nullptr},
        // A numbered frame's name is checked before the run, so nothing
        // is written at all.
        OutputCase{"frame_name_taken",
                   [](const fs::path& d) { fs::create_directory(d / "f-0001.png"); },
                   "--frames 1 -o f.png", 2, "f-0001.png: is a folder", {"f-0001.png"},
                   nullptr},
        OutputCase{"animation_to_fifo", [](const fs::path& d) { MakeFifo(d / "pipe"); },
                   "-o a.png --animation pipe", 2, "pipe: is a named pipe (FIFO)", {"pipe"},
                   nullptr}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace demo_test
