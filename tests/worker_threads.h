// The library's workers as Linux lists them: the process's threads that
// carry the name the library gives its workers (a sanitizer's own
// threads do not).  Shared by the unit tests and the unload host.
#ifndef PATTERNA_TESTS_WORKER_THREADS_H
#define PATTERNA_TESTS_WORKER_THREADS_H

#if defined(__linux__)
#include <dirent.h>
#include <sched.h>

#include <cstdio>
#include <cstring>

namespace patterna_test {

// Calls visit(id) with the thread id (a decimal string) of each of the
// library's workers; false if the process's threads cannot be listed.
template <typename F>
bool ForEachWorker(F visit) {
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return false;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        char path[300];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", e->d_name);
        std::FILE* f = std::fopen(path, "r");
        if (f == nullptr) continue;
        char name[32] = {};
        const bool ours =
            std::fgets(name, sizeof name, f) != nullptr && std::strcmp(name, "patterna\n") == 0;
        std::fclose(f);
        if (ours) visit(e->d_name);
    }
    closedir(dir);
    return true;
}

// The number of workers, or -1 if the threads cannot be listed.
inline int WorkerCount() {
    int n = 0;
    return ForEachWorker([&n](const char*) { ++n; }) ? n : -1;
}

// A thread that has been joined may still be listed for a moment while
// the kernel finishes its exit: the count once it is `expected`, or
// whatever it is after a thousand yields.
inline int SettledWorkerCount(int expected) {
    int n = WorkerCount();
    for (int i = 0; i < 1000 && n != expected; ++i) {
        sched_yield();
        n = WorkerCount();
    }
    return n;
}

}  // namespace patterna_test
#endif

#endif
