#include "x86/cpu_features.h"

#include <cpuid.h>

#include <atomic>
#include <cstdint>

namespace patterna {

namespace {

// Extended control register 0: which register states the operating system
// saves on a context switch.
uint64_t ReadXcr0() noexcept {
    uint32_t lo = 0, hi = 0;
    __asm__ __volatile__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

bool DetectAvx2() noexcept {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid(1, a, b, c, d);
    const bool osxsave = (c & (1u << 27)) != 0;
    const bool avx = (c & (1u << 28)) != 0;
    if (!osxsave || !avx) return false;
    // XMM (bit 1) and YMM (bit 2) state must both be enabled.
    if ((ReadXcr0() & 0x6u) != 0x6u) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & (1u << 5)) != 0;
}

// The answer, found on first use: 0 not yet known, 1 no, 2 yes.  An atomic
// rather than a function-local static, whose guard would bring the C++
// runtime's thread support, and with it a thread-local slot, into the
// library; two threads that look it up first both find the same answer.
std::atomic<int> g_avx2{0};

}  // namespace

bool CpuSupportsAvx2() noexcept {
    int known = g_avx2.load(std::memory_order_relaxed);
    if (known == 0) {
        known = DetectAvx2() ? 2 : 1;
        g_avx2.store(known, std::memory_order_relaxed);
    }
    return known == 2;
}

}  // namespace patterna
