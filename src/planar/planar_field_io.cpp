// Copying the planar interior out to a host and in from one, in the host
// layout of the planes (cell (x, y) at x + y * width).
//
// Values are moved as 64-bit words, never through floating-point
// arithmetic, so that every bit arrives: signalling NaNs stay signalling
// and nothing depends on the host's floating-point environment.
//
// The two layouts are transposes of each other.  A copy cell by cell
// walks one side with a stride of a whole row or column and runs at a
// small fraction of the memory's speed, so both copies go a block of
// kBlock columns at a time: each row of the block is one run of kBlock
// words on the host side, each column one run down the column, and on
// x86 the words are moved in 2 x 2 squares of two 128-bit registers.
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/model_state.h"
#include "patterna.h"
#include "planar/planar.h"

namespace patterna {
namespace {

constexpr int32_t kBlock = 8;  // columns: a 64-byte run of each host row

// Rows [y0, y1) of columns x0 .. x0 + n - 1, word by word.
void CopyOutCells(PlanarField field, double* out, std::size_t width, int32_t x0, int32_t n, int32_t y0,
                  int32_t y1) noexcept {
    for (int32_t y = y0; y < y1; ++y) {
        double* row = out + static_cast<std::size_t>(y - 1) * width + static_cast<std::size_t>(x0 - 1);
        for (int32_t k = 0; k < n; ++k) std::memcpy(row + k, field[x0 + k] + y, sizeof(double));
    }
}

void CopyInCells(PlanarField field, const double* in, std::size_t width, int32_t x0, int32_t n, int32_t y0,
                 int32_t y1) noexcept {
    for (int32_t y = y0; y < y1; ++y) {
        const double* row = in + static_cast<std::size_t>(y - 1) * width + static_cast<std::size_t>(x0 - 1);
        for (int32_t k = 0; k < n; ++k) std::memcpy(field[x0 + k] + y, row + k, sizeof(double));
    }
}

#if defined(__SSE2__)
// Rows [y0, y1) of the kBlock columns from x0, y1 - y0 even.
void CopyOutBlock(PlanarField field, double* out, std::size_t width, int32_t x0, int32_t y0,
                  int32_t y1) noexcept {
    const double* column[kBlock];
    for (int32_t k = 0; k < kBlock; ++k) column[k] = field[x0 + k];
    for (int32_t y = y0; y < y1; y += 2) {
        auto* row0 = reinterpret_cast<__m128i*>(out + static_cast<std::size_t>(y - 1) * width +
                                                static_cast<std::size_t>(x0 - 1));
        auto* row1 = reinterpret_cast<__m128i*>(reinterpret_cast<double*>(row0) + width);
        for (int32_t k = 0; k < kBlock; k += 2) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column[k] + y));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column[k + 1] + y));
            _mm_storeu_si128(row0 + k / 2, _mm_unpacklo_epi64(a, b));
            _mm_storeu_si128(row1 + k / 2, _mm_unpackhi_epi64(a, b));
        }
    }
}

void CopyInBlock(PlanarField field, const double* in, std::size_t width, int32_t x0, int32_t y0,
                 int32_t y1) noexcept {
    double* column[kBlock];
    for (int32_t k = 0; k < kBlock; ++k) column[k] = field[x0 + k];
    for (int32_t y = y0; y < y1; y += 2) {
        const auto* row0 = reinterpret_cast<const __m128i*>(in + static_cast<std::size_t>(y - 1) * width +
                                                            static_cast<std::size_t>(x0 - 1));
        const auto* row1 = reinterpret_cast<const __m128i*>(reinterpret_cast<const double*>(row0) + width);
        for (int32_t k = 0; k < kBlock; k += 2) {
            const __m128i a = _mm_loadu_si128(row0 + k / 2);
            const __m128i b = _mm_loadu_si128(row1 + k / 2);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(column[k] + y), _mm_unpacklo_epi64(a, b));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(column[k + 1] + y), _mm_unpackhi_epi64(a, b));
        }
    }
}
#else
void CopyOutBlock(PlanarField field, double* out, std::size_t width, int32_t x0, int32_t y0,
                  int32_t y1) noexcept {
    CopyOutCells(field, out, width, x0, kBlock, y0, y1);
}

void CopyInBlock(PlanarField field, const double* in, std::size_t width, int32_t x0, int32_t y0,
                 int32_t y1) noexcept {
    CopyInCells(field, in, width, x0, kBlock, y0, y1);
}
#endif

void CopyOut(PlanarField field, double* out, int32_t nx, int32_t ny) noexcept {
    const std::size_t width = static_cast<std::size_t>(nx) - 2;
    const int32_t last = ny - 2;
    // Whole pairs of rows in the blocks, the odd last row cell by cell.
    const int32_t pairsEnd = 1 + (last / 2) * 2;
    int32_t x = 1;
    for (; x + kBlock - 1 <= nx - 2; x += kBlock) {
        CopyOutBlock(field, out, width, x, 1, pairsEnd);
        CopyOutCells(field, out, width, x, kBlock, pairsEnd, last + 1);
    }
    if (x <= nx - 2) CopyOutCells(field, out, width, x, nx - 1 - x, 1, last + 1);
}

void CopyIn(PlanarField field, const double* in, int32_t nx, int32_t ny) noexcept {
    const std::size_t width = static_cast<std::size_t>(nx) - 2;
    const int32_t last = ny - 2;
    const int32_t pairsEnd = 1 + (last / 2) * 2;
    int32_t x = 1;
    for (; x + kBlock - 1 <= nx - 2; x += kBlock) {
        CopyInBlock(field, in, width, x, 1, pairsEnd);
        CopyInCells(field, in, width, x, kBlock, pairsEnd, last + 1);
    }
    if (x <= nx - 2) CopyInCells(field, in, width, x, nx - 1 - x, 1, last + 1);
}

}  // namespace
}  // namespace patterna

using patterna::g_model;

extern "C" PATTERNA_API int32_t PATTERNA_CALL PatternaReadFields(double* u, double* v) {
    if (!g_model.live) return -1;
    if (u != nullptr) patterna::CopyOut(g_model.u, u, g_model.nx, g_model.ny);
    if (v != nullptr) patterna::CopyOut(g_model.v, v, g_model.nx, g_model.ny);
    return 0;
}

extern "C" PATTERNA_API int32_t PATTERNA_CALL PatternaWriteFields(const double* u, const double* v) {
    if (!g_model.live) return -1;
    if (u != nullptr) patterna::CopyIn(g_model.u, u, g_model.nx, g_model.ny);
    if (v != nullptr) patterna::CopyIn(g_model.v, v, g_model.nx, g_model.ny);
    // As after seeding: the ghosts mirror the new interior.
    patterna::RefreshBorder(g_model.u, g_model.v, g_model.nx, g_model.ny);
    return 0;
}
