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
#include <cstdint>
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
// The stores of a block's words: plain, or streaming (non-temporal) for
// copies too large to stay in the caches, which writes whole lines
// without reading them first.  Streaming needs 16-byte aligned targets.
template <bool kStream>
inline void StoreWords(__m128i* to, __m128i words) noexcept {
    if (kStream) {
        _mm_stream_si128(to, words);
    } else {
        _mm_storeu_si128(to, words);
    }
}

// Rows [y0, y1) of the kBlock columns from x0, y1 - y0 even.  The same
// rows of the block from xNext are fetched meanwhile: a band is too short
// for the hardware to notice the runs down the columns.
template <bool kStream>
void CopyOutBlock(PlanarField field, double* out, std::size_t width, int32_t x0, int32_t y0, int32_t y1,
                  int32_t xNext) noexcept {
    const double* column[kBlock];
    const double* next[kBlock];
    for (int32_t k = 0; k < kBlock; ++k) {
        column[k] = field[x0 + k];
        next[k] = field[xNext + k];
    }
    for (int32_t y = y0; y < y1; y += 2) {
        if (((y - y0) & 7) == 0) {
            for (int32_t k = 0; k < kBlock; ++k) _mm_prefetch(reinterpret_cast<const char*>(next[k] + y), _MM_HINT_T0);
        }
        auto* row0 = reinterpret_cast<__m128i*>(out + static_cast<std::size_t>(y - 1) * width +
                                                static_cast<std::size_t>(x0 - 1));
        auto* row1 = reinterpret_cast<__m128i*>(reinterpret_cast<double*>(row0) + width);
        for (int32_t k = 0; k < kBlock; k += 2) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column[k] + y));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column[k + 1] + y));
            StoreWords<kStream>(row0 + k / 2, _mm_unpacklo_epi64(a, b));
            StoreWords<kStream>(row1 + k / 2, _mm_unpackhi_epi64(a, b));
        }
    }
}

