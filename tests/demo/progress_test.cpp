// The progress bar as a terminal shows it: the demo runs with standard
// error on a pseudo-terminal of a given width, and every line it draws
// must fit in that width.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "demo_fixture.h"

namespace demo_test {
namespace {

class ProgressTest : public DemoTest, public ::testing::WithParamInterface<int> {
protected:
    // Runs the demo with standard error (and input) on a pseudo-terminal
    // of the given columns, standard output to a file, and returns what
    // the terminal received.
    std::string RunInTerminal(const std::string& args, int columns, int* status) const {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = static_cast<unsigned short>(columns);
        int master = -1;
        const std::string command = "cd " + Quote(RunDir().string()) + " && exec " +
                                    Quote(DEMO_EXECUTABLE) + " " + args + " >" +
                                    Quote((root_ / "stdout.txt").string());
        const pid_t child = forkpty(&master, nullptr, nullptr, &size);
        if (child == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        EXPECT_GT(child, 0);
        std::string received;
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                received.append(buffer, size_t(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;  // EIO once the child has closed the terminal
            }
        }
        close(master);
        int raw = 0;
        waitpid(child, &raw, 0);
        *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return received;
    }
};

// What a terminal line shows between carriage returns and line feeds,
// with the erase-to-end-of-line sequence left out.
std::vector<std::string> DrawnLines(const std::string& received) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < received.size(); ++i) {
        if (received.compare(i, 3, "\x1b[K") == 0) {
            i += 2;
        } else if (received[i] == '\r' || received[i] == '\n') {
            if (!line.empty()) lines.push_back(line);
            line.clear();
        } else {
            line += received[i];
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// 1500 calls (a four-digit count, which made the old bar 84 columns wide)
// of one iteration each on the small grid: quick, and always drawn at the
// last call.
TEST_P(ProgressTest, BarFitsTheTerminal) {
    const int columns = GetParam();
    int status = -1;
    const std::string received =
        RunInTerminal(kSmall + " --calls 1500 --set steps=1 -o a.png", columns, &status);
    ASSERT_EQ(status, 0) << received;
    const std::vector<std::string> lines = DrawnLines(received);
    ASSERT_FALSE(lines.empty()) << "no progress bar drawn";
    for (const std::string& line : lines) {
        // Filled to the last column but one, which some terminals wrap at.
        EXPECT_EQ(line.size(), size_t(columns - 1)) << "'" << line << "'";
    }
    const std::string& last = lines.back();
    if (columns < 20) {
        // No room for a bar: the count alone, cut short.
        EXPECT_EQ(last, std::string("1500/1500 calls").substr(0, size_t(columns - 1)));
    } else {
        EXPECT_EQ(last.front(), '[') << last;
        EXPECT_NE(last.find("#]"), std::string::npos) << "the bar is full: " << last;
        EXPECT_NE(last.find(" 1500/1500 calls"), std::string::npos) << last;
    }
    // The rate is left out before the bar gets shorter than ten cells.
    EXPECT_EQ(last.find("cell updates/s") != std::string::npos, columns >= 80) << last;
    // Erased at the end: the terminal line is left empty.
    EXPECT_EQ(received.substr(received.size() - 4), "\r\x1b[K");
}

INSTANTIATE_TEST_SUITE_P(Demo, ProgressTest, ::testing::Values(12, 40, 80, 120),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "_columns";
                         });

}  // namespace
}  // namespace demo_test
