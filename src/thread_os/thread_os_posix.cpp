// POSIX threads.
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

#if defined(__linux__)
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/syscall.h>
#endif

#include "thread_os/thread_os.h"

namespace patterna {

namespace {

pthread_t g_threads[kMaxThreads];

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_conditions[kMaxThreads];
pthread_once_t g_conditionsMade = PTHREAD_ONCE_INIT;
// What thread i runs, written before it starts; and what a forked child
// runs, written under the lock, which the fork handlers hold.
void (*g_bodies[kMaxThreads])(int32_t index) noexcept;
void (*g_forgetAfterFork)() noexcept = nullptr;

void MakeConditions() {
    for (pthread_cond_t& c : g_conditions) pthread_cond_init(&c, nullptr);
}

// A fork copies only the thread that calls it.  The pool's lock is held
// across the fork so that the child's copy is in a known state, and the
// child starts afresh with no workers.
void BeforeFork() { pthread_mutex_lock(&g_lock); }
void AfterForkInParent() { pthread_mutex_unlock(&g_lock); }
void AfterForkInChild() {
    pthread_mutex_init(&g_lock, nullptr);
    MakeConditions();
    if (g_forgetAfterFork != nullptr) g_forgetAfterFork();
}

#if defined(__linux__)
// The processors the process may use.  Linux keeps a mask per thread, and
// a host may have pinned the thread that calls the library (an OpenMP
// runtime binds its threads one to a core, the first of them while it
// loads, before this library's load and before the host's main), so the
// calling thread's mask alone can be a single processor, and so can every
// mask in the process until the runtime starts its other threads.  The
// process's set is taken as the union of the mask every thread of the
// process has now, the one the process had when the library was loaded,
// and the processors of the places of an OpenMP runtime the process has
// loaded (its record of the set it was started with).  Reads
// /proc/self/task with raw system calls into stack buffers: nothing is
// allocated unless an OpenMP runtime is loaded.
cpu_set_t g_loadMask;
bool g_haveLoadMask = false;
__attribute__((constructor)) void RememberLoadMask() {
    g_haveLoadMask = sched_getaffinity(0, sizeof g_loadMask, &g_loadMask) == 0;
}

// The file name of a loaded OpenMP runtime (GCC's, LLVM's or Intel's),
// found by walking the loaded objects, which allocates nothing.
struct RuntimeName {
    char path[512];
    bool found;
};
int FindOpenMpRuntime(dl_phdr_info* info, size_t, void* data) {
    RuntimeName* out = static_cast<RuntimeName*>(data);
    const char* name = info->dlpi_name;
    if (name == nullptr) return 0;
    const char* base = name;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c == '/') base = c + 1;
    }
    const auto starts = [base](const char* prefix) {
        for (const char* a = base; *prefix != '\0'; ++a, ++prefix) {
            if (*a != *prefix) return false;
        }
        return true;
    };
    if (!starts("libgomp.so") && !starts("libomp.so") && !starts("libiomp5.so")) return 0;
    size_t n = 0;
    for (; name[n] != '\0'; ++n) {
        if (n + 1 >= sizeof out->path) return 0;
        out->path[n] = name[n];
    }
    out->path[n] = '\0';
    out->found = true;
    return 1;
}

