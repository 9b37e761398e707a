// A function that returns with the upper halves of the AVX registers
// dirty, for the exit-state check to find: the compiler adds no vzeroupper
// at the exits of a function that takes a 256-bit argument.
#include <immintrin.h>

__attribute__((noinline)) void ScaleFour(double* values, __m256d factor) {
    _mm256_storeu_pd(values, _mm256_mul_pd(_mm256_loadu_pd(values), factor));
}
