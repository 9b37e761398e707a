// The entry routine of patterna.dll.  Loading and unloading the library
// create and release nothing: the host creates the model with Initialize
// and releases it with Delete, so the routine only reports success.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
