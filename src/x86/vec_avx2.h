// Four doubles in an AVX register, with the same operators as VecSse2.
// Only files compiled for AVX2 include this header.
#ifndef PATTERNA_X86_VEC_AVX2_H
#define PATTERNA_X86_VEC_AVX2_H

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "common/cell_math.h"
#include "common/vector_exit.h"
#include "x86/tile_rows.h"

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

// Clears the upper halves of the AVX registers at the kernel's exits.  The
// compiler does so by itself at the exits of most functions, but not of
// one that takes a 256-bit value as an argument (a kernel handed the
// divisor of dx^2 as a vector); returning with the upper halves dirty
// makes the next legacy SSE instruction, the library's or the host's, pay
// for a switch of the register state.
template <>
struct VectorExitGuard<VecAvx2> {
    VectorExitGuard() = default;
    VectorExitGuard(const VectorExitGuard&) = delete;
    VectorExitGuard& operator=(const VectorExitGuard&) = delete;
    ~VectorExitGuard() { _mm256_zeroupper(); }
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

// The low bytes of a tile of 16 columns by 4 rows: cols[j] holds column
// j's four rows as int32 lanes.  Stores rows (1 to 4) rows of columns (1
// to 16) bytes, row k at dst + k * stride.  The bytes are masked before
// the packs, so that the saturating packs keep them as they are.
inline void StoreTileBytes(VecAvx2, const __m128i (&cols)[16], uint8_t* dst, std::size_t stride,
                           int rows, int columns) {
    const __m128i low = _mm_set1_epi32(0xFF);
    // Four columns of four rows, column by column, into row by row.
    const __m128i transpose = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    __m128i quad[4];
    for (int q = 0; q < 4; ++q) {
        const __m128i left =
            _mm_packs_epi32(_mm_and_si128(cols[4 * q], low), _mm_and_si128(cols[4 * q + 1], low));
        const __m128i right =
            _mm_packs_epi32(_mm_and_si128(cols[4 * q + 2], low), _mm_and_si128(cols[4 * q + 3], low));
        quad[q] = _mm_shuffle_epi8(_mm_packus_epi16(left, right), transpose);
    }
    // quad[q] holds the four rows of columns 4q .. 4q + 3, a row per
    // int32 lane: transpose those lanes across the four quads.
    const __m128i t0 = _mm_unpacklo_epi32(quad[0], quad[1]);
    const __m128i t1 = _mm_unpacklo_epi32(quad[2], quad[3]);
    const __m128i t2 = _mm_unpackhi_epi32(quad[0], quad[1]);
    const __m128i t3 = _mm_unpackhi_epi32(quad[2], quad[3]);
    const __m128i row[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1),
                            _mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3)};
    StoreTileRows(VecAvx2(), row, dst, stride, rows, columns);
}

}  // namespace patterna

#endif
