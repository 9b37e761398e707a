// Telling process exit from unloading.  The ELF destructors of the
// library run in both cases; at dlclose they release what the host left
// behind, but at exit a call may still be running on another thread (or
// on this one, under a signal handler that called exit), so there they
// must leave memory and threads alone.
#ifndef PATTERNA_CORE_PROCESS_EXIT_H
#define PATTERNA_CORE_PROCESS_EXIT_H

namespace patterna {

// Registers, once, the exit handler that marks the process as exiting.
// Called by Initialize, which always comes after the host's start-up, so
// that at exit the handler runs before the library's destructors.
void WatchForProcessExit() noexcept;

// Whether exit() has begun: the handler above has run, which at exit
// happens before the destructors and at dlclose after them.
bool ProcessIsExiting() noexcept;

}  // namespace patterna

#endif
