// Two doubles in an SSE2 register.  Each operator is the one packed
// instruction of the same operation, so a formula written for double
// computes lane by lane exactly what the scalar form computes.
#ifndef PATTERNA_X86_VEC_SSE2_H
#define PATTERNA_X86_VEC_SSE2_H

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "common/cell_math.h"
#include "x86/tile_rows.h"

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

// Stores the first n (1 or 2) int32 lanes.
inline void StoreInt32Lanes(VecSse2, __m128i lanes, int32_t* out, int n) {
    if (n == 2) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), lanes);
    } else {
        out[0] = _mm_cvtsi128_si32(lanes);
    }
}

// The low bytes of a tile of 16 columns by 2 rows: cols[j] holds column
// j's two rows in its low int32 lanes.  Stores rows (1 or 2) rows of
// columns (1 to 16) bytes, row k at dst + k * stride.  The bytes are
// masked before the packs, so that the saturating packs keep them as
// they are.
inline void StoreTileBytes(VecSse2, const __m128i (&cols)[16], uint8_t* dst, std::size_t stride,
                           int rows, int columns) {
    const __m128i low = _mm_set1_epi32(0xFF);
    // Two columns a register: column 2p's two rows, then column 2p + 1's.
    __m128i pair[8];
    for (int p = 0; p < 8; ++p) {
        pair[p] = _mm_and_si128(_mm_unpacklo_epi64(cols[2 * p], cols[2 * p + 1]), low);
    }
    // Eight columns' bytes, the two rows alternating.
    const __m128i left =
        _mm_packus_epi16(_mm_packs_epi32(pair[0], pair[1]), _mm_packs_epi32(pair[2], pair[3]));
    const __m128i right =
        _mm_packus_epi16(_mm_packs_epi32(pair[4], pair[5]), _mm_packs_epi32(pair[6], pair[7]));
    const __m128i even = _mm_set1_epi16(0x00FF);
    const __m128i row[2] = {_mm_packus_epi16(_mm_and_si128(left, even), _mm_and_si128(right, even)),
                            _mm_packus_epi16(_mm_srli_epi16(left, 8), _mm_srli_epi16(right, 8))};
    StoreTileRows(VecSse2(), row, dst, stride, rows, columns);
}

}  // namespace patterna

#endif
