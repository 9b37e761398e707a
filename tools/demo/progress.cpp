/*
 * Draws and erases one status line on standard error while a run of calls goes on. Update turns
 * the time since construction into an average speed and a time left, ProgressLine fits them to the
 * terminal's current width, and the result overwrites the previous line. Once active_ is false,
 * Update and Finish do nothing.
 */
#include "progress.h"

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace demo {
namespace {

constexpr int kDefaultColumns = 80;
constexpr int kShortestBar = 10;

// The width of the terminal on standard error, asked again at every
// redraw so that a resized window is followed; COLUMNS, then 80, when the
// terminal does not say.
int TerminalColumns() {
#if defined(_WIN32)
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
        // The window's edges are inclusive: 0 to 79 is 80 columns.
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) return columns;
    }
#else
    struct winsize size {};
    if (ioctl(fileno(stderr), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
    if (const char* text = std::getenv("COLUMNS")) {
        // Text that is not a number gives 0 and so falls through to the default.
        const int columns = std::atoi(text);
        if (columns > 0) return columns;
    }
    return kDefaultColumns;
}

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::string ProgressLine(int64_t calls_done, int64_t total_calls, double cells_per_second,
                         double seconds_left, int columns) {
    const int room = columns - 1;
    const std::string count = " " + std::to_string(calls_done) + "/" +
                              std::to_string(total_calls) + " calls";
    const std::string rate = Format("  %.3g cell updates/s", cells_per_second);
    const std::string left = Format("  %.0f s left", seconds_left);
    // The longest tail that leaves room for a bar of kShortestBar.
    std::string tail = count + rate + left;
    // With 50 columns room is 49: a count of 13 characters, a rate of 24 and a time of 11 need 48
    // + 2 + 10 = 60, so the rate goes and the bar gets 49 - 2 - 24 = 23 cells.
    if (int(tail.size()) + 2 + kShortestBar > room) tail = count + left;
    if (int(tail.size()) + 2 + kShortestBar > room) tail = count;
    const int width = room - 2 - int(tail.size());
    // Not even a one-cell bar fits: the count stands alone, without its leading space, cut to
    // room.
    if (width < 1) return tail.substr(1, room > 0 ? size_t(room) : 0);
    const int64_t total = total_calls > 0 ? total_calls : 1;
    // Capping calls_done at total keeps filled within width, so the number of dots cannot go
    // negative.
    const int filled = int(width * (calls_done < total ? calls_done : total) / total);
    return "[" + std::string(size_t(filled), '#') + std::string(size_t(width - filled), '.') +
           "]" + tail;
}

// start_ must stay declared before last_draw_, which is initialized from it.
Progress::Progress(int64_t total_calls, double cells_per_call, bool enabled)
    : total_(total_calls),
      cells_per_call_(cells_per_call),
      active_(enabled && isatty(fileno(stderr))),
      start_(Clock::now()),
      last_draw_(start_) {}

Progress::~Progress() { Finish(); }

double Progress::Elapsed() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
}

void Progress::Update(int64_t calls_done) {
    if (!active_) return;
    const Clock::time_point now = Clock::now();
    // The last call ignores the interval, so the full bar is drawn.
    if (calls_done < total_ && now - last_draw_ < std::chrono::milliseconds(100)) return;
    last_draw_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double rate = elapsed > 0 ? calls_done * cells_per_call_ / elapsed : 0.0;
    // Assumes the average pace holds: 25 of 100 calls in 10 s leave 10 * 75 / 25 = 30 s.
    const double left = calls_done > 0 ? elapsed * double(total_ - calls_done) / calls_done : 0.0;
    const std::string line = ProgressLine(calls_done, total_, rate, left, TerminalColumns());
    // \x1b[K clears what a longer line drawn before left to the right.
    std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
    std::fflush(stderr);
}

void Progress::Finish() {
    if (!active_) return;
    std::fprintf(stderr, "\r\x1b[K");
    std::fflush(stderr);
    // Keeps the destructor from erasing text printed on this line after an explicit Finish.
    active_ = false;
}

}  // namespace demo
