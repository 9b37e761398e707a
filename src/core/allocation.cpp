#include "core/allocation.h"

#include <limits>
#include <new>

namespace patterna {
namespace {

long g_failAt = 0;       // allocation number that fails, 0 for none
long g_allocations = 0;  // allocations counted since FailAllocationNumber
long g_live = 0;         // buffers currently allocated
unsigned long long g_bytes = 0;  // bytes of the allocations counted

bool MultiplyFits(std::size_t a, std::size_t b, std::size_t* product) noexcept {
    if (b != 0 && a > std::numeric_limits<std::size_t>::max() / b) return false;
    *product = a * b;
    return true;
}

}  // namespace

std::size_t BufferBytes(std::size_t count, std::size_t size) noexcept {
    std::size_t bytes = 0;
    if (!MultiplyFits(count, size, &bytes)) return 0;
    // A zero-length plane (width or height 0) still gets a distinct,
    // non-null pointer, so that a getter's null always means "no model".
    return bytes == 0 ? 1 : bytes;
}

void* AllocateBuffer(std::size_t count, std::size_t size) noexcept {
    const std::size_t bytes = BufferBytes(count, size);
    if (bytes == 0) return nullptr;
    ++g_allocations;
    if (g_failAt != 0 && g_allocations == g_failAt) return nullptr;
    g_bytes += bytes;
    void* p = ::operator new(bytes, std::align_val_t(kBufferAlignment), std::nothrow);
    if (p != nullptr) ++g_live;
    return p;
}

void ReleaseBuffer(void* buffer) noexcept {
    if (buffer == nullptr) return;
    ::operator delete(buffer, std::align_val_t(kBufferAlignment));
    --g_live;
}

namespace {

// Doubles of one column allocation: lead, the column and slack, rounded
// up to whole alignment units; 0 if that overflows.
std::size_t ColumnDoubles(int32_t ny) noexcept {
    if (ny < 0) return 0;
    const std::size_t unit = kBufferAlignment / sizeof(double);
    const std::size_t wanted = kColumnLead + static_cast<std::size_t>(ny) + kColumnSlack;
    if (wanted < static_cast<std::size_t>(ny)) return 0;
    const std::size_t rounded = (wanted + unit - 1) / unit * unit;
    return rounded < wanted ? 0 : rounded;
}

}  // namespace

std::size_t ColumnBytes(int32_t ny) noexcept {
    const std::size_t rounded = ColumnDoubles(ny);
    return rounded == 0 ? 0 : BufferBytes(rounded, sizeof(double));
}

double* AllocateColumn(int32_t ny) noexcept {
    const std::size_t rounded = ColumnDoubles(ny);
    if (rounded == 0) return nullptr;
    double* base = static_cast<double*>(AllocateBuffer(rounded, sizeof(double)));
    if (base == nullptr) return nullptr;
    // Zero slack keeps the padding lanes of the vector code on ordinary
    // numbers rather than whatever the memory held.
    for (std::size_t i = kColumnLead + static_cast<std::size_t>(ny); i < rounded; ++i) base[i] = 0.0;
    return base + kColumnLead;
}

void ReleaseColumn(double* column) noexcept {
    if (column == nullptr) return;
    ReleaseBuffer(column - kColumnLead);
}

namespace testing {
void FailAllocationNumber(long n) noexcept {
    g_failAt = n;
    g_allocations = 0;
    g_bytes = 0;
}
long AllocationCount() noexcept { return g_allocations; }
long LiveAllocations() noexcept { return g_live; }
unsigned long long AllocatedBytes() noexcept { return g_bytes; }
}  // namespace testing

}  // namespace patterna
