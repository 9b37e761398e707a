#include "core/fp_environment.h"

#include <cfenv>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define PATTERNA_FP_X86 1
#include <xmmintrin.h>
#endif

namespace patterna {

#if PATTERNA_FP_X86

namespace {
// All exceptions masked, round to nearest, no flush-to-zero, no
// denormals-are-zero; the sticky flags cleared.
constexpr uint32_t kDefaultMxcsr = 0x1F80;
#if defined(__i386__) || defined(_M_IX86)
// x87: all exceptions masked, 64-bit precision, round to nearest.  The
// library computes with SSE2 only, but a host's unmasked x87 exceptions
// must not fire in any x87 instruction the compiler may still emit.
constexpr uint16_t kDefaultX87Control = 0x037F;
#endif
}  // namespace

void EnterDefaultFpEnvironment(SavedFpEnvironment* saved) noexcept {
    saved->mxcsr = _mm_getcsr();
    _mm_setcsr(kDefaultMxcsr);
#if defined(__i386__) || defined(_M_IX86)
    // fnstenv saves control word, status (the sticky flags) and the rest,
    // so that the host gets back exactly what it had.
    __asm__ __volatile__("fnstenv %0" : "=m"(saved->x87));
    const uint16_t def = kDefaultX87Control;
    __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(def));
#endif
}

void LeaveDefaultFpEnvironment(const SavedFpEnvironment& saved) noexcept {
#if defined(__i386__) || defined(_M_IX86)
    __asm__ __volatile__("fldenv %0" : : "m"(saved.x87));
#endif
    _mm_setcsr(saved.mxcsr);
}

#elif defined(__wasm__)

// WebAssembly has one floating-point environment and no way to change it:
// every operation rounds to nearest, nothing traps, subnormals are kept,
// and there are no sticky flags.  The guard has nothing to save or set.
void EnterDefaultFpEnvironment(SavedFpEnvironment*) noexcept {}

void LeaveDefaultFpEnvironment(const SavedFpEnvironment&) noexcept {}

#else  // portable fallback through <cfenv>

static_assert(sizeof(std::fenv_t) <= sizeof(SavedFpEnvironment::other),
              "fenv_t does not fit the saved environment");

void EnterDefaultFpEnvironment(SavedFpEnvironment* saved) noexcept {
    std::fenv_t env;
    std::fegetenv(&env);
    std::memcpy(saved->other, &env, sizeof env);
    std::fesetenv(FE_DFL_ENV);
}

void LeaveDefaultFpEnvironment(const SavedFpEnvironment& saved) noexcept {
    std::fenv_t env;
    std::memcpy(&env, saved.other, sizeof env);
    std::fesetenv(&env);
}

#endif

}  // namespace patterna
