// Releases a model that the host did not delete when the shared library is
// unloaded (dlclose), so that a host which loads the library again and
// again does not lose the whole model each time.  The same destructor runs
// at process exit, when releasing is harmless: no call is in progress,
// since every call comes from one host thread.
#include "core/model_state.h"
#include "core/threads.h"

namespace {

// As Delete does: the workers first, so that none works on the model.
__attribute__((destructor)) void ReleaseModelOnUnload() {
    patterna::StopThreads();
    patterna::ReleaseModel();
}

}  // namespace
