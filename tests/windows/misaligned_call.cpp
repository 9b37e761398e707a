#include "misaligned_call.h"

// The arguments go below a 16-byte boundary at least `bytes` + 16 bytes
// under the current stack, moved up by `offset`; ebx keeps their address
// across the call, being preserved by every conforming callee.
__asm__(
    "    .text\n"
    "    .globl patterna_call_misaligned\n"
    "patterna_call_misaligned:\n"
    "    pushl %ebp\n"
    "    movl  %esp, %ebp\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    pushl %ebx\n"
    "    movl  16(%ebp), %ecx\n"       // bytes
    "    movl  %esp, %eax\n"
    "    subl  %ecx, %eax\n"
    "    subl  $16, %eax\n"
    "    andl  $-16, %eax\n"
    "    addl  20(%ebp), %eax\n"       // offset
    "    movl  %eax, %esp\n"
    "    movl  %eax, %ebx\n"
    "    movl  %eax, %edi\n"
    "    movl  12(%ebp), %esi\n"       // args
    "    cld\n"
    "    rep movsb\n"
    "    call  *8(%ebp)\n"             // function
    "    movl  %esp, %ecx\n"
    "    subl  %ebx, %ecx\n"
    "    movl  24(%ebp), %edx\n"       // stackChange
    "    movl  %ecx, (%edx)\n"
    "    leal  -12(%ebp), %esp\n"
    "    popl  %ebx\n"
    "    popl  %edi\n"
    "    popl  %esi\n"
    "    popl  %ebp\n"
    "    ret\n");

namespace {

// Reports where its first argument lies.
extern "C" uint32_t ArgumentAddress(uint32_t first) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&first));
}

}  // namespace

uint32_t ProbeArgumentOffset(uint32_t offset) {
    const uint32_t argument = 0;
    int32_t change = 0;
    const uint32_t address = CallMisaligned(reinterpret_cast<const void*>(&ArgumentAddress),
                                            &argument, sizeof argument, offset, &change);
    return address % 16;
}
