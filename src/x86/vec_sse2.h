// Two doubles in an SSE2 register.  Each operator is the one packed
// instruction of the same operation, so a formula written for double
// computes lane by lane exactly what the scalar form computes.
#ifndef PATTERNA_X86_VEC_SSE2_H
#define PATTERNA_X86_VEC_SSE2_H

#include <emmintrin.h>

#include <cstdint>

#include "common/cell_math.h"

namespace patterna {

struct VecSse2 {
    static constexpr int kWidth = 2;
    __m128d v;

    VecSse2() = default;
    explicit VecSse2(__m128d x) : v(x) {}
    // Broadcast, so that constants of the formulas read as in scalar code.
    VecSse2(double d) : v(_mm_set1_pd(d)) {}  // NOLINT: implicit on purpose

    static VecSse2 Load(const double* p) { return VecSse2(_mm_load_pd(p)); }
    static VecSse2 LoadUnaligned(const double* p) { return VecSse2(_mm_loadu_pd(p)); }
    void Store(double* p) const { _mm_store_pd(p, v); }
    void StoreUnaligned(double* p) const { _mm_storeu_pd(p, v); }
};

inline VecSse2 operator+(VecSse2 a, VecSse2 b) { return VecSse2(_mm_add_pd(a.v, b.v)); }
inline VecSse2 operator-(VecSse2 a, VecSse2 b) { return VecSse2(_mm_sub_pd(a.v, b.v)); }
inline VecSse2 operator*(VecSse2 a, VecSse2 b) { return VecSse2(_mm_mul_pd(a.v, b.v)); }
inline VecSse2 operator/(VecSse2 a, VecSse2 b) { return VecSse2(_mm_div_pd(a.v, b.v)); }

// Lanes of the mask set take a, the others b.
inline __m128d Select(__m128d mask, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

// The branches of the scalar ClampProduction as selects, in the same
// order: the upper test wins over the lower one.  maxpd(0, p) is
// "0 > p ? 0 : p", the lower test exactly: +0.0 for a negative p, and p
// itself for a NaN or a zero of either sign.
inline VecSse2 ClampProduction(VecSse2 p, VecSse2 limit) {
    const __m128d above = _mm_cmplt_pd(limit.v, p.v);
    return VecSse2(Select(above, limit.v, _mm_max_pd(_mm_setzero_pd(), p.v)));
}

// The clamp for a limit not below zero (see NonNegativeLimit).
inline VecSse2 ClampProduction(VecSse2 p, NonNegativeLimit<VecSse2> limit) {
    return VecSse2(_mm_min_pd(limit.value.v, _mm_max_pd(_mm_setzero_pd(), p.v)));
}

// x, or cap where x > cap (false for NaN): minpd(cap, x) is exactly
// "cap < x ? cap : x".
inline VecSse2 CapAbove(VecSse2 x, VecSse2 cap) { return VecSse2(_mm_min_pd(cap.v, x.v)); }

// cvttpd2dq truncates toward zero and gives 0x80000000 for NaN and for
// every value whose truncation is outside the int32 range: exactly
// TruncateToInt32.  The two results are in the low lanes.
inline __m128i TruncateToInt32(VecSse2 x) { return _mm_cvttpd_epi32(x.v); }

// Transposes a square of vectors: m[i] lane j becomes m[j] lane i.
inline void TransposeSquare(VecSse2* m) {
    const __m128d lo = _mm_unpacklo_pd(m[0].v, m[1].v);
    const __m128d hi = _mm_unpackhi_pd(m[0].v, m[1].v);
    m[0] = VecSse2(lo);
    m[1] = VecSse2(hi);
}

// Stores the first n (1 or 2) int32 lanes.
inline void StoreInt32Lanes(VecSse2, __m128i lanes, int32_t* out, int n) {
    if (n == 2) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), lanes);
    } else {
        out[0] = _mm_cvtsi128_si32(lanes);
    }
}

// The low bytes of the int32 lanes, lane 0 in the lowest byte.
inline uint32_t LowBytes(VecSse2, __m128i lanes) {
    const __m128i bytes = _mm_and_si128(lanes, _mm_set1_epi32(0xFF));
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(bytes, bytes), _mm_setzero_si128());
    return static_cast<uint32_t>(_mm_cvtsi128_si32(packed));
}

}  // namespace patterna

#endif
