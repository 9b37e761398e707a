// The entry routine of patterna.dll, which is also the DLL's entry point:
// the DLL is linked without the C runtime's start files, since the library
// has nothing for them to do (no static constructors: all its globals are
// constant-initialised) and their thread-local support would stay behind
// on every load.  Loading creates nothing.  Unloading by FreeLibrary
// releases a model that the host did not delete, so that a host which
// loads the library again and again does not lose the model each time;
// at process exit (reserved not null) nothing is done, as the process's
// memory goes back to the system anyway and other DLLs may already be gone.
// Releasing only frees the C runtime's heap blocks, which is allowed
// under the loader lock.
#include <windows.h>

#include "core/model_state.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) patterna::ReleaseModel();
    return TRUE;
}
