// Releases a model that the host did not delete when the shared library is
// unloaded (dlclose), so that a host which loads the library again and
// again does not lose the whole model each time.  The same destructor runs
// at process exit, where it does nothing: a call may still be running on
// another thread, or on this one under a signal handler that called exit,
// and its memory and the workers that help it must stay until the process
// is gone.  The system takes the memory back anyway.
#include "core/model_state.h"
#include "core/process_exit.h"
#include "core/threads.h"

namespace {

// As Delete does: the workers first, so that none works on the model,
// and so that no thread is left to run the library's code once it is
// unmapped.  (On Windows each worker holds the module instead: see
// thread_os/thread_os_win32.cpp.)
__attribute__((destructor)) void ReleaseModelOnUnload() {
    if (patterna::ProcessIsExiting()) return;
    patterna::StopThreads();
    patterna::ReleaseModel();
}

}  // namespace
