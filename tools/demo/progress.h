// A progress bar on standard error, drawn only when standard error is a
// terminal: calls done, cell updates per second and the time left, fitted
// to the terminal's width.
#ifndef PATTERNA_DEMO_PROGRESS_H
#define PATTERNA_DEMO_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace demo {

// The progress line for a terminal of the given number of columns.  It
// is at most columns - 1 characters long, since a character in the last
// column makes some terminals wrap to the next line, and the bar is
// redrawn over itself with a carriage return.  The bar shrinks first;
// then the rate and the time left are left out, in that order.
std::string ProgressLine(int64_t calls_done, int64_t total_calls, double cells_per_second,
                         double seconds_left, int columns);

class Progress {
public:
    // total_calls calls of cells_per_call cell updates each; enabled
    // false keeps it silent whatever standard error is.
    Progress(int64_t total_calls, double cells_per_call, bool enabled);
    ~Progress();

    // Called after each call; redraws at most a few times per second.
    void Update(int64_t calls_done);

    // Clears the bar, leaving the terminal line empty.
    void Finish();

    // Seconds since construction.
    double Elapsed() const;

private:
    using Clock = std::chrono::steady_clock;
    int64_t total_;
    double cells_per_call_;
    bool active_;
    Clock::time_point start_;
    Clock::time_point last_draw_;
};

}  // namespace demo

#endif
