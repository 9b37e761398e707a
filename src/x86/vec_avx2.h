// Four doubles in an AVX register, with the same operators as VecSse2.
// Only files compiled for AVX2 include this header.
#ifndef PATTERNA_X86_VEC_AVX2_H
#define PATTERNA_X86_VEC_AVX2_H

#include <immintrin.h>

#include <cstdint>

namespace patterna {

struct VecAvx2 {
    static constexpr int kWidth = 4;
    __m256d v;

    VecAvx2() = default;
    explicit VecAvx2(__m256d x) : v(x) {}
    VecAvx2(double d) : v(_mm256_set1_pd(d)) {}  // NOLINT: implicit on purpose

    static VecAvx2 Load(const double* p) { return VecAvx2(_mm256_load_pd(p)); }
    static VecAvx2 LoadUnaligned(const double* p) { return VecAvx2(_mm256_loadu_pd(p)); }
    void Store(double* p) const { _mm256_store_pd(p, v); }
    void StoreUnaligned(double* p) const { _mm256_storeu_pd(p, v); }
};

inline VecAvx2 operator+(VecAvx2 a, VecAvx2 b) { return VecAvx2(_mm256_add_pd(a.v, b.v)); }
inline VecAvx2 operator-(VecAvx2 a, VecAvx2 b) { return VecAvx2(_mm256_sub_pd(a.v, b.v)); }
inline VecAvx2 operator*(VecAvx2 a, VecAvx2 b) { return VecAvx2(_mm256_mul_pd(a.v, b.v)); }
inline VecAvx2 operator/(VecAvx2 a, VecAvx2 b) { return VecAvx2(_mm256_div_pd(a.v, b.v)); }

// The branches of the scalar ClampProduction as selects, upper test last
// so that it wins; andnot leaves +0.0.
inline VecAvx2 ClampProduction(VecAvx2 p, VecAvx2 limit) {
    const __m256d above = _mm256_cmp_pd(limit.v, p.v, _CMP_LT_OQ);
    const __m256d below = _mm256_cmp_pd(p.v, _mm256_setzero_pd(), _CMP_LT_OQ);
    return VecAvx2(_mm256_blendv_pd(_mm256_andnot_pd(below, p.v), limit.v, above));
}

// x, or cap where x > cap (false for NaN).
inline VecAvx2 CapAbove(VecAvx2 x, VecAvx2 cap) {
    return VecAvx2(_mm256_blendv_pd(x.v, cap.v, _mm256_cmp_pd(x.v, cap.v, _CMP_GT_OQ)));
}

// vcvttpd2dq: TruncateToInt32 lane by lane (0x80000000 for NaN and out of
// range), four int32 results.
inline __m128i TruncateToInt32(VecAvx2 x) { return _mm256_cvttpd_epi32(x.v); }

// Stores the first n (1 to 4) int32 lanes.
inline void StoreInt32Lanes(VecAvx2, __m128i lanes, int32_t* out, int n) {
    if (n == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lanes);
        return;
    }
    alignas(16) int32_t all[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(all), lanes);
    for (int i = 0; i < n; ++i) out[i] = all[i];
}

// The low bytes of the four int32 lanes, lane 0 in the lowest byte.
inline uint32_t LowBytes(VecAvx2, __m128i lanes) {
    const __m128i pick = _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi8(lanes, pick)));
}

}  // namespace patterna

#endif
