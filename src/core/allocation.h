// Buffer allocation for the model.  Every buffer that Initialize takes
// goes through here, so that each buffer's size is checked for overflow
// (the model's total is checked where the sizes are summed, in
// core/model_state.cpp), the byte count of a model is computed by the
// same arithmetic that allocates it, and tests can make any single
// allocation fail.
//
// Memory comes from the C runtime's own aligned allocation, which returns
// null when memory is exhausted: it needs no heap to report a failure, and
// it keeps nothing per thread (a DLL that is loaded and unloaded again and
// again must not take a thread-local slot each time).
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

// Releases a buffer from AllocateBuffer or AllocatePlanarField; nullptr
// is ignored.
void ReleaseBuffer(void* buffer) noexcept;

// Planar columns.  A column pointer addresses element 0 of a column of ny
// doubles, placed so that element 1, the first interior value, is aligned
// to kBufferAlignment, and followed by slack of at least kColumnSlack
// doubles, zero on allocation, that vector code may read and write: a
// vector that runs past the end of a column computes padding lanes there,
// which never reach a cell of the column.
constexpr std::size_t kColumnLead = kBufferAlignment / sizeof(double) - 1;
constexpr std::size_t kColumnSlack = kBufferAlignment / sizeof(double);

// The four planar fields, in the order of their blocks.
constexpr int kPlanarFields = 4;

// The columns of one planar field are carved out of one block, so that a
// large model comes from the operating system and goes back to it on
// Delete.  Columns follow each other at a fixed stride; the stride and
// each field's start within its page are chosen so that the columns that
// a sweep works on together, the same and the neighbouring columns of all
// four fields, never share an offset within 4 KB (which would map them to
// the same cache sets and stall loads behind unrelated stores).
//
// The bytes of the block of field `field` (0 to kPlanarFields - 1) of nx
// columns of ny doubles, or 0 if they overflow.
std::size_t PlanarFieldBytes(int field, int32_t nx, int32_t ny) noexcept;
// Bytes from one column's element 0 to the next column's, or 0 if they
// overflow.
std::size_t ColumnStride(int32_t ny) noexcept;
// Allocates the block of field `field` and stores its nx column pointers
// in columns[0 .. nx - 1], the slack of every column zeroed.  Returns the
// block, for ReleaseBuffer, or nullptr (columns untouched) on failure.
void* AllocatePlanarField(int field, int32_t nx, int32_t ny, double** columns) noexcept;

// The three colour planes of `cells` bytes each are carved out of one
// block as well, for the same two reasons: a block of a large model is
// large enough that the C runtime always takes it from the operating
// system and gives it back, and the planes, which the colour view writes
// side by side, start at different offsets within 4 KB.
//
// The bytes of the block, or 0 if they overflow.
std::size_t PlaneBlockBytes(std::size_t cells) noexcept;
// Allocates the block and stores the start of each plane in planes[0 ..
// 2].  Returns the block, for ReleaseBuffer, or nullptr on failure.
void* AllocatePlanes(std::size_t cells, uint8_t** planes) noexcept;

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
