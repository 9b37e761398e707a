// Four doubles in an AVX register, with the same operators as VecSse2.
// Only files compiled for AVX2 include this header.
#ifndef PATTERNA_X86_VEC_AVX2_H
#define PATTERNA_X86_VEC_AVX2_H

#include <immintrin.h>

#include <cstdint>

#include "common/cell_math.h"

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
// so that it wins.  vmaxpd(0, p) is "0 > p ? 0 : p", the lower test
// exactly: +0.0 for a negative p, p itself for a NaN or a zero.
inline VecAvx2 ClampProduction(VecAvx2 p, VecAvx2 limit) {
    const __m256d above = _mm256_cmp_pd(limit.v, p.v, _CMP_LT_OQ);
    return VecAvx2(_mm256_blendv_pd(_mm256_max_pd(_mm256_setzero_pd(), p.v), limit.v, above));
}

// The clamp for a limit not below zero (see NonNegativeLimit).
inline VecAvx2 ClampProduction(VecAvx2 p, NonNegativeLimit<VecAvx2> limit) {
    return VecAvx2(_mm256_min_pd(limit.value.v, _mm256_max_pd(_mm256_setzero_pd(), p.v)));
}

// x, or cap where x > cap (false for NaN): vminpd(cap, x) is exactly
// "cap < x ? cap : x".
inline VecAvx2 CapAbove(VecAvx2 x, VecAvx2 cap) { return VecAvx2(_mm256_min_pd(cap.v, x.v)); }

// vcvttpd2dq: TruncateToInt32 lane by lane (0x80000000 for NaN and out of
// range), four int32 results.
inline __m128i TruncateToInt32(VecAvx2 x) { return _mm256_cvttpd_epi32(x.v); }

// Transposes a square of vectors: m[i] lane j becomes m[j] lane i.
inline void TransposeSquare(VecAvx2* m) {
    const __m256d t0 = _mm256_unpacklo_pd(m[0].v, m[1].v);
    const __m256d t1 = _mm256_unpackhi_pd(m[0].v, m[1].v);
    const __m256d t2 = _mm256_unpacklo_pd(m[2].v, m[3].v);
    const __m256d t3 = _mm256_unpackhi_pd(m[2].v, m[3].v);
    m[0] = VecAvx2(_mm256_permute2f128_pd(t0, t2, 0x20));
    m[1] = VecAvx2(_mm256_permute2f128_pd(t1, t3, 0x20));
    m[2] = VecAvx2(_mm256_permute2f128_pd(t0, t2, 0x31));
    m[3] = VecAvx2(_mm256_permute2f128_pd(t1, t3, 0x31));
}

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
