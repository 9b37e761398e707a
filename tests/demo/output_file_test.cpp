// How the demo replaces its output files, called in-process where the
// test must see the temporary file (its name, its folder, a signal while
// it exists) and through the demo where a user would see the result.
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "demo_fixture.h"
#include "output_file.h"

namespace demo_test {
namespace {

using demo::TemporaryName;
using demo::WriteOutputFile;

struct stat StatOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path << ": " << std::strerror(errno);
    return st;
}

mode_t ModeOf(const fs::path& path) { return StatOf(path).st_mode & 07777; }

void WriteText(const fs::path& path, const std::string& text, mode_t mode) {
    std::ofstream(path) << text;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// A filler that writes text, as the picture writers do.
demo::FileFiller Text(const std::string& text) {
    return [text](FILE* file, std::string*) {
        return std::fwrite(text.data(), 1, text.size(), file) == text.size();
    };
}

bool Write(const fs::path& path, const demo::FileFiller& fill, std::string* error) {
    return WriteOutputFile(path.string(), fill, error);
}

// Every name in a folder (not recursive).
std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

using OutputFileTest = DemoTest;

// Names that are taken where the temporary file would go, each by a link
// to a file that must not change: the write goes past them to a free name
// and never writes through them.
TEST_F(OutputFileTest, TemporaryFileIsNeverOpenedThroughAnExistingName) {
    const fs::path dir = RunDir(), target = dir / "out.png", victim = root_ / "victim";
    WriteText(victim, "victim", 0644);
    WriteText(target, "old", 0644);
    const std::vector<fs::path> planted = {TemporaryName(target.string(), 0),
                                           TemporaryName(target.string(), 1)};
    for (const fs::path& name : planted) fs::create_symlink(victim, name);
    std::string error;
    ASSERT_TRUE(Write(target, Text("new"), &error)) << error;
    EXPECT_EQ(ReadText(victim), "victim");
    EXPECT_EQ(fs::symlink_status(target).type(), fs::file_type::regular);
    EXPECT_EQ(ReadText(target), "new");
    for (const fs::path& name : planted) {
        EXPECT_EQ(fs::symlink_status(name).type(), fs::file_type::symlink) << name;
    }
    EXPECT_EQ(Names(dir).size(), 1 + planted.size());
}

// Through a link into another folder the temporary file is made beside the
// file that is replaced (so that the rename stays on its file system), and
// nothing is made beside the link.
TEST_F(OutputFileTest, TemporaryFileIsBesideTheLinkedFile) {
    const fs::path links = RunDir(), files = root_ / "files";
    fs::create_directory(files);
    WriteText(files / "real.png", "old", 0644);
    fs::create_symlink(files / "real.png", links / "link.png");
    std::set<std::string> beside_link, beside_file;
    std::string error;
    const bool ok = Write(
        links / "link.png",
        [&](FILE* file, std::string* fault) {
            beside_link = Names(links);
            beside_file = Names(files);
            return Text("new")(file, fault);
        },
        &error);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(beside_link, std::set<std::string>{"link.png"});
    const std::string temporary = fs::path(TemporaryName((files / "real.png").string(), 0))
                                      .filename()
                                      .string();
    EXPECT_EQ(beside_file, (std::set<std::string>{"real.png", temporary}));
    EXPECT_EQ(ReadText(files / "real.png"), "new");
    EXPECT_EQ(fs::symlink_status(links / "link.png").type(), fs::file_type::symlink);
    EXPECT_EQ(Names(files), std::set<std::string>{"real.png"});
}

// A write that fails keeps the old file and leaves no temporary file; the
// error names the file and gives the reason.
TEST_F(OutputFileTest, FailedFillKeepsTheOldFile) {
    const fs::path target = RunDir() / "out.png";
    WriteText(target, "old", 0640);
    std::string error;
    const bool ok = Write(
        target,
        [](FILE* file, std::string* fault) {
            std::fputs("half", file);
            *fault = "the disk is on fire";
            return false;
        },
        &error);
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find(target.string()), std::string::npos) << error;
    EXPECT_NE(error.find("the disk is on fire"), std::string::npos) << error;
    EXPECT_EQ(ReadText(target), "old");
    EXPECT_EQ(Names(RunDir()), std::set<std::string>{"out.png"});
}

// SIGQUIT and SIGXFSZ dump core by default: not in the tests.
void NoCoreDumps() {
    struct rlimit none {};
    ::setrlimit(RLIMIT_CORE, &none);
}

// Ended by a signal while the temporary file exists: it is removed, the
// old file stays, and the process ends by that signal.
class OutputFileSignalTest : public DemoTest, public ::testing::WithParamInterface<int> {};

TEST_P(OutputFileSignalTest, SignalRemovesTheTemporaryFile) {
    // Forked, not run again from the start: the child must write in
    // this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    const int signal = GetParam();
    const fs::path target = RunDir() / "out.png";
    WriteText(target, "old", 0644);
    EXPECT_EXIT(
        {
            NoCoreDumps();
            std::string error;
            Write(
                target,
                [signal](FILE* file, std::string*) {
                    std::fputs("partial", file);
                    std::fflush(file);
                    std::raise(signal);
                    return true;
                },
                &error);
            std::_Exit(0);  // not reached when the signal ends the process
        },
        ::testing::KilledBySignal(signal), "");
    EXPECT_EQ(Names(RunDir()), std::set<std::string>{"out.png"});
    EXPECT_EQ(ReadText(target), "old");
}

INSTANTIATE_TEST_SUITE_P(Demo, OutputFileSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

// The replaced file's permission bits are kept; set-id and sticky bits
// are not carried over to a picture.
TEST_F(OutputFileTest, ReplacedFileKeepsItsMode) {
    struct ModeCase {
        mode_t old_mode, new_mode;
    };
    const ModeCase cases[] = {{0600, 0600}, {0640, 0640}, {0604, 0604}, {0755, 0755},
                              {0444, 0444}, {04755, 0755}, {02640, 0640}, {0666, 0666}};
    const mode_t umask_before = ::umask(022);
    for (const ModeCase& c : cases) {
        const fs::path target = RunDir() / ("mode-" + std::to_string(c.old_mode));
        WriteText(target, "old", c.old_mode);
        std::string error;
        EXPECT_TRUE(Write(target, Text("new"), &error)) << error;
        EXPECT_EQ(ModeOf(target), c.new_mode) << std::oct << c.old_mode;
        EXPECT_EQ(ReadText(target), "new");
    }
    ::umask(umask_before);
}

// A new file gets the mode the umask gives any new file.
TEST_F(OutputFileTest, NewFileFollowsTheUmask) {
    const mode_t masks[] = {022, 027, 077, 002, 0};
    const mode_t umask_before = ::umask(022);
    for (const mode_t mask : masks) {
        ::umask(mask);
        const fs::path target = RunDir() / ("umask-" + std::to_string(mask));
        std::string error;
        EXPECT_TRUE(Write(target, Text("new"), &error)) << error;
        EXPECT_EQ(ModeOf(target), 0666 & ~mask) << std::oct << mask;
    }
    ::umask(umask_before);
}

// A file with a second name is replaced at the name given; the other
// name keeps the old contents.
TEST_F(OutputFileTest, HardLinkKeepsTheOldContents) {
    const fs::path target = RunDir() / "out.png", other = RunDir() / "other.png";
    WriteText(target, "old", 0644);
    fs::create_hard_link(target, other);
    std::string error;
    ASSERT_TRUE(Write(target, Text("new"), &error)) << error;
    EXPECT_EQ(ReadText(target), "new");
    EXPECT_EQ(ReadText(other), "old");
    EXPECT_EQ(StatOf(target).st_nlink, 1u);
    EXPECT_EQ(StatOf(other).st_nlink, 1u);
}

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// As root, the replaced file keeps its owner and group.
TEST_F(OutputFileTest, RootKeepsTheOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
    const fs::path target = RunDir() / "theirs.png";
    WriteText(target, "old", 0600);
    ASSERT_EQ(::chown(target.c_str(), kNobody, kNogroup), 0);
    std::string error;
    ASSERT_TRUE(Write(target, Text("new"), &error)) << error;
    const struct stat st = StatOf(target);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNogroup);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A user who may replace another's file (the folder is theirs) but not
// give the file away gets it as their own; the old group's bits are
// cleared rather than handed to the user's group.
TEST_F(OutputFileTest, OtherUserGetsTheFileWithoutTheOldGroupsBits) {
    if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
    ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
    ASSERT_EQ(::chown(RunDir().c_str(), kNobody, kNogroup), 0);
    const fs::path target = RunDir() / "roots.png";
    WriteText(target, "old", 0664);
    ASSERT_EQ(::chown(target.c_str(), 0, 0), 0);
    EXPECT_EXIT(
        {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 ||
                ::setuid(kNobody) != 0) {
                std::_Exit(2);
            }
            std::string error;
            std::_Exit(Write(target, Text("new"), &error) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    const struct stat st = StatOf(target);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNogroup);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(ReadText(target), "new");
}

// Through the demo: the case of a user's private file replaced by root.
TEST_F(OutputFileTest, DemoKeepsModeAndOwner) {
    const fs::path target = RunDir() / "private.png";
    WriteText(target, "old", 0600);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(target.c_str(), kNobody, kNogroup), 0);
    }
    const Result result = Run(kSmall + " --calls 2 -o private.png");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadPng(target).width, 40);
    const struct stat st = StatOf(target);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(st.st_uid, kNobody);
        EXPECT_EQ(st.st_gid, kNogroup);
    }
    EXPECT_EQ(Left(), std::set<std::string>{"private.png"});
}

