#include "core/allocation.h"

#include <cstdlib>
#include <limits>

#if defined(_WIN32)
#include <malloc.h>
#endif

namespace patterna {
namespace {

long g_failAt = 0;       // allocation number that fails, 0 for none
long g_allocations = 0;  // allocations counted since FailAllocationNumber
long g_live = 0;         // buffers currently allocated
unsigned long long g_bytes = 0;  // bytes of the allocations counted

// A planar field's block starts on a page of its own, so that the offset
// of its columns within 4 KB is the one chosen below.
constexpr std::size_t kPageBytes = 4096;
constexpr std::size_t kLineBytes = kBufferAlignment;
constexpr std::size_t kLinesPerPage = kPageBytes / kLineBytes;
// Field f's first column starts f * kFieldShift lines into its page: the
// four fields' same columns then lie 17, 34 and 51 lines apart within
// 4 KB, far from each other and from zero.
constexpr std::size_t kFieldShift = 17;

bool MultiplyFits(std::size_t a, std::size_t b, std::size_t* product) noexcept {
    if (b != 0 && a > std::numeric_limits<std::size_t>::max() / b) return false;
    *product = a * b;
    return true;
}

// The C runtime's aligned allocation, null when memory is exhausted.
void* AlignedAllocate(std::size_t bytes, std::size_t alignment) noexcept {
#if defined(_WIN32)
    return _aligned_malloc(bytes, alignment);
#else
    void* p = nullptr;
    return posix_memalign(&p, alignment, bytes) == 0 ? p : nullptr;
#endif
}

void AlignedRelease(void* p) noexcept {
#if defined(_WIN32)
    _aligned_free(p);
#else
    std::free(p);
#endif
}

// Every allocation of the model, counted for the tests.
void* CountedAllocate(std::size_t bytes, std::size_t alignment) noexcept {
    ++g_allocations;
    if (g_failAt != 0 && g_allocations == g_failAt) return nullptr;
    g_bytes += bytes;
    void* p = AlignedAllocate(bytes, alignment);
    if (p != nullptr) ++g_live;
    return p;
}

// Lines of one column slot: lead, column and slack, rounded up to whole
// lines, then up to a count that keeps neighbouring columns of all four
// fields off each other's 4 KB offsets; 0 if that overflows.
std::size_t ColumnLines(int32_t ny) noexcept {
    if (ny < 0) return 0;
    const std::size_t perLine = kLineBytes / sizeof(double);
    const std::size_t doubles = kColumnLead + static_cast<std::size_t>(ny) + kColumnSlack;
    std::size_t lines = doubles / perLine + (doubles % perLine != 0 ? 1 : 0);
    // Column x + d of a field lies d * lines after column x, and field
    // g's columns lie (g - f) * kFieldShift lines after field f's.  A sweep
    // at column x works on columns x - 1 .. x + 1 of every field, so no
    // such pair may be a whole number of pages apart: d * lines must
    // differ from every +-(g - f) * kFieldShift modulo a page, d = 1, 2.
    const auto clashes = [](std::size_t n) {
        const std::size_t r = n % kLinesPerPage;
        for (std::size_t d = 1; d <= 2; ++d) {
            for (std::size_t k = 0; k < kPlanarFields; ++k) {
                const std::size_t shift = k * kFieldShift % kLinesPerPage;
                const std::size_t apart = d * r % kLinesPerPage;
                if (apart == shift || apart == (kLinesPerPage - shift) % kLinesPerPage) return true;
            }
        }
        return false;
    };
    while (clashes(lines)) ++lines;
    // Room for the bytes of a slot (checked here once for every user).
    std::size_t bytes = 0;
    return MultiplyFits(lines, kLineBytes, &bytes) ? lines : 0;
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
    return CountedAllocate(bytes, kBufferAlignment);
}

void ReleaseBuffer(void* buffer) noexcept {
    if (buffer == nullptr) return;
    AlignedRelease(buffer);
    --g_live;
}

std::size_t ColumnStride(int32_t ny) noexcept {
    const std::size_t lines = ColumnLines(ny);
    return lines == 0 ? 0 : lines * kLineBytes;
}

std::size_t PlanarFieldBytes(int field, int32_t nx, int32_t ny) noexcept {
    const std::size_t stride = ColumnStride(ny);
    std::size_t columns = 0;
    if (stride == 0 || nx < 0 || field < 0 || field >= kPlanarFields ||
        !MultiplyFits(static_cast<std::size_t>(nx), stride, &columns)) {
        return 0;
    }
    const std::size_t lead = static_cast<std::size_t>(field) * kFieldShift * kLineBytes;
    if (columns > std::numeric_limits<std::size_t>::max() - lead) return 0;
    return BufferBytes(lead + columns, 1);
}

void* AllocatePlanarField(int field, int32_t nx, int32_t ny, double** columns) noexcept {
    const std::size_t bytes = PlanarFieldBytes(field, nx, ny);
    if (bytes == 0) return nullptr;
    void* block = CountedAllocate(bytes, kPageBytes);
    if (block == nullptr) return nullptr;
    const std::size_t slot = ColumnStride(ny) / sizeof(double);
    double* first = static_cast<double*>(block) +
                    static_cast<std::size_t>(field) * kFieldShift * (kLineBytes / sizeof(double));
    const std::size_t cells = static_cast<std::size_t>(ny);
    for (int32_t x = 0; x < nx; ++x) {
        double* column = first + static_cast<std::size_t>(x) * slot + kColumnLead;
        // Zero slack keeps the padding lanes of the vector code on ordinary
        // numbers rather than whatever the memory held.
        for (std::size_t i = cells; i < slot - kColumnLead; ++i) column[i] = 0.0;
        columns[x] = column;
    }
    return block;
}

namespace {

// Offset of the plane after plane k's start: its size rounded up to whole
// pages, then shifted by kFieldShift lines as the fields are; 0 if that
// overflows.
std::size_t PlaneStep(std::size_t cells) noexcept {
    const std::size_t shift = kFieldShift * kLineBytes;
    if (cells > std::numeric_limits<std::size_t>::max() - kPageBytes - shift) return 0;
    return (cells + kPageBytes - 1) / kPageBytes * kPageBytes + shift;
}

}  // namespace

std::size_t PlaneBlockBytes(std::size_t cells) noexcept {
    const std::size_t step = PlaneStep(cells);
    std::size_t twoSteps = 0;
    if (step == 0 || !MultiplyFits(step, 2, &twoSteps) ||
        cells > std::numeric_limits<std::size_t>::max() - twoSteps) {
        return 0;
    }
    return BufferBytes(twoSteps + cells, 1);
}

void* AllocatePlanes(std::size_t cells, uint8_t** planes) noexcept {
    const std::size_t bytes = PlaneBlockBytes(cells);
    if (bytes == 0) return nullptr;
    auto* block = static_cast<uint8_t*>(CountedAllocate(bytes, kPageBytes));
    if (block == nullptr) return nullptr;
    const std::size_t step = PlaneStep(cells);
    for (std::size_t k = 0; k < 3; ++k) planes[k] = block + k * step;
    return block;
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
