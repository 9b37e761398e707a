#include "core/allocation.h"

#include <limits>
#include <new>

namespace patterna {
namespace {

long g_failAt = 0;       // allocation number that fails, 0 for none
long g_allocations = 0;  // allocations counted since FailAllocationNumber
long g_live = 0;         // buffers currently allocated

bool MultiplyFits(std::size_t a, std::size_t b, std::size_t* product) noexcept {
    if (b != 0 && a > std::numeric_limits<std::size_t>::max() / b) return false;
    *product = a * b;
    return true;
}

}  // namespace

void* AllocateBuffer(std::size_t count, std::size_t size) noexcept {
    std::size_t bytes = 0;
    if (!MultiplyFits(count, size, &bytes)) return nullptr;
    ++g_allocations;
    if (g_failAt != 0 && g_allocations == g_failAt) return nullptr;
    // A zero-length plane (width or height 0) still gets a distinct,
    // non-null pointer, so that a getter's null always means "no model".
    if (bytes == 0) bytes = 1;
    void* p = ::operator new(bytes, std::align_val_t(kBufferAlignment), std::nothrow);
    if (p != nullptr) ++g_live;
    return p;
}

void ReleaseBuffer(void* buffer) noexcept {
    if (buffer == nullptr) return;
    ::operator delete(buffer, std::align_val_t(kBufferAlignment));
    --g_live;
}

double* AllocateColumn(int32_t ny) noexcept {
    if (ny < 0) return nullptr;
    // Lead, the column, and slack, rounded up to whole alignment units.
    const std::size_t unit = kBufferAlignment / sizeof(double);
    const std::size_t wanted = kColumnLead + static_cast<std::size_t>(ny) + kColumnSlack;
    if (wanted < static_cast<std::size_t>(ny)) return nullptr;
    const std::size_t rounded = (wanted + unit - 1) / unit * unit;
    if (rounded < wanted) return nullptr;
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
}
long AllocationCount() noexcept { return g_allocations; }
long LiveAllocations() noexcept { return g_live; }
}  // namespace testing

}  // namespace patterna
