// The one model of the process and the helpers that create and release it.
#ifndef PATTERNA_CORE_MODEL_STATE_H
#define PATTERNA_CORE_MODEL_STATE_H

#include <cstddef>
#include <cstdint>

namespace patterna {

// Interior cells of the line model, and the length of a line field with
// its two ghost ends.
constexpr int32_t kLineCells = 150;
constexpr int32_t kLineLength = kLineCells + 2;
// Doubles allocated behind each line field for the vector code, which may
// read and write there (see core/allocation.h for the planar columns).
constexpr int32_t kLineSlack = 8;

// The largest width and height of the planar grid.  The loops over a grid
// count in int32_t and step by up to a band of 1024 rows (the colour view),
// a tile of 16 columns, or the 16 stages of a wavefront pass past the
// last column; a size within 4096 of INT32_MAX would carry such a counter
// past INT32_MAX, so Initialize refuses it.
constexpr int32_t kMaxGridSide = INT32_MAX - 4096;

struct ModelState {
    // Whether Initialize succeeded and Delete has not been called since.
    // Every export checks it first, so calls outside the lifecycle are
    // harmless.
    bool live = false;

    // Planar grid size including the ghost border: width + 2, height + 2.
    int32_t nx = 0;
    int32_t ny = 0;

    // Planar fields: nx column pointers, each to a column of ny doubles.
    double** u = nullptr;
    double** v = nullptr;
    double** uNext = nullptr;
    double** vNext = nullptr;
    // The blocks the columns of u, v, uNext and vNext are carved from, in
    // that order (see core/allocation.h).
    void* planarBlocks[4] = {};

    // Line fields of kLineLength doubles; elements 0 and 151 are ghosts.
    double* lineU = nullptr;
    double* lineV = nullptr;
    double* lineUNext = nullptr;
    double* lineVNext = nullptr;

    // Bar lengths, kLineCells each.
    int32_t* lengthU = nullptr;
    int32_t* lengthV = nullptr;

    // Colour planes, width * height bytes each, carved out of planeBlock.
    uint8_t* viewR = nullptr;
    uint8_t* viewG = nullptr;
    uint8_t* viewB = nullptr;
    void* planeBlock = nullptr;
};

// The model.  Internal to the library; tests reach it through the static
// build of the library.
extern ModelState g_model;

// The bytes CreateModel(width, height) allocates, or -1 for a size it
// refuses: negative, above kMaxGridSide, or a total that overflows size_t
// or int64_t.
int64_t ModelBytes(int32_t width, int32_t height) noexcept;

// Creates the model for a planar interior of width x height cells.  On
// failure everything already taken is released and the model is empty.
// Returns whether the model is live.
bool CreateModel(int32_t width, int32_t height) noexcept;

// Releases every buffer and leaves the model empty.  Safe on an empty
// model.
void ReleaseModel() noexcept;

}  // namespace patterna

#endif
