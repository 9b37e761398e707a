// Win32 threads, from KERNEL32 alone.
//
// Each worker holds a reference on this module while it runs and leaves
// through FreeLibraryAndExitThread, which drops the reference without
// returning into the module.  A host that calls FreeLibrary without
// Delete therefore only lowers the count: the module stays mapped while
// its sleeping workers exist, and no thread ever runs unmapped code.
#include <windows.h>

#include <cstdint>

#include "thread_os/thread_os.h"

namespace patterna {

namespace {

HANDLE g_threads[kMaxThreads];

// Zero bytes are the initial state of both.
SRWLOCK g_lock = SRWLOCK_INIT;
CONDITION_VARIABLE g_conditions[kMaxThreads];

struct Start {
    HMODULE module;
    void (*run)(int32_t index) noexcept;
    int32_t index;
};
Start g_starts[kMaxThreads];

DWORD WINAPI Run(LPVOID start) {
    const Start s = *static_cast<const Start*>(start);
    s.run(s.index);
    FreeLibraryAndExitThread(s.module, 0);
}

}  // namespace

bool StartOsThread(int32_t index, const OsThreadHooks& hooks) noexcept {
    // The module that holds the code the thread runs.  (Windows has no
    // fork, so forgetAfterFork is never called.)
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(hooks.run), &module)) {
        return false;
    }
    g_starts[index] = Start{module, hooks.run, index};
    // A small stack reservation: the kernels need little.
    HANDLE thread = CreateThread(nullptr, 256 * 1024, Run, &g_starts[index],
                                 STACK_SIZE_PARAM_IS_A_RESERVATION | CREATE_SUSPENDED, nullptr);
    if (thread == nullptr) {
        FreeLibrary(module);
        return false;
    }
    // Every processor of the process, not a mask the calling thread
    // happens to carry.
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        SetThreadAffinityMask(thread, process);
    }
    ResumeThread(thread);
    g_threads[index] = thread;
    return true;
}

void JoinOsThread(int32_t index) noexcept {
    WaitForSingleObject(g_threads[index], INFINITE);
    CloseHandle(g_threads[index]);
    g_threads[index] = nullptr;
}

void LockPool() noexcept { AcquireSRWLockExclusive(&g_lock); }
void UnlockPool() noexcept { ReleaseSRWLockExclusive(&g_lock); }
void SleepOnPool(int32_t condition) noexcept {
    SleepConditionVariableSRW(&g_conditions[condition], &g_lock, INFINITE, 0);
}
void WakeOnPool(int32_t condition) noexcept { WakeAllConditionVariable(&g_conditions[condition]); }

int32_t AvailableProcessors() noexcept {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        int32_t n = 0;
        for (; process != 0; process &= process - 1) ++n;
        return n;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int32_t>(info.dwNumberOfProcessors) : 1;
}

void YieldToOtherThreads() noexcept { SwitchToThread(); }

int64_t MonotonicNanoseconds() noexcept {
    // (Both calls read the shared user page: no switch to the kernel.)
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    const int64_t f = frequency.QuadPart > 0 ? frequency.QuadPart : 1;
    return now.QuadPart / f * 1000000000 + now.QuadPart % f * 1000000000 / f;
}

}  // namespace patterna
