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

bool DetectAvx512() noexcept {
    if (!DetectAvx2()) return false;
    // Opmask (bit 5), the upper halves of ZMM0-15 (bit 6) and ZMM16-31
    // (bit 7), besides the XMM and YMM state.
    if ((ReadXcr0() & 0xE6u) != 0xE6u) return false;
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(7, 0, a, b, c, d);
    const bool f = (b & (1u << 16)) != 0;
    const bool vl = (b & (1u << 31)) != 0;
    return f && vl;
}

// Each answer, found on first use: 0 not yet known, 1 no, 2 yes.  An atomic
// rather than a function-local static, whose guard would bring the C++
// runtime's thread support, and with it a thread-local slot, into the
// library; two threads that look it up first both find the same answer.
std::atomic<int> g_avx2{0};
std::atomic<int> g_avx512{0};

bool Cached(std::atomic<int>& answer, bool (*detect)() noexcept) noexcept {
    int known = answer.load(std::memory_order_relaxed);
    if (known == 0) {
        known = detect() ? 2 : 1;
        answer.store(known, std::memory_order_relaxed);
    }
    return known == 2;
}

}  // namespace

bool CpuSupportsAvx2() noexcept { return Cached(g_avx2, DetectAvx2); }

bool CpuSupportsAvx512() noexcept { return Cached(g_avx512, DetectAvx512); }

}  // namespace patterna
