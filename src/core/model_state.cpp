#include "core/model_state.h"

#include "core/allocation.h"
#include "core/random.h"
#include "patterna.h"

namespace patterna {

ModelState g_model;

namespace {

// Column-pointer array of one planar field, every entry null so that a
// partly built field can be released.
double** AllocateColumnPointers(int32_t nx) noexcept {
    auto** columns = static_cast<double**>(
        AllocateBuffer(static_cast<std::size_t>(nx), sizeof(double*)));
    if (columns != nullptr) {
        for (int32_t i = 0; i < nx; ++i) columns[i] = nullptr;
    }
    return columns;
}

// A line field with its slack, the slack zeroed.
double* AllocateLineField() noexcept {
    auto* field = static_cast<double*>(AllocateBuffer(kLineLength + kLineSlack, sizeof(double)));
    if (field != nullptr) {
        for (int32_t i = kLineLength; i < kLineLength + kLineSlack; ++i) field[i] = 0.0;
    }
    return field;
}

// a + b * c into *total unless it overflows.
bool AddProduct(std::size_t* total, std::size_t b, std::size_t c) noexcept {
    if (b == 0 || c == 0) return true;
    if (b > SIZE_MAX / c) return false;
    const std::size_t product = b * c;
    if (*total > SIZE_MAX - product) return false;
    *total += product;
    return true;
}

}  // namespace

int64_t ModelBytes(int32_t width, int32_t height) noexcept {
    // The border needs width + 2 and height + 2 to be representable.
    if (width < 0 || height < 0 || width > INT32_MAX - 2 || height > INT32_MAX - 2) return -1;
    const std::size_t nx = static_cast<std::size_t>(width) + 2;
    // Every buffer that CreateModel takes, counted as AllocateBuffer and
    // AllocateColumn count them; a zero in a count means it overflowed.
    const std::size_t pointers = BufferBytes(nx, sizeof(double*));
    const std::size_t column = ColumnBytes(height + 2);
    const std::size_t line = BufferBytes(kLineLength + kLineSlack, sizeof(double));
    const std::size_t bars = BufferBytes(kLineCells, sizeof(int32_t));
    std::size_t cells = 0;
    if (!AddProduct(&cells, static_cast<std::size_t>(width), static_cast<std::size_t>(height))) {
        return -1;
    }
    const std::size_t plane = BufferBytes(cells, 1);
    std::size_t total = 0;
    const bool fits = pointers != 0 && column != 0 && plane != 0 &&
                      AddProduct(&total, 4, pointers) && AddProduct(&total, 4 * nx, column) &&
                      AddProduct(&total, 4, line) && AddProduct(&total, 2, bars) &&
                      AddProduct(&total, 3, plane);
    // The top bit set means more than INT64_MAX (possible with a 64-bit
    // size_t only).
    if (!fits || (static_cast<uint64_t>(total) >> 63) != 0) return -1;
    return static_cast<int64_t>(total);
}

bool CreateModel(int32_t width, int32_t height) noexcept {
    ReleaseModel();
    // A size whose byte count cannot be formed cannot be allocated either;
    // refusing it here keeps Initialize and PatternaModelBytes in agreement.
    if (ModelBytes(width, height) < 0) return false;
    ModelState& m = g_model;
    m.nx = width + 2;
    m.ny = height + 2;

    // The order of allocation follows the order in which the buffers are
    // documented; every step checks, and any failure releases everything.
    bool ok = (m.u = AllocateColumnPointers(m.nx)) != nullptr &&
              (m.v = AllocateColumnPointers(m.nx)) != nullptr &&
              (m.uNext = AllocateColumnPointers(m.nx)) != nullptr &&
              (m.vNext = AllocateColumnPointers(m.nx)) != nullptr;
    for (int32_t i = 0; ok && i < m.nx; ++i) {
        ok = (m.u[i] = AllocateColumn(m.ny)) != nullptr &&
             (m.v[i] = AllocateColumn(m.ny)) != nullptr &&
             (m.uNext[i] = AllocateColumn(m.ny)) != nullptr &&
             (m.vNext[i] = AllocateColumn(m.ny)) != nullptr;
    }
    const std::size_t cells = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    ok = ok &&
         (m.lineU = AllocateLineField()) != nullptr &&
         (m.lineV = AllocateLineField()) != nullptr &&
         (m.lineUNext = AllocateLineField()) != nullptr &&
         (m.lineVNext = AllocateLineField()) != nullptr &&
         (m.lengthU = static_cast<int32_t*>(AllocateBuffer(kLineCells, sizeof(int32_t)))) != nullptr &&
         (m.lengthV = static_cast<int32_t*>(AllocateBuffer(kLineCells, sizeof(int32_t)))) != nullptr &&
         (m.viewR = static_cast<uint8_t*>(AllocateBuffer(cells, 1))) != nullptr &&
         (m.viewG = static_cast<uint8_t*>(AllocateBuffer(cells, 1))) != nullptr &&
         (m.viewB = static_cast<uint8_t*>(AllocateBuffer(cells, 1))) != nullptr;
    if (!ok) {
        m.live = true;  // lets ReleaseModel walk the partial model
        ReleaseModel();
        return false;
    }
    m.live = true;
    return true;
}

void ReleaseModel() noexcept {
    ModelState& m = g_model;
    if (!m.live) return;
    // The column-pointer array of u comes first: without it no column
    // exists, and a grid too wide to allocate must not cost a walk over
    // its nx missing columns.
    for (int32_t i = 0; m.u != nullptr && i < m.nx; ++i) {
        ReleaseColumn(m.u[i]);
        if (m.v != nullptr) ReleaseColumn(m.v[i]);
        if (m.uNext != nullptr) ReleaseColumn(m.uNext[i]);
        if (m.vNext != nullptr) ReleaseColumn(m.vNext[i]);
    }
    ReleaseBuffer(m.u);
    ReleaseBuffer(m.v);
    ReleaseBuffer(m.uNext);
    ReleaseBuffer(m.vNext);
    ReleaseBuffer(m.lineU);
    ReleaseBuffer(m.lineV);
    ReleaseBuffer(m.lineUNext);
    ReleaseBuffer(m.lineVNext);
    ReleaseBuffer(m.lengthU);
    ReleaseBuffer(m.lengthV);
    ReleaseBuffer(m.viewR);
    ReleaseBuffer(m.viewG);
    ReleaseBuffer(m.viewB);
    m = ModelState{};
}

}  // namespace patterna

using patterna::g_model;

extern "C" PATTERNA_API void PATTERNA_CALL Initialize(ModelParams params) {
    patterna::SeedRandom(&patterna::g_random, patterna::ClockSeed());
    patterna::CreateModel(params.width, params.height);
}

extern "C" PATTERNA_API void PATTERNA_CALL Delete(void) { patterna::ReleaseModel(); }
