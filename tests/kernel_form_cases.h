// What the tests that run once per kernel form share: the name a form's
// case carries, and the random field values they step.
#ifndef PATTERNA_TESTS_KERNEL_FORM_CASES_H
#define PATTERNA_TESTS_KERNEL_FORM_CASES_H

#include <random>
#include <string>

#include "forms/kernel_form.h"
#include "test_support.h"

namespace patterna_test {

// The suffix of a form's test names (Forms/KernelFormTest.Name/Avx2).
inline std::string KernelFormName(const ::testing::TestParamInfo<patterna::KernelForm>& info) {
    switch (info.param) {
        case patterna::KernelForm::kSse2: return "Sse2";
        case patterna::KernelForm::kAvx2: return "Avx2";
        case patterna::KernelForm::kAvx512: return "Avx512";
        case patterna::KernelForm::kWasmSimd: return "WasmSimd";
        default: return "Reference";
    }
}

// Values of a field: mostly moderate and varied (so that productions fall
// on both sides of the bounds), with a sprinkle of specials: signed
// zeros, infinities, the NaN, huge values, subnormals.
inline double FieldValue(std::mt19937& rng) {
    static const double specials[] = {0.0,     -0.0,      kInf, -kInf, kNaN, 1e300,
                                      -1e300,  4.9e-324,  1e-310, 1.0, 0.5};
    const uint32_t r = rng();
    if (r % 97 == 0) return specials[(r / 97) % (sizeof specials / sizeof specials[0])];
    return std::uniform_real_distribution<double>(-0.5, 2.0)(rng);
}

}  // namespace patterna_test

#endif
