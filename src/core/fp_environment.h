// Runs the library's arithmetic in the IEEE default floating-point
// environment whatever the host has set (unmasked exceptions, another
// rounding mode, flush-to-zero), and hands the host's environment back.
//
// The guard belongs at the top of an exported function.  It takes the
// address of the function's record so that the compiler must read the
// record, and the model, only after the switch: nothing computed from
// them can be moved in front of it.
#ifndef PATTERNA_CORE_FP_ENVIRONMENT_H
#define PATTERNA_CORE_FP_ENVIRONMENT_H

#include <cstdint>

namespace patterna {

struct SavedFpEnvironment {
    uint32_t mxcsr = 0;
    unsigned char x87[28] = {};    // x87 environment on 32-bit x86
    unsigned char other[64] = {};  // fenv_t on architectures without SSE
};

// Saves the caller's environment and installs the default one.
void EnterDefaultFpEnvironment(SavedFpEnvironment* saved) noexcept;

// Restores what EnterDefaultFpEnvironment saved, exception flags included.
void LeaveDefaultFpEnvironment(const SavedFpEnvironment& saved) noexcept;

// A compiler barrier: memory may have changed, including *p.
inline void CompilerBarrier(const void* p) noexcept {
#if defined(__GNUC__)
    __asm__ __volatile__("" : : "g"(p) : "memory");
#else
    (void)p;
#endif
}

class DefaultFpEnvironment {
public:
    explicit DefaultFpEnvironment(const void* inputs = nullptr) noexcept {
        EnterDefaultFpEnvironment(&saved_);
        CompilerBarrier(inputs);
    }
    ~DefaultFpEnvironment() {
        CompilerBarrier(nullptr);
        LeaveDefaultFpEnvironment(saved_);
    }
    DefaultFpEnvironment(const DefaultFpEnvironment&) = delete;
    DefaultFpEnvironment& operator=(const DefaultFpEnvironment&) = delete;

private:
    SavedFpEnvironment saved_;
};

}  // namespace patterna

#endif