// Adds the processors of the OpenMP runtime's places, if one is loaded
// and has places.  The runtime is found by its name and asked through
// the standard place calls, looked up in it at run time: the library
// does not depend on it.  (A handle from RTLD_NOLOAD finds it however
// the host loaded it, and loads nothing.)
bool AddOpenMpPlaces(cpu_set_t* set) {
    RuntimeName runtime;
    runtime.found = false;
    dl_iterate_phdr(FindOpenMpRuntime, &runtime);
    if (!runtime.found) return false;
    void* const handle = dlopen(runtime.path, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    using Count = int (*)();
    using PlaceCount = int (*)(int);
    using PlaceIds = void (*)(int, int*);
    const auto places = reinterpret_cast<Count>(dlsym(handle, "omp_get_num_places"));
    const auto procs = reinterpret_cast<PlaceCount>(dlsym(handle, "omp_get_place_num_procs"));
    const auto ids = reinterpret_cast<PlaceIds>(dlsym(handle, "omp_get_place_proc_ids"));
    bool any = false;
    if (places != nullptr && procs != nullptr && ids != nullptr) {
        const int count = places();
        for (int place = 0; place < count; ++place) {
            int buffer[CPU_SETSIZE];
            const int n = procs(place);
            if (n <= 0 || n > CPU_SETSIZE) continue;
            ids(place, buffer);
            for (int k = 0; k < n; ++k) {
                if (buffer[k] >= 0 && buffer[k] < CPU_SETSIZE) {
                    CPU_SET(buffer[k], set);
                    any = true;
                }
            }
        }
    }
    dlclose(handle);
    return any;
}

bool ProcessProcessors(cpu_set_t* set) {
    CPU_ZERO(set);
    bool any = false;
    if (g_haveLoadMask) {
        CPU_OR(set, set, &g_loadMask);
        any = true;
    }
    cpu_set_t mine;
    if (sched_getaffinity(0, sizeof mine, &mine) == 0) {
        CPU_OR(set, set, &mine);
        any = true;
    }
    const int dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    alignas(8) char buffer[4096];
    while (dir >= 0) {
        const long n = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
            unsigned short length = 0;
            __builtin_memcpy(&length, buffer + at + 16, sizeof length);
            const char* name = buffer + at + 19;
            pid_t tid = 0;
            for (const char* c = name; *c >= '0' && *c <= '9'; ++c) tid = tid * 10 + (*c - '0');
            cpu_set_t theirs;
            if (tid > 0 && sched_getaffinity(tid, sizeof theirs, &theirs) == 0) {
                CPU_OR(set, set, &theirs);
                any = true;
            }
            if (length == 0) break;
            at += length;
        }
    }
    if (dir >= 0) close(dir);
    any = AddOpenMpPlaces(set) || any;
    return any && CPU_COUNT(set) > 0;
}
#endif

pthread_once_t g_forkHandlers = PTHREAD_ONCE_INIT;
void InstallForkHandlers() { pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild); }

void* Run(void* index) {
    const int32_t i = static_cast<int32_t>(reinterpret_cast<intptr_t>(index));
    g_bodies[i](i);
    return nullptr;
}

}  // namespace

bool StartOsThread(int32_t index, const OsThreadHooks& hooks) noexcept {
    pthread_once(&g_forkHandlers, InstallForkHandlers);
    pthread_mutex_lock(&g_lock);
    g_forgetAfterFork = hooks.forgetAfterFork;
    pthread_mutex_unlock(&g_lock);
    g_bodies[index] = hooks.run;
    pthread_once(&g_conditionsMade, MakeConditions);
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    // The kernels need little stack; a small one keeps the reservation
    // modest.
    pthread_attr_setstacksize(&attr, 256 * 1024);
#if defined(__linux__) && defined(__GLIBC__)
    // Every processor of the process, whatever mask the calling thread
    // happens to carry: a worker that inherited a host's pin to one core
    // would share that core with the host and with the other workers.
    cpu_set_t set;
    const bool masked = ProcessProcessors(&set) && pthread_attr_setaffinity_np(&attr, sizeof set, &set) == 0;
#endif
    void* const argument = reinterpret_cast<void*>(static_cast<intptr_t>(index));
    bool ok = pthread_create(&g_threads[index], &attr, Run, argument) == 0;
#if defined(__linux__) && defined(__GLIBC__)
    // A mask the system refuses (the process's set has shrunk since the
    // library was loaded) is no reason to go without the thread.
    if (!ok && masked) {
        pthread_attr_destroy(&attr);
        if (pthread_attr_init(&attr) != 0) return false;
        pthread_attr_setstacksize(&attr, 256 * 1024);
        ok = pthread_create(&g_threads[index], &attr, Run, argument) == 0;
    }
#endif
    pthread_attr_destroy(&attr);
#if defined(__linux__) && defined(__GLIBC__)
    // Named, so that a host (or a debugger) can tell the library's
    // threads from its own, from the moment the start returns (a thread
    // that names itself may not have run yet).
    if (ok) pthread_setname_np(g_threads[index], "patterna");
#endif
    return ok;
}

void JoinOsThread(int32_t index) noexcept { pthread_join(g_threads[index], nullptr); }

void LockPool() noexcept { pthread_mutex_lock(&g_lock); }
void UnlockPool() noexcept { pthread_mutex_unlock(&g_lock); }
// (No condition is used before the first thread starts, which makes them.)
void SleepOnPool(int32_t condition) noexcept { pthread_cond_wait(&g_conditions[condition], &g_lock); }
void WakeOnPool(int32_t condition) noexcept { pthread_cond_broadcast(&g_conditions[condition]); }

int32_t AvailableProcessors() noexcept {
#if defined(__linux__)
    cpu_set_t set;
    if (ProcessProcessors(&set)) return CPU_COUNT(&set);
#endif
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int32_t>(n) : 1;
}

void YieldToOtherThreads() noexcept { sched_yield(); }

int64_t MonotonicNanoseconds() noexcept {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

}  // namespace patterna
