// Whether the system can back a model of a given size.  On Linux memory is
// promised before it exists: a model far beyond memory is granted, and the
// first pass over it ends the host in the kernel's out-of-memory killer.
// Initialize asks here first and stays empty instead.
#ifndef PATTERNA_CORE_MEMORY_BUDGET_H
#define PATTERNA_CORE_MEMORY_BUDGET_H

#include <cstdint>

namespace patterna {

// Models up to this size are not checked: they are allocated as they are,
// and an allocation that fails leaves the model empty all the same.
constexpr uint64_t kUncheckedModelBytes = uint64_t{16} << 20;

// Whether `bytes` more bytes of memory can be backed: not more than the
// address space left under the process's limit (RLIMIT_AS), not more than
// physical memory and swap together, and not more than the memory the
// system reports available (MemAvailable plus free swap), where each can be
// read.  True where none can be read, and for up to kUncheckedModelBytes.
bool SystemCanBack(uint64_t bytes) noexcept;

}  // namespace patterna

#endif
