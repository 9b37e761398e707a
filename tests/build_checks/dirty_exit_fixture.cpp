// A function that returns with the upper halves of the AVX registers
// dirty, for the exit-state check to find.  The compiler does not look
// into the assembly, so it adds no vzeroupper before the return.  (The
// object is only disassembled, never linked or run.)
extern "C" void LeaveUpperStateDirty() { __asm__ __volatile__("vxorpd %ymm1, %ymm1, %ymm1"); }
