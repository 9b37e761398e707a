// An OpenMP program as a researcher writes one, linked with the library.
// With OMP_PROC_BIND=close and OMP_PLACES=cores its runtime binds the
// main thread to the first core while it loads, before main and before
// the library is called; until the first parallel region every thread of
// the process is bound there.  The library's "one thread per processor"
// must still count every processor the process was started on, and its
// workers must be free to run on all of them and be found on distinct
// ones (as many as the threads): before the program's first parallel region and after one, with
// as many OpenMP threads as places and with fewer, on the whole machine
// and under a mask set as taskset sets it (on the process, before exec).
//
//   openmp_host              runs each case in a process of its own
//   openmp_host host CPUS    one case; CPUS lists the set it was started on
#include <omp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_check.h"
#include "patterna.h"
#include "../worker_threads.h"

namespace {

using patterna_test::ForEachWorker;
using patterna_test::SettledWorkerCount;

constexpr int kMaxThreads = 64;  // the library's cap on one per processor
constexpr int kSkipped = 77;     // ctest's SKIP_RETURN_CODE

std::string ListOf(const cpu_set_t& set) {
    std::string s;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (!CPU_ISSET(c, &set)) continue;
        if (!s.empty()) s += ',';
        s += std::to_string(c);
    }
    return s;
}

bool SetOf(const char* list, cpu_set_t* set) {
    CPU_ZERO(set);
    for (const char* p = list; *p != '\0';) {
        char* end = nullptr;
        const long c = std::strtol(p, &end, 10);
        if (end == p || c < 0 || c >= CPU_SETSIZE) return false;
        CPU_SET(static_cast<int>(c), set);
        p = *end == ',' ? end + 1 : end;
        if (*end != ',' && *end != '\0') return false;
    }
    return CPU_COUNT(set) > 0;
}

ModelParams Params(int32_t side, int32_t steps) {
    ModelParams p;
    std::memset(&p, 0, sizeof p);
    p.width = p.height = side;
    p.dt = 0.05;
    p.dx = 1.0;
    p.steps = steps;
    p.u.diffusion = 0.02;
    p.u.decay = 0.03;
    p.u.coefU = 0.08;
    p.u.coefV = -0.08;
    p.u.constant = 0.05;
    p.u.limit = 0.2;
    p.u.scale = 1.0;
    p.u.seedMin = 90;
    p.u.seedMax = 110;
    p.v = p.u;
    p.v.diffusion = 0.5;
    return p;
}

// The processor a thread of this process runs on (or last ran on): the
// 39th field of its stat line; -1 if it cannot be read.
int ProcessorOf(long tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/stat", tid);
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) return -1;
    char line[1024] = {};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    const char* p = read ? std::strrchr(line, ')') : nullptr;
    if (p == nullptr) return -1;
    // After the name: field 3 (the state) onwards, space-separated.
    for (int field = 2; field < 39 && p != nullptr; ++field) p = std::strchr(p + 1, ' ');
    return p == nullptr ? -1 : std::atoi(p + 1);
}

struct Sampling {
    std::vector<long> threads;  // the calling thread and the workers
    std::atomic<bool> found{false};
    std::atomic<bool> stop{false};
};

// Looks at where the threads are, again and again, until they have been
// seen on as many distinct processors as there are threads, or it is
// told to stop.  (Not all at one instant: on a machine whose cores other
// work keeps busy, two runnable threads may share one for a while.  A
// pool bound to one core is only ever seen there.)
void* Sample(void* data) {
    Sampling& s = *static_cast<Sampling*>(data);
    cpu_set_t seen;
    CPU_ZERO(&seen);
    while (!s.stop.load() && !s.found.load()) {
        for (const long tid : s.threads) {
            const int c = ProcessorOf(tid);
            if (c >= 0 && c < CPU_SETSIZE) CPU_SET(c, &seen);
        }
        if (CPU_COUNT(&seen) >= static_cast<int>(s.threads.size())) s.found.store(true);
        const timespec pause = {0, 200000};
        nanosleep(&pause, nullptr);
    }
    return nullptr;
}

double Seconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The pool as the host finds it now: one thread per processor of the
// process's set, workers whose masks are that set, and a few of them and
// the calling thread seen on as many distinct processors while RD runs
// (for at most 20 s: a busy machine may crowd them for a while, a pool
// bound to one core never spreads).
void CheckPool(const cpu_set_t& expected, const char* when) {
    const int processors = CPU_COUNT(&expected) < kMaxThreads ? CPU_COUNT(&expected) : kMaxThreads;
    std::string what = std::string(when) + ": PatternaSetThreads(0) gives the processors of the set";
    const int32_t got = PatternaSetThreads(0);
    Check(got == processors, what.c_str());
    if (got != processors) std::printf("  %d threads for %d processors\n", got, processors);
    const ModelParams p = Params(512, 8);
    Initialize(p);
    Check(GetViewR() != nullptr, "Initialize");
    if (GetViewR() == nullptr) return;
    SetInit(p);
    what = std::string(when) + ": one worker fewer than processors";
    Check(SettledWorkerCount(processors - 1) == processors - 1, what.c_str());
    int masks = 0, wide = 0;
    ForEachWorker([&](const char* id) {
        cpu_set_t set;
        ++masks;
        if (sched_getaffinity(std::atoi(id), sizeof set, &set) == 0 && CPU_EQUAL(&set, &expected)) ++wide;
    });
    what = std::string(when) + ": every worker may run on every processor of the set";
    Check(masks == processors - 1 && wide == masks, what.c_str());

    const int threads = processors < 4 ? processors : 4;
    PatternaSetThreads(threads);
    Sampling sampling;
    sampling.threads.push_back(static_cast<long>(syscall(SYS_gettid)));
    ForEachWorker([&](const char* id) { sampling.threads.push_back(std::atol(id)); });
    what = std::string(when) + ": the workers of a smaller pool";
    Check(static_cast<int>(sampling.threads.size()) == threads, what.c_str());
    pthread_t sampler;
    if (pthread_create(&sampler, nullptr, Sample, &sampling) != 0) {
        Check(false, "start the sampling thread");
        Delete();
        return;
    }
    const double until = Seconds() + 20;
    while (!sampling.found.load() && Seconds() < until) RD(p);
    sampling.stop.store(true);
    pthread_join(sampler, nullptr);
    what = std::string(when) + ": the calling thread and the workers seen on as many processors";
    Check(sampling.found.load(), what.c_str());
    Delete();
}

int Host(const char* list) {
    cpu_set_t expected;
    if (!SetOf(list, &expected)) {
        std::printf("bad processor list %s\n", list);
        return 2;
    }
    // The case is only a case if the runtime bound this thread already.
    cpu_set_t mine;
    Check(sched_getaffinity(0, sizeof mine, &mine) == 0 && CPU_COUNT(&mine) < CPU_COUNT(&expected),
          "the OpenMP runtime bound the main thread before main");
    CheckPool(expected, "before the first parallel region");
    std::atomic<int> ran{0};
    double sum = 0;
#pragma omp parallel reduction(+ : sum)
    {
        ran.fetch_add(1);
        for (int i = 0; i < 1000000; ++i) sum += static_cast<double>(i % 7) * 0.5;
    }
    Check(ran.load() >= 2 && sum > 0, "the parallel region ran on its threads");
    CheckPool(expected, "after a parallel region");
    return g_failures == 0 ? 0 : 1;
}

struct Case {
    const char* name;
    bool part;           // under a mask of part of the set, as taskset gives
    const char* ompThreads;  // OMP_NUM_THREADS, or null for one per place
};

int Drive(const char* self) {
    if (std::getenv("OMP_PROC_BIND") != nullptr || std::getenv("OMP_PLACES") != nullptr) {
        std::printf("run without OMP_PROC_BIND and OMP_PLACES: each case sets them\n");
        return 2;
    }
    cpu_set_t all;
    if (sched_getaffinity(0, sizeof all, &all) != 0 || CPU_COUNT(&all) < 2) {
        std::printf("skipped: fewer than two processors\n");
        return kSkipped;
    }
    // The upper half of the set (at least two processors), which leaves
    // out the first processor the runtime would bind the main thread to.
    cpu_set_t part;
    CPU_ZERO(&part);
    const int keep = CPU_COUNT(&all) / 2 < 2 ? 2 : CPU_COUNT(&all) / 2;
    for (int c = CPU_SETSIZE - 1, kept = 0; c >= 0 && kept < keep; --c) {
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &part);
            ++kept;
        }
    }
    const Case cases[] = {
        {"every processor", false, nullptr},
        {"every processor, two OpenMP threads", false, "2"},
        {"a taskset mask of part of the processors", true, nullptr},
    };
    int failed = 0;
    for (const Case& c : cases) {
        const cpu_set_t& set = c.part ? part : all;
        const std::string list = ListOf(set);
        std::printf("case: %s (%s)\n", c.name, list.c_str());
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            if (c.part && sched_setaffinity(0, sizeof set, &set) != 0) _exit(3);
            setenv("OMP_PROC_BIND", "close", 1);
            setenv("OMP_PLACES", "cores", 1);
            if (c.ompThreads != nullptr) {
                setenv("OMP_NUM_THREADS", c.ompThreads, 1);
            } else {
                unsetenv("OMP_NUM_THREADS");
            }
            execl(self, self, "host", list.c_str(), static_cast<char*>(nullptr));
            _exit(4);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("FAILED: %s (status %d)\n", c.name, status);
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "host") == 0) return Host(argv[2]);
    if (argc == 1) return Drive("/proc/self/exe");
    std::printf("usage: openmp_host [host CPUS]\n");
    return 2;
}
