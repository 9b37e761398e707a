#include "core/process_exit.h"

#include <atomic>
#include <cstdlib>

namespace patterna {

namespace {

std::atomic<bool> g_exiting{false};
bool g_watching = false;

// A handler registered with atexit from a shared library belongs to it:
// exit() runs it with the others, last registered first, and so before
// the dynamic linker's pass over the destructors, which was registered
// when the program started; dlclose runs it after the library's own
// destructors, from the runtime's finaliser, which comes last.
void MarkProcessExiting() { g_exiting.store(true, std::memory_order_release); }

}  // namespace

void WatchForProcessExit() noexcept {
    if (g_watching) return;
    g_watching = std::atexit(MarkProcessExiting) == 0;
}

bool ProcessIsExiting() noexcept { return g_exiting.load(std::memory_order_acquire); }

}  // namespace patterna
