// The production bound as the time steps compute it, in every form, on
// signed zeros and NaN payloads that come from the fields and the record
// at run time, where no compiler can fold them.  A bound turned into a
// min or max instruction gives +0.0 for -0.0 and may replace the NaN; the
// defined bound passes both through unchanged.
#include <string>

#include "forms/kernel_form.h"
#include "test_support.h"

namespace patterna_test {
namespace {

using patterna::KernelForm;

constexpr uint64_t kNegativeZero = 0x8000000000000000ULL;
// A quiet NaN with a payload of its own, positive, unlike the processor's.
constexpr uint64_t kPayloadNaN = 0x7FF800000000ABCDULL;

struct BoundCase {
    const char* name;
    double field;        // every element of every field, ghosts included
    SpeciesParams u, v;
    double dt;
    uint64_t expected;   // every interior cell of U after RD and RD1
};

std::vector<BoundCase> Cases() {
    // Every U production is -0.0: (-0 * 1 + v * 0) + -0, with v -0.0 or
    // negative.  The decay and diffusion terms keep the sign, so the new
    // U is -0.0 exactly when the bound passed -0.0 through.  A negative V
    // limit takes the general form of the bound (it also bounds V, which
    // U then multiplies by zero).
    const SpeciesParams zeroU = {1.0, 0.0, -0.0, 1.0, -0.0, -1.0, 1.0, 0, 0, 0, {}};
    const SpeciesParams zeroV = {1.0, 1.0, -0.0, 1.0, -0.0, -1.0, 1.0, 0, 0, 0, {}};
    SpeciesParams zeroVNegative = zeroV;
    zeroVNegative.limit = -1.0;
    // Every U production is the NaN of coefU, which the rest of the step
    // carries into the field.
    const double payload = FromBits(kPayloadNaN);
    const SpeciesParams nanU = {payload, 0.0, 0.0, 1e300, 0.0, 0.1, 1.0, 0, 0, 0, {}};
    const SpeciesParams nanV = {payload, 1.0, 0.0, 1e300, 0.0, 0.1, 1.0, 0, 0, 0, {}};
    SpeciesParams nanVNegative = nanV;
    nanVNegative.limit = -1.0;
    return {
        {"negative zero, limits not below zero", -0.0, zeroU, zeroV, 1.0, kNegativeZero},
        {"negative zero, a negative limit", -0.0, zeroU, zeroVNegative, 1.0, kNegativeZero},
        {"NaN payload, limits not below zero", 0.5, nanU, nanV, 0.1, kPayloadNaN},
        {"NaN payload, a negative limit", 0.5, nanU, nanVNegative, 0.1, kPayloadNaN},
    };
}

ModelParams CaseParams(const BoundCase& c) {
    ModelParams p = Params(5, 3);
    p.dt = c.dt;
    p.dx = 1.0;
    p.steps = 1;
    p.u = c.u;
    p.v = c.v;
    return p;
}

void FillModel(double value) {
    auto& m = Model();
    for (double** f : {m.u, m.v, m.uNext, m.vNext}) FillField(f, [=](int32_t, int32_t) { return value; });
    for (double* f : {m.lineU, m.lineV, m.lineUNext, m.lineVNext})
        for (int32_t i = 0; i < patterna::kLineLength; ++i) f[i] = value;
}

class ProductionBoundTest : public ModelTest {
protected:
    void TearDown() override {
        patterna::testing::ClearForcedKernelForm();
        ModelTest::TearDown();
    }
};

TEST_F(ProductionBoundTest, KeepsNegativeZeroAndNaNPayloadsInEveryForm) {
    const std::pair<const char*, KernelForm> forms[] = {
        {"reference", KernelForm::kReference},
        {"sse2", KernelForm::kSse2},
        {"avx2", KernelForm::kAvx2},
        {"avx-512", KernelForm::kAvx512},
        {"wasm simd", KernelForm::kWasmSimd},
    };
    int formsRun = 0;
    for (const auto& [formName, form] : forms) {
        if (!patterna::testing::ForceKernelForm(form)) continue;
        ++formsRun;
        for (const BoundCase& c : Cases()) {
            SCOPED_TRACE(std::string(formName) + ": " + c.name);
            const ModelParams p = CaseParams(c);
            Initialize(p);
            ASSERT_TRUE(Model().live);
            FillModel(c.field);
            RD(p);
            RD1(p);
            auto& m = Model();
            for (int32_t x = 1; x < m.nx - 1; ++x) {
                for (int32_t y = 1; y < m.ny - 1; ++y) {
                    ASSERT_EQ(Bits(m.u[x][y]), c.expected) << "U at " << x << "," << y;
                }
            }
            for (int32_t i = 1; i <= patterna::kLineCells; ++i) {
                ASSERT_EQ(Bits(m.lineU[i]), c.expected) << "line U at " << i;
            }
        }
    }
    EXPECT_GE(formsRun, 1);
}

}  // namespace
}  // namespace patterna_test
