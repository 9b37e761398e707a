// Buffer allocation for the model.  Every buffer that Initialize takes
// goes through here, so that sizes are checked for overflow in one place
// and tests can make any single allocation fail.
#ifndef PATTERNA_CORE_ALLOCATION_H
#define PATTERNA_CORE_ALLOCATION_H

#include <cstddef>
#include <cstdint>

namespace patterna {

// Alignment of every buffer, enough for the widest vector loads.
constexpr std::size_t kBufferAlignment = 64;

// Returns a buffer of count * size bytes (at least one byte), aligned to
// kBufferAlignment, or nullptr if the product overflows or memory is
// exhausted.  Never throws.
void* AllocateBuffer(std::size_t count, std::size_t size) noexcept;

// The bytes AllocateBuffer(count, size) takes, or 0 if the product
// overflows (AllocateBuffer then refuses the request).
std::size_t BufferBytes(std::size_t count, std::size_t size) noexcept;

// Releases a buffer from AllocateBuffer; nullptr is ignored.
void ReleaseBuffer(void* buffer) noexcept;

// Planar columns.  The returned pointer addresses element 0 of a column of
// ny doubles, placed so that element 1, the first interior value, is
// aligned to kBufferAlignment, and followed by slack of at least
// kColumnSlack doubles, zero on allocation, that vector code may read and
// write: a vector that runs past the end of a column computes padding
// lanes there, which never reach a cell of the column.
constexpr std::size_t kColumnLead = kBufferAlignment / sizeof(double) - 1;
constexpr std::size_t kColumnSlack = kBufferAlignment / sizeof(double);
double* AllocateColumn(int32_t ny) noexcept;
// The bytes AllocateColumn(ny) takes, or 0 if they overflow.
std::size_t ColumnBytes(int32_t ny) noexcept;
void ReleaseColumn(double* column) noexcept;

namespace testing {
// Makes the n-th allocation from now on (1-based) fail; 0 turns this off.
void FailAllocationNumber(long n) noexcept;
// Number of allocations made since the last FailAllocationNumber call.
long AllocationCount() noexcept;
// Number of buffers currently allocated.
long LiveAllocations() noexcept;
// Bytes requested by the allocations counted by AllocationCount.
unsigned long long AllocatedBytes() noexcept;
}  // namespace testing

}  // namespace patterna

#endif
