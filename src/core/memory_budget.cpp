#include "core/memory_budget.h"

#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#endif

namespace patterna {

bool MeminfoBytes(const char* text, const char* name, uint64_t* bytes) noexcept {
    const char* line = std::strstr(text, name);
    if (line == nullptr) return false;
    const char* number = line + std::strlen(name);
    char* end = nullptr;
    const unsigned long long kb = std::strtoull(number, &end, 10);
    if (end == number) return false;
    // A value past what 64 bits of bytes hold is read as all of them.
    *bytes = kb > UINT64_MAX / 1024 ? UINT64_MAX : static_cast<uint64_t>(kb) * 1024;
    return true;
}

bool CanBack(uint64_t bytes, const MemoryReport& report) noexcept {
    if (bytes <= kUncheckedModelBytes) return true;
    if (bytes > UINT64_MAX - kAllocatorMargin) return false;
    const uint64_t needed = bytes + kAllocatorMargin;
    if (report.has_address_space_left && needed > report.address_space_left) return false;
    if (report.has_ram_and_swap && needed > report.ram_and_swap) return false;
    uint64_t available = 0, swap_free = 0;
    if (report.meminfo != nullptr && MeminfoBytes(report.meminfo, "MemAvailable:", &available)) {
        MeminfoBytes(report.meminfo, "SwapFree:", &swap_free);
        const uint64_t usable =
            swap_free > UINT64_MAX - available ? UINT64_MAX : available + swap_free;
        if (needed > usable) return false;
    }
    return true;
}

#if defined(__linux__)
namespace {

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

MemoryReport ReadMemoryReport(char* buf, std::size_t size) noexcept {
    MemoryReport report;
    report.has_address_space_left = AddressSpaceLeft(&report.address_space_left);
    struct sysinfo info;
    if (::sysinfo(&info) == 0) {
        const uint64_t unit = info.mem_unit != 0 ? info.mem_unit : 1;
        report.has_ram_and_swap = true;
        report.ram_and_swap = (static_cast<uint64_t>(info.totalram) + info.totalswap) * unit;
    }
    if (size > 0 && ReadProcFile("/proc/meminfo", buf, size)) report.meminfo = buf;
    return report;
}

#else

// Elsewhere memory is committed when it is allocated (Windows) or the
// platform gives nothing to compare with: the allocation itself fails.
MemoryReport ReadMemoryReport(char*, std::size_t) noexcept { return MemoryReport{}; }

#endif

namespace {
const MemoryReport* g_replacedReport = nullptr;
}  // namespace

bool SystemCanBack(uint64_t bytes) noexcept {
    if (bytes <= kUncheckedModelBytes) return true;
    if (g_replacedReport != nullptr) return CanBack(bytes, *g_replacedReport);
    char meminfo[8192];
    return CanBack(bytes, ReadMemoryReport(meminfo, sizeof meminfo));
}

namespace testing {
void ReplaceMemoryReport(const MemoryReport* report) noexcept { g_replacedReport = report; }
}  // namespace testing

}  // namespace patterna