template <bool kStream>
void CopyInBlock(PlanarField field, const double* in, std::size_t width, int32_t x0, int32_t y0, int32_t y1,
                 int32_t xNext) noexcept {
    double* column[kBlock];
    for (int32_t k = 0; k < kBlock; ++k) column[k] = field[x0 + k];
    const std::ptrdiff_t ahead = xNext - x0;
    for (int32_t y = y0; y < y1; y += 2) {
        const double* from0 = in + static_cast<std::size_t>(y - 1) * width + static_cast<std::size_t>(x0 - 1);
        const double* from1 = from0 + width;
        _mm_prefetch(reinterpret_cast<const char*>(from0 + ahead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(from1 + ahead), _MM_HINT_T0);
        const auto* row0 = reinterpret_cast<const __m128i*>(from0);
        const auto* row1 = reinterpret_cast<const __m128i*>(from1);
        for (int32_t k = 0; k < kBlock; k += 2) {
            const __m128i a = _mm_loadu_si128(row0 + k / 2);
            const __m128i b = _mm_loadu_si128(row1 + k / 2);
            StoreWords<kStream>(reinterpret_cast<__m128i*>(column[k] + y), _mm_unpacklo_epi64(a, b));
            StoreWords<kStream>(reinterpret_cast<__m128i*>(column[k + 1] + y), _mm_unpackhi_epi64(a, b));
        }
    }
}

// Orders the streaming stores before whatever the host does next.
inline void FinishStreaming() noexcept { _mm_sfence(); }
#else
template <bool kStream>
void CopyOutBlock(PlanarField field, double* out, std::size_t width, int32_t x0, int32_t y0, int32_t y1,
                  int32_t) noexcept {
    CopyOutCells(field, out, width, x0, kBlock, y0, y1);
}

template <bool kStream>
void CopyInBlock(PlanarField field, const double* in, std::size_t width, int32_t x0, int32_t y0, int32_t y1,
                 int32_t) noexcept {
    CopyInCells(field, in, width, x0, kBlock, y0, y1);
}

inline void FinishStreaming() noexcept {}
#endif

// Bands of rows, and in each the blocks of columns from left to right:
// the host lines that a band writes (or reads) are few enough to stay in
// the cache while the blocks fill them, and the columns' runs are fetched
// a few blocks ahead.  (A host row of a power-of-two width maps a column
// of host lines to few cache sets: a block running down all rows had its
// lines evicted half written.)  Even, so that only the last band can end
// on an odd row.
constexpr int32_t kBandRows = 32;
constexpr int32_t kBlocksAhead = 4;
// Copies of a field at least this large stream their stores past the
// caches, which they would fill with lines that the other side of the
// copy never reads back in time.
constexpr std::size_t kStreamingBytes = std::size_t{4} << 20;

template <typename Block, typename Cells>
void CopyByBands(const void* host, bool hostWritten, int32_t nx, int32_t ny, Block block,
                 Cells cells) noexcept {
    const int32_t last = ny - 2;
    const int32_t width = nx - 2;
    // Columns before the first host line boundary go cell by cell, so that
    // the blocks write (or read) whole lines of the host's rows when the
    // width is a multiple of a line.
    const auto address = reinterpret_cast<std::uintptr_t>(host);
    int32_t head = static_cast<int32_t>(((64 - address % 64) % 64) / sizeof(double));
    if (address % sizeof(double) != 0 || head > width) head = 0;
    // Streaming needs aligned targets: the host's rows when it is written
    // to (every row starts on a line when the width is a multiple of
    // eight), the model's columns (aligned at the first interior cell,
    // so at every odd row) when it is read from.
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(last) * sizeof(double);
    const bool stream = bytes >= kStreamingBytes &&
                        (!hostWritten || ((address + head * sizeof(double)) % 64 == 0 && width % 8 == 0));
    for (int32_t y0 = 1; y0 <= last; y0 += kBandRows) {
        const int32_t y1 = last - y0 < kBandRows ? last + 1 : y0 + kBandRows;
        // Whole pairs of rows in the blocks, an odd last row cell by cell.
        const int32_t pairsEnd = y0 + ((y1 - y0) / 2) * 2;
        if (head > 0) cells(1, head, y0, y1);
        int32_t x = 1 + head;
        for (; x + kBlock - 1 <= nx - 2; x += kBlock) {
            int32_t next = x + kBlock * kBlocksAhead;
            if (next + kBlock - 1 > nx - 2) next = x;
            block(stream, x, y0, pairsEnd, next);
            if (pairsEnd < y1) cells(x, kBlock, pairsEnd, y1);
        }
        if (x <= nx - 2) cells(x, nx - 1 - x, y0, y1);
    }
    if (stream) FinishStreaming();
}

void CopyOut(PlanarField field, double* out, int32_t nx, int32_t ny) noexcept {
    const std::size_t width = static_cast<std::size_t>(nx) - 2;
    CopyByBands(
        out, true, nx, ny,
        [&](bool stream, int32_t x, int32_t y0, int32_t y1, int32_t next) {
            if (stream) {
                CopyOutBlock<true>(field, out, width, x, y0, y1, next);
            } else {
                CopyOutBlock<false>(field, out, width, x, y0, y1, next);
            }
        },
        [&](int32_t x, int32_t n, int32_t y0, int32_t y1) { CopyOutCells(field, out, width, x, n, y0, y1); });
}

void CopyIn(PlanarField field, const double* in, int32_t nx, int32_t ny) noexcept {
    const std::size_t width = static_cast<std::size_t>(nx) - 2;
    CopyByBands(
        in, false, nx, ny,
        [&](bool stream, int32_t x, int32_t y0, int32_t y1, int32_t next) {
            if (stream) {
                CopyInBlock<true>(field, in, width, x, y0, y1, next);
            } else {
                CopyInBlock<false>(field, in, width, x, y0, y1, next);
            }
        },
        [&](int32_t x, int32_t n, int32_t y0, int32_t y1) { CopyInCells(field, in, width, x, n, y0, y1); });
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