// The demo ended by the file size limit's signal in the middle of a
// write: the signal ends it as before, and neither a temporary file nor a
// part of the picture is left.
TEST_F(OutputFileTest, DemoEndedByASignalLeavesNoTemporaryFile) {
    WriteText(RunDir() / "old.png", "old", 0644);
    const Result result = Run(kSmall + " --calls 2 --scale 8 -o old.png", "ulimit -c 0; ulimit -f 1;");
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(Left(), std::set<std::string>{"old.png"});
    EXPECT_EQ(ReadText(RunDir() / "old.png"), "old");
}

// Writes that fail at the file size limit (its signal ignored, so that
// the write reports it): the error names the file and the system's
// reason, the old file stays as it was, and no temporary file is left.
TEST_F(OutputFileTest, DemoNamesTheReasonOfAFailedWrite) {
    // Limits in the shell's 512-byte blocks: the small picture (about
    // 1 kB) fits in two, its animation and the enlarged picture do not.
    struct FailCase {
        const char* name;
        std::string args;
        int blocks;
        const char* file;  // the file whose write fails
        bool existed;
    };
    const FailCase cases[] = {
        {"new picture", " --scale 8 -o big.png", 1, "big.png", false},
        // Larger than the stream's buffer: the write fails inside the
        // encoder, not at the final flush.
        {"large picture", " --scale 40 -o large.png", 8, "large.png", false},
        {"replaced picture", " --scale 8 -o old.png", 1, "old.png", true},
        {"animation", " -o small.png --animation anim.webp", 2, "anim.webp", false},
        {"replaced animation", " -o small.png --animation old.webp", 2, "old.webp", true},
    };
    const std::string reason = std::strerror(EFBIG);
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(RunDir());
        fs::create_directory(RunDir());
        if (c.existed) WriteText(RunDir() / c.file, "old", 0640);
        const Result result =
            Run(kSmall + " --calls 2" + c.args,
                "trap '' XFSZ; ulimit -f " + std::to_string(c.blocks) + ";");
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_NE(result.err.find(std::string(c.file) + ": cannot write: " + reason),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        for (const std::string& name : Left()) {
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        }

        if (c.existed) {
            EXPECT_EQ(ReadText(RunDir() / c.file), "old");
            EXPECT_EQ(ModeOf(RunDir() / c.file), 0640u);
        } else {
            EXPECT_FALSE(fs::exists(RunDir() / c.file));
        }
    }
}

}  // namespace
}  // namespace demo_test
