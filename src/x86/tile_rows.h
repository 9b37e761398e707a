// The stores of a colour tile's rows of bytes, for the vector types'
// StoreTileBytes.  A template over the vector type, so that each
// instruction set's file gets its own copy of the code.
#ifndef PATTERNA_X86_TILE_ROWS_H
#define PATTERNA_X86_TILE_ROWS_H

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace patterna {

// Stores the first rows rows of a tile, the first columns (1 to 16) bytes
// of each, row k at dst + k * stride.
template <typename V, int N>
inline void StoreTileRows(V, const __m128i (&row)[N], uint8_t* dst, std::size_t stride, int rows,
                          int columns) {
    for (int k = 0; k < rows; ++k) {
        uint8_t* out = dst + static_cast<std::size_t>(k) * stride;
        if (columns == 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), row[k]);
        } else {
            alignas(16) uint8_t bytes[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(bytes), row[k]);
            std::memcpy(out, bytes, static_cast<std::size_t>(columns));
        }
    }
}

}  // namespace patterna

#endif
