// Whether the system can back a model of a given size.  On Linux memory is
// promised before it exists: a model far beyond memory is granted, and the
// first pass over it ends the host in the kernel's out-of-memory killer.
// Initialize asks here first and stays empty instead.
//
// The rule itself (CanBack) takes what the system reported as plain data,
// so that each of its limits can be tried on both sides without a machine
// of that size; SystemCanBack gathers those reports and applies it.
#ifndef PATTERNA_CORE_MEMORY_BUDGET_H
#define PATTERNA_CORE_MEMORY_BUDGET_H

#include <cstddef>
#include <cstdint>

namespace patterna {

// Models up to this size are not checked: they are allocated as they are,
// and an allocation that fails leaves the model empty all the same.
constexpr uint64_t kUncheckedModelBytes = uint64_t{16} << 20;

// What the allocator adds to the model's own bytes: a page of alignment and
// bookkeeping for each of its few blocks, and the slack of the mappings.
constexpr uint64_t kAllocatorMargin = uint64_t{1} << 20;

// What the system reported, each part only where it could be read.
struct MemoryReport {
    bool has_address_space_left = false;
    uint64_t address_space_left = 0;  // bytes still mappable under RLIMIT_AS
    bool has_ram_and_swap = false;
    uint64_t ram_and_swap = 0;        // physical memory plus swap, bytes
    const char* meminfo = nullptr;    // the text of /proc/meminfo (values in kB), or nullptr
};

// The value of a "Name:   123 kB" line of /proc/meminfo text, in bytes;
// false if the line is missing or has no number.  name includes the colon.
bool MeminfoBytes(const char* text, const char* name, uint64_t* bytes) noexcept;

// Whether `bytes` more bytes can be backed by a system that reported
// `report`: the bytes and kAllocatorMargin together not more than the
// address space left, not more than physical memory and swap together, and
// not more than MemAvailable plus SwapFree, where each was reported.  True
// where nothing was, and for up to kUncheckedModelBytes.
bool CanBack(uint64_t bytes, const MemoryReport& report) noexcept;

// What this system reports now, the text of /proc/meminfo read into
// buf (size bytes).  Where nothing can be read (or off Linux) the report
// holds nothing.
MemoryReport ReadMemoryReport(char* buf, std::size_t size) noexcept;

// CanBack with what this system reports now (or with the report a test
// put in its place).
bool SystemCanBack(uint64_t bytes) noexcept;

namespace testing {
// Makes SystemCanBack, and so Initialize, judge by *report instead of the
// system's own; nullptr goes back to the system's.  The report must stay
// alive until then.
void ReplaceMemoryReport(const MemoryReport* report) noexcept;
}  // namespace testing

}  // namespace patterna

#endif
