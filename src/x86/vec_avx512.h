// Eight doubles in an AVX-512 register, with the same operators as
// VecSse2.  Only files compiled for AVX-512 include this header.
#ifndef PATTERNA_X86_VEC_AVX512_H
#define PATTERNA_X86_VEC_AVX512_H

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "common/cell_math.h"
#include "common/vector_exit.h"
#include "x86/tile_rows.h"

namespace patterna {

struct VecAvx512 {
    static constexpr int kWidth = 8;
    // Two vectors of a column side by side: with 32 registers they fit,
    // and their divisions overlap (measured a few per cent faster).
    static constexpr int kCellVectorsPerStep = 2;
    __m512d v;

    VecAvx512() = default;
    explicit VecAvx512(__m512d x) : v(x) {}
    VecAvx512(double d) : v(_mm512_set1_pd(d)) {}  // NOLINT: implicit on purpose

    static VecAvx512 Load(const double* p) { return VecAvx512(_mm512_load_pd(p)); }
    static VecAvx512 LoadUnaligned(const double* p) { return VecAvx512(_mm512_loadu_pd(p)); }
    void Store(double* p) const { _mm512_store_pd(p, v); }
    void StoreUnaligned(double* p) const { _mm512_storeu_pd(p, v); }
};

// The 512-bit registers leave the same dirty upper state behind as the
// 256-bit ones (see x86/vec_avx2.h); vzeroupper clears it for both.
template <>
struct VectorExitGuard<VecAvx512> {
    VectorExitGuard() = default;
    VectorExitGuard(const VectorExitGuard&) = delete;
    VectorExitGuard& operator=(const VectorExitGuard&) = delete;
    ~VectorExitGuard() { _mm256_zeroupper(); }
};

inline VecAvx512 operator+(VecAvx512 a, VecAvx512 b) { return VecAvx512(_mm512_add_pd(a.v, b.v)); }
inline VecAvx512 operator-(VecAvx512 a, VecAvx512 b) { return VecAvx512(_mm512_sub_pd(a.v, b.v)); }
inline VecAvx512 operator*(VecAvx512 a, VecAvx512 b) { return VecAvx512(_mm512_mul_pd(a.v, b.v)); }
inline VecAvx512 operator/(VecAvx512 a, VecAvx512 b) { return VecAvx512(_mm512_div_pd(a.v, b.v)); }

// vmaxpd and vminpd, "a > b ? a : b" and "a < b ? a : b" lane by lane.  The
// zeroing forms with every lane selected are the plain instructions; the
// plain intrinsics start from an undefined register, which GCC takes for
// an uninitialised read.
constexpr __mmask8 kAllLanes = 0xFF;
inline __m512d MaxPd(__m512d a, __m512d b) { return _mm512_maskz_max_pd(kAllLanes, a, b); }
inline __m512d MinPd(__m512d a, __m512d b) { return _mm512_maskz_min_pd(kAllLanes, a, b); }

// The branches of the scalar ClampProduction: the lower test as
// vmaxpd(0, p), "0 > p ? 0 : p", then the upper test as a mask that
// replaces those lanes by the limit, so that it wins.
inline VecAvx512 ClampProduction(VecAvx512 p, VecAvx512 limit) {
    const __mmask8 above = _mm512_cmp_pd_mask(limit.v, p.v, _CMP_LT_OQ);
    return VecAvx512(_mm512_mask_blend_pd(above, MaxPd(_mm512_setzero_pd(), p.v), limit.v));
}

// The clamp for a limit not below zero (see NonNegativeLimit).
inline VecAvx512 ClampProduction(VecAvx512 p, NonNegativeLimit<VecAvx512> limit) {
    return VecAvx512(MinPd(limit.value.v, MaxPd(_mm512_setzero_pd(), p.v)));
}

// x, or cap where x > cap (false for NaN): vminpd(cap, x) is exactly
// "cap < x ? cap : x".
inline VecAvx512 CapAbove(VecAvx512 x, VecAvx512 cap) { return VecAvx512(MinPd(cap.v, x.v)); }

// vcvttpd2dq: TruncateToInt32 lane by lane (0x80000000 for NaN and out of
// range), eight int32 results.
inline __m256i TruncateToInt32(VecAvx512 x) { return _mm512_maskz_cvttpd_epi32(kAllLanes, x.v); }

// Stores the first n (1 to 8) int32 lanes; the masked store touches no
// memory past them.
inline void StoreInt32Lanes(VecAvx512, __m256i lanes, int32_t* out, int n) {
    const __mmask8 mask = static_cast<__mmask8>((1u << n) - 1u);
    _mm256_mask_storeu_epi32(out, mask, lanes);
}

// The low bytes of a tile of 16 columns by 8 rows: cols[j] holds column
// j's eight rows as int32 lanes.  Stores rows (1 to 8) rows of columns (1
// to 16) bytes, row k at dst + k * stride.  vpmovdb keeps the low byte of
// each lane as it is; the unpacks then transpose the 16 x 8 bytes.
inline void StoreTileBytes(VecAvx512, const __m256i (&cols)[16], uint8_t* dst, std::size_t stride,
                           int rows, int columns) {
    // Column j's eight rows in the low 8 bytes, the others zero (the
    // zeroing form, as the plain one starts from an undefined register).
    __m128i bytes[16];
    for (int j = 0; j < 16; ++j) bytes[j] = _mm256_maskz_cvtepi32_epi8(0xFF, cols[j]);
    // Pairs of columns: 16-bit lane k holds row k of columns 2p, 2p + 1.
    __m128i pair[8];
    for (int p = 0; p < 8; ++p) pair[p] = _mm_unpacklo_epi8(bytes[2 * p], bytes[2 * p + 1]);
    // Quads of columns: 32-bit lane k holds row k (low) or row 4 + k
    // (high) of columns 4q .. 4q + 3.
    __m128i quadLow[4], quadHigh[4];
    for (int q = 0; q < 4; ++q) {
        quadLow[q] = _mm_unpacklo_epi16(pair[2 * q], pair[2 * q + 1]);
        quadHigh[q] = _mm_unpackhi_epi16(pair[2 * q], pair[2 * q + 1]);
    }
    // Octets of columns: 64-bit lane i holds one row of columns 8h .. 8h + 7.
    const __m128i half[2][4] = {
        {_mm_unpacklo_epi32(quadLow[0], quadLow[1]), _mm_unpackhi_epi32(quadLow[0], quadLow[1]),
         _mm_unpacklo_epi32(quadHigh[0], quadHigh[1]), _mm_unpackhi_epi32(quadHigh[0], quadHigh[1])},
        {_mm_unpacklo_epi32(quadLow[2], quadLow[3]), _mm_unpackhi_epi32(quadLow[2], quadLow[3]),
         _mm_unpacklo_epi32(quadHigh[2], quadHigh[3]), _mm_unpackhi_epi32(quadHigh[2], quadHigh[3])}};
    __m128i row[8];
    for (int r = 0; r < 4; ++r) {
        row[2 * r] = _mm_unpacklo_epi64(half[0][r], half[1][r]);
        row[2 * r + 1] = _mm_unpackhi_epi64(half[0][r], half[1][r]);
    }
    StoreTileRows(VecAvx512(), row, dst, stride, rows, columns);
}

}  // namespace patterna

#endif
