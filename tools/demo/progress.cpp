#include "progress.h"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace demo {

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
    if (calls_done < total_ && now - last_draw_ < std::chrono::milliseconds(100)) return;
    last_draw_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double rate = elapsed > 0 ? calls_done * cells_per_call_ / elapsed : 0.0;
    const double left = calls_done > 0 ? elapsed * double(total_ - calls_done) / calls_done : 0.0;
    constexpr int kWidth = 30;
    const int filled = int(kWidth * calls_done / (total_ > 0 ? total_ : 1));
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\r[%s] %lld/%lld calls  %.3g cell updates/s  %.0f s left \x1b[K", bar,
                 static_cast<long long>(calls_done), static_cast<long long>(total_), rate, left);
    std::fflush(stderr);
}

void Progress::Finish() {
    if (!active_) return;
    std::fprintf(stderr, "\r\x1b[K");
    std::fflush(stderr);
    active_ = false;
}

}  // namespace demo
