// A function that returns with the upper halves of the AVX registers
// dirty, for the exit-state check to find.  It is written in assembly so
// that no compiler can add the vzeroupper that would make it clean.
__asm__(
    ".text\n"
    ".globl ScaleFour\n"
    ".type ScaleFour, @function\n"
    "ScaleFour:\n"
    "  vmovupd (%rdi), %ymm1\n"
    "  vmulpd %ymm0, %ymm1, %ymm1\n"
    "  vmovupd %ymm1, (%rdi)\n"
    "  ret\n"
    ".size ScaleFour, .-ScaleFour\n");
