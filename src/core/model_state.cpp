#include "core/model_state.h"

#include "core/allocation.h"
#include "core/memory_budget.h"
#if !defined(_WIN32)
#include "core/process_exit.h"
#endif
#include "core/random.h"
#include "core/threads.h"
#include "patterna.h"

namespace patterna {

ModelState g_model;

namespace {

// Column-pointer array of one planar field, filled when the field's
// block is carved up.
double** AllocateColumnPointers(int32_t nx) noexcept {
    return static_cast<double**>(AllocateBuffer(static_cast<std::size_t>(nx), sizeof(double*)));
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
    if (width < 0 || height < 0 || width > kMaxGridSide || height > kMaxGridSide) return -1;
    const int32_t nx = width + 2;
    const int32_t ny = height + 2;
    // Every buffer that CreateModel takes, counted by the functions that
    // allocate it; a zero in a count means it overflowed.
    const std::size_t pointers = BufferBytes(static_cast<std::size_t>(nx), sizeof(double*));
    const std::size_t line = BufferBytes(kLineLength + kLineSlack, sizeof(double));
    const std::size_t bars = BufferBytes(kLineCells, sizeof(int32_t));
    std::size_t cells = 0;
    if (!AddProduct(&cells, static_cast<std::size_t>(width), static_cast<std::size_t>(height))) {
        return -1;
    }
    const std::size_t planes = PlaneBlockBytes(cells);
    std::size_t total = 0;
    bool fits = pointers != 0 && planes != 0 && AddProduct(&total, kPlanarFields, pointers) &&
                AddProduct(&total, 4, line) && AddProduct(&total, 2, bars) &&
                AddProduct(&total, 1, planes);
    for (int f = 0; fits && f < kPlanarFields; ++f) {
        const std::size_t block = PlanarFieldBytes(f, nx, ny);
        fits = block != 0 && AddProduct(&total, 1, block);
    }
    // The top bit set means more than INT64_MAX (possible with a 64-bit
    // size_t only).
    if (!fits || (static_cast<uint64_t>(total) >> 63) != 0) return -1;
    return static_cast<int64_t>(total);
}

bool CreateModel(int32_t width, int32_t height) noexcept {
    ReleaseModel();
    // A size whose byte count cannot be formed cannot be allocated either;
    // refusing it here keeps Initialize and PatternaModelBytes in agreement.
    const int64_t bytes = ModelBytes(width, height);
    if (bytes < 0) return false;
    // A model the system cannot back is refused before anything is taken.
    if (!SystemCanBack(static_cast<uint64_t>(bytes))) return false;
    ModelState& m = g_model;
    m.nx = width + 2;
    m.ny = height + 2;

    // The order of allocation follows the order in which the buffers are
    // documented, the columns of each field carved out of its own block;
    // every step checks, and any failure releases everything.
    double*** const fields[kPlanarFields] = {&m.u, &m.v, &m.uNext, &m.vNext};
    bool ok = true;
    for (int f = 0; ok && f < kPlanarFields; ++f) {
        ok = (*fields[f] = AllocateColumnPointers(m.nx)) != nullptr;
    }
    for (int f = 0; ok && f < kPlanarFields; ++f) {
        ok = (m.planarBlocks[f] = AllocatePlanarField(f, m.nx, m.ny, *fields[f])) != nullptr;
    }
    const std::size_t cells = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    ok = ok &&
         (m.lineU = AllocateLineField()) != nullptr &&
         (m.lineV = AllocateLineField()) != nullptr &&
         (m.lineUNext = AllocateLineField()) != nullptr &&
         (m.lineVNext = AllocateLineField()) != nullptr &&
         (m.lengthU = static_cast<int32_t*>(AllocateBuffer(kLineCells, sizeof(int32_t)))) != nullptr &&
         (m.lengthV = static_cast<int32_t*>(AllocateBuffer(kLineCells, sizeof(int32_t)))) != nullptr;
    uint8_t* planes[3] = {};
    ok = ok && (m.planeBlock = AllocatePlanes(cells, planes)) != nullptr;
    if (ok) {
        m.viewR = planes[0];
        m.viewG = planes[1];
        m.viewB = planes[2];
    }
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
    for (void* block : m.planarBlocks) ReleaseBuffer(block);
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
    ReleaseBuffer(m.planeBlock);
    m = ModelState{};
}

}  // namespace patterna

using patterna::g_model;

extern "C" PATTERNA_API void PATTERNA_CALL Initialize(ModelParams params) {
#if !defined(_WIN32)
    patterna::WatchForProcessExit();
#endif
    patterna::SeedRandom(&patterna::g_random, patterna::ClockSeed());
    // The threads live with the model: a failed Initialize leaves none.
    if (!patterna::CreateModel(params.width, params.height)) {
        patterna::StopThreads();
        return;
    }
    patterna::StartThreads();
}

extern "C" PATTERNA_API void PATTERNA_CALL Delete(void) {
    patterna::StopThreads();
    patterna::ReleaseModel();
}
