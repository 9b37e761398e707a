// Helpers shared by the unit tests.
#ifndef PATTERNA_TESTS_TEST_SUPPORT_H
#define PATTERNA_TESTS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "core/model_state.h"
#include "core/random.h"
#include "patterna.h"

namespace patterna_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The NaN that the processor itself produces (sign set).  Where two
// different NaNs meet, the one that comes out depends on the order of the
// operands, which the formulas leave free; with one NaN pattern in play
// every form gives the same bits.
const double kNaN = -std::numeric_limits<double>::quiet_NaN();

// A record with every byte zero but the grid size.
inline ModelParams Params(int32_t width = 4, int32_t height = 3) {
    ModelParams p;
    std::memset(&p, 0, sizeof p);
    p.width = width;
    p.height = height;
    return p;
}

// The bit pattern of a double, so that NaNs and signed zeros compare
// exactly.
inline uint64_t Bits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

inline std::vector<uint64_t> Bits(const std::vector<double>& values) {
    std::vector<uint64_t> out;
    for (double d : values) out.push_back(Bits(d));
    return out;
}

// The double with that bit pattern.
inline double FromBits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Whether the library of this build can start threads: all but the
// WebAssembly builds without threads, whose pool runs every call on the
// calling thread.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool kBuildHasThreads = false;
#else
constexpr bool kBuildHasThreads = true;
#endif

inline patterna::ModelState& Model() { return patterna::g_model; }

// Every element of a planar field, ghosts included, column after column.
inline std::vector<uint64_t> FieldBits(double* const* f) {
    std::vector<uint64_t> out;
    for (int32_t x = 0; x < Model().nx; ++x)
        for (int32_t y = 0; y < Model().ny; ++y) out.push_back(Bits(f[x][y]));
    return out;
}

inline std::vector<uint64_t> LineBits(const double* f) {
    std::vector<uint64_t> out;
    for (int32_t i = 0; i < patterna::kLineLength; ++i) out.push_back(Bits(f[i]));
    return out;
}

// Fills every element of a planar field (ghosts included) from a
// function of (x, y).
template <typename F>
void FillField(double* const* f, F value) {
    for (int32_t x = 0; x < Model().nx; ++x)
        for (int32_t y = 0; y < Model().ny; ++y) f[x][y] = value(x, y);
}

// Base fixture: no model before or after each test.
class ModelTest : public ::testing::Test {
protected:
    void SetUp() override { Delete(); }
    void TearDown() override { Delete(); }
};

}  // namespace patterna_test

#endif
