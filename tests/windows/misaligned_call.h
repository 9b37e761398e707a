// Calls a cdecl function with its arguments at a chosen stack alignment,
// as a host built by another compiler may do: such hosts keep the stack
// 4-byte aligned only.
#ifndef PATTERNA_TESTS_WINDOWS_MISALIGNED_CALL_H
#define PATTERNA_TESTS_WINDOWS_MISALIGNED_CALL_H

#include <cstdint>

// Copies `bytes` bytes from `args` onto the stack so that the first
// argument lies at an address that is `offset` (0..15) past a multiple
// of 16, calls `function`, and stores the change of the stack pointer
// across the call in *stackChange (0 when the callee leaves the arguments
// for the caller to remove, as cdecl requires).  Returns what the callee
// left in eax.
extern "C" uint32_t CallMisaligned(const void* function, const void* args, uint32_t bytes,
                                   uint32_t offset, int32_t* stackChange)
    __asm__("patterna_call_misaligned");

// The offset from a multiple of 16 at which the function called through
// CallMisaligned found its first argument; a check of the helper itself.
uint32_t ProbeArgumentOffset(uint32_t offset);

#endif
