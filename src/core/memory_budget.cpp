#include "core/memory_budget.h"

#if defined(__linux__)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#endif

namespace patterna {

#if defined(__linux__)
namespace {

// What the allocator adds to the model's own bytes: a page of alignment and
// bookkeeping for each of its few blocks, and the slack of the mappings.
constexpr uint64_t kAllocatorMargin = uint64_t{1} << 20;

// Reads a small file of /proc into buf (NUL-terminated); false if it cannot
// be read.  Plain system calls, no stdio: nothing is allocated.
bool ReadProcFile(const char* path, char* buf, std::size_t size) noexcept {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t used = 0;
    while (used + 1 < size) {
        const ssize_t n = ::read(fd, buf + used, size - 1 - used);
        if (n <= 0) break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    buf[used] = '\0';
    return used > 0;
}

// The value in kB of a "Name:   123 kB" line of /proc/meminfo, in bytes;
// false if the line is missing.
bool MeminfoBytes(const char* text, const char* name, uint64_t* bytes) noexcept {
    const char* line = std::strstr(text, name);
    if (line == nullptr) return false;
    char* end = nullptr;
    const unsigned long long kb = std::strtoull(line + std::strlen(name), &end, 10);
    if (end == line + std::strlen(name)) return false;
    *bytes = static_cast<uint64_t>(kb) * 1024;
    return true;
}

// Address space the process may still map under RLIMIT_AS; false when
// there is no limit or it cannot be read.
bool AddressSpaceLeft(uint64_t* left) noexcept {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
    char buf[128];
    if (!ReadProcFile("/proc/self/statm", buf, sizeof buf)) return false;
    const uint64_t pages = std::strtoull(buf, nullptr, 10);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const uint64_t used = pages * static_cast<uint64_t>(pageSize > 0 ? pageSize : 4096);
    const uint64_t cap = static_cast<uint64_t>(limit.rlim_cur);
    *left = used < cap ? cap - used : 0;
    return true;
}

}  // namespace

bool SystemCanBack(uint64_t bytes) noexcept {
    if (bytes <= kUncheckedModelBytes) return true;
    const uint64_t needed = bytes + kAllocatorMargin;
    uint64_t left = 0;
    if (AddressSpaceLeft(&left) && needed > left) return false;
    struct sysinfo info;
    if (::sysinfo(&info) == 0) {
        const uint64_t unit = info.mem_unit != 0 ? info.mem_unit : 1;
        const uint64_t total = (static_cast<uint64_t>(info.totalram) + info.totalswap) * unit;
        if (needed > total) return false;
    }
    char meminfo[8192];
    uint64_t available = 0, swapFree = 0;
    if (ReadProcFile("/proc/meminfo", meminfo, sizeof meminfo) &&
        MeminfoBytes(meminfo, "MemAvailable:", &available)) {
        MeminfoBytes(meminfo, "SwapFree:", &swapFree);
        if (needed > available + swapFree) return false;
    }
    return true;
}

#else

// Elsewhere memory is committed when it is allocated (Windows) or the
// platform gives nothing to compare with: the allocation itself fails.
bool SystemCanBack(uint64_t) noexcept { return true; }

#endif

}  // namespace patterna
