// Two doubles in a WebAssembly 128-bit vector, with the same operators as
// the x86 vector types (x86/vec_sse2.h): each one is the single f64x2
// instruction of the scalar operation, so the templates compute lane by
// lane exactly what the reference form computes.  The bounds use the
// pseudo-minimum and pseudo-maximum, which are defined as the scalar
// comparisons ("b < a ? b : a"), never f64x2.min/max, which order -0.0
// below +0.0 and make NaNs canonical.  Only files compiled with -msimd128
// include this header.
#ifndef PATTERNA_WASM_VEC_SIMD128_H
#define PATTERNA_WASM_VEC_SIMD128_H

#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/cell_math.h"

namespace patterna {

struct VecSimd128 {
    static constexpr int kWidth = 2;
    v128_t v;

    VecSimd128() = default;
    explicit VecSimd128(v128_t x) : v(x) {}
    // Broadcast, so that constants of the formulas read as in scalar code.
    VecSimd128(double d) : v(wasm_f64x2_splat(d)) {}  // NOLINT: implicit on purpose

    // wasm loads and stores need no alignment; both forms are the same.
    static VecSimd128 Load(const double* p) { return VecSimd128(wasm_v128_load(p)); }
    static VecSimd128 LoadUnaligned(const double* p) { return VecSimd128(wasm_v128_load(p)); }
    void Store(double* p) const { wasm_v128_store(p, v); }
    void StoreUnaligned(double* p) const { wasm_v128_store(p, v); }
};

inline VecSimd128 operator+(VecSimd128 a, VecSimd128 b) { return VecSimd128(wasm_f64x2_add(a.v, b.v)); }
inline VecSimd128 operator-(VecSimd128 a, VecSimd128 b) { return VecSimd128(wasm_f64x2_sub(a.v, b.v)); }
inline VecSimd128 operator*(VecSimd128 a, VecSimd128 b) { return VecSimd128(wasm_f64x2_mul(a.v, b.v)); }
inline VecSimd128 operator/(VecSimd128 a, VecSimd128 b) { return VecSimd128(wasm_f64x2_div(a.v, b.v)); }

// pmax(p, 0) is "p < 0 ? 0 : p", the scalar lower test exactly: +0.0 for
// a negative p, and p itself for a NaN or a zero of either sign.
inline v128_t LowerBound(v128_t p) { return wasm_f64x2_pmax(p, wasm_f64x2_splat(0.0)); }

// The branches of the scalar ClampProduction as a select, the upper test
// winning over the lower one.
inline VecSimd128 ClampProduction(VecSimd128 p, VecSimd128 limit) {
    const v128_t above = wasm_f64x2_lt(limit.v, p.v);
    return VecSimd128(wasm_v128_bitselect(limit.v, LowerBound(p.v), above));
}

// The clamp for a limit not below zero (see NonNegativeLimit):
// pmin(x, limit) is "limit < x ? limit : x".
inline VecSimd128 ClampProduction(VecSimd128 p, NonNegativeLimit<VecSimd128> limit) {
    return VecSimd128(wasm_f64x2_pmin(LowerBound(p.v), limit.value.v));
}

// x, or cap where x > cap (false for NaN): pmin(x, cap) is exactly
// "cap < x ? cap : x".
inline VecSimd128 CapAbove(VecSimd128 x, VecSimd128 cap) { return VecSimd128(wasm_f64x2_pmin(x.v, cap.v)); }

// TruncateToInt32 lane by lane, the two results in the low int32 lanes.
// The saturating conversion gives 0 for NaN and the nearest bound out of
// range, so those lanes are replaced by INT32_MIN, on the same range test
// as the scalar form.
inline v128_t TruncateToInt32(VecSimd128 x) {
    const v128_t inRange = wasm_v128_and(wasm_f64x2_gt(x.v, wasm_f64x2_splat(-2147483649.0)),
                                         wasm_f64x2_lt(x.v, wasm_f64x2_splat(2147483648.0)));
    // Each double's 64-bit mask, narrowed to the int32 lane of its result.
    const v128_t mask = wasm_i32x4_shuffle(inRange, inRange, 0, 2, 0, 2);
    return wasm_v128_bitselect(wasm_i32x4_trunc_sat_f64x2_zero(x.v), wasm_i32x4_splat(INT32_MIN), mask);
}

// Stores the first n (1 or 2) int32 lanes.
inline void StoreInt32Lanes(VecSimd128, v128_t lanes, int32_t* out, int n) {
    if (n == 2) {
        wasm_v128_store64_lane(out, lanes, 0);
    } else {
        out[0] = wasm_i32x4_extract_lane(lanes, 0);
    }
}

// The low bytes of a tile of 16 columns by 2 rows, as the SSE2 form does
// it: cols[j] holds column j's two rows in its low int32 lanes.  Stores
// rows (1 or 2) rows of columns (1 to 16) bytes, row k at dst + k *
// stride.  The bytes are masked before the saturating narrows, which then
// keep them as they are.
inline void StoreTileBytes(VecSimd128, const v128_t (&cols)[16], uint8_t* dst, std::size_t stride,
                           int rows, int columns) {
    const v128_t low = wasm_i32x4_splat(0xFF);
    // Two columns a vector: column 2p's two rows, then column 2p + 1's.
    v128_t pair[8];
    for (int p = 0; p < 8; ++p) {
        pair[p] = wasm_v128_and(wasm_i64x2_shuffle(cols[2 * p], cols[2 * p + 1], 0, 2), low);
    }
    // Eight columns' bytes, the two rows alternating.
    const v128_t left = wasm_u8x16_narrow_i16x8(wasm_i16x8_narrow_i32x4(pair[0], pair[1]),
                                                wasm_i16x8_narrow_i32x4(pair[2], pair[3]));
    const v128_t right = wasm_u8x16_narrow_i16x8(wasm_i16x8_narrow_i32x4(pair[4], pair[5]),
                                                 wasm_i16x8_narrow_i32x4(pair[6], pair[7]));
    const v128_t even = wasm_i16x8_splat(0x00FF);
    const v128_t row[2] = {
        wasm_u8x16_narrow_i16x8(wasm_v128_and(left, even), wasm_v128_and(right, even)),
        wasm_u8x16_narrow_i16x8(wasm_u16x8_shr(left, 8), wasm_u16x8_shr(right, 8))};
    for (int k = 0; k < rows; ++k) {
        uint8_t* out = dst + static_cast<std::size_t>(k) * stride;
        if (columns == 16) {
            wasm_v128_store(out, row[k]);
        } else {
            uint8_t bytes[16];
            wasm_v128_store(bytes, row[k]);
            std::memcpy(out, bytes, static_cast<std::size_t>(columns));
        }
    }
}

}  // namespace patterna

#endif
