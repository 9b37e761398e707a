// The arithmetic of one cell (common/cell_math.h) against exact expected
// bits: each row's expected result comes from tests/cell_formulas/
// derive_cases.py, which does every operation on exact fractions rounded
// once to the nearest double, in the documented grouping, without the
// library.  Each row is one on which a named other grouping (or a fused
// multiply-add) gives other bits, so that a regrouped formula fails the
// rows named after it.  Every kernel form computes with these functions,
// and the form tests hold the vector forms to the scalar one.
#include <cstdint>

#include "common/cell_math.h"
#include "test_support.h"

namespace patterna_test {
namespace {

template <int N>
struct Row {
    const char* name;
    double in[N];
    uint64_t expected;
};

// u, v, coefU, coefV, constant; the limit is infinite, so a production
// below zero is 0.
const Row<5> kProduction[] = {
    {"not the constant added to V's product first", {0x1.c1a8c55e3f3fcp+0, -0x1.984dde5fc0b9cp-1, -0x1.6946c7eab5758p-1, 0x1.5b63ac53f7220p-1, 0x1.ece6be6359406p+0}, 0x3FC28C7A1DB70540ULL},
    {"not the constant added to U's product first", {0x1.59f1c85fd34e4p-1, -0x1.2b595f6b73b4cp-1, 0x1.fbedcaef23666p+0, -0x1.3afabee9fb810p-3, -0x1.588e735e0b402p+0}, 0x3FB5A8314EFFD0F0ULL},
    {"not U's product fused into the sum", {-0x1.9de956e5fe40cp-1, 0x1.301fad802d9f8p+0, -0x1.dad035edf2996p+0, -0x1.7417b89cdb98cp+0, 0x1.bae6a3d978ad0p-2}, 0x3FCA446542D33580ULL},
    {"not V's product fused into the sum", {-0x1.e5fc9f9cfe0e6p+0, 0x1.8e294955cebe6p+0, 0x1.ae0afa5d68b80p+0, 0x1.9cedefd7bdf3cp+0, 0x1.166c96fd508c8p+0}, 0x3FDA117BC09BBED8ULL},
};

// west, east, north, south, centre.
const Row<5> kPlanarLaplacian[] = {
    {"not the neighbours summed in pairs", {0x1.01d3433d641d8p+0, 0x1.5dd5dc2fe8c5ap+0, 0x1.57a8543d710d6p+0, 0x1.6ba89cba8cf42p+1, 0x1.01b8c77036a64p+1}, 0xBFF7F238E61DD594ULL},
    {"not north and south before west and east", {0x1.7c74dcac94a09p+1, 0x1.1c1dbac0647bdp+0, 0x1.3e535e42cecf4p-1, 0x1.e585131f9f922p+0, 0x1.30309ead179b9p+0}, 0x3FFD8F3BBA636484ULL},
    {"not the centre taken from the last neighbour", {0x1.30bc79ffa3e20p-4, 0x1.e010dad3c307ep+0, 0x1.38d3b3f5ed653p+1, 0x1.362356aa41346p+0, 0x1.420a850f71882p+0}, 0x3FE257A999826490ULL},
    {"not the centre taken from the first pair", {0x1.4b34e3537257bp+1, 0x1.3054cf6ab1cd6p-2, 0x1.02e0af200286fp+1, 0x1.59cbe9cc3e189p-1, 0x1.b12bd4f842645p+0}, 0xBFF2F89063954548ULL},
    {"not south before north", {0x1.eaec6246cbdc9p+0, 0x1.44278a3e3f72ap+0, 0x1.56cb0295c8372p+1, 0x1.e350ef988076ep+0, 0x1.74b04bc076dd4p-2}, 0x40192D2A5622955DULL},
};

// left, right, centre.
const Row<3> kLineLaplacian[] = {
    {"not the centre taken from the right neighbour", {0x1.fae0fdbad721bp+0, 0x1.326a042ef9bc4p-2, 0x1.9842d7d953bc4p+0}, 0xBFED21461D823CF8ULL},
    {"not the centre taken from the left neighbour", {0x1.f4c331dead892p+0, 0x1.f5e261060d0d2p-2, 0x1.9e8903c52a01ap+0}, 0xBFE95AC7AD4466DCULL},
};

// c, production, laplacian, decay, diffusion, dt, dx^2.
const Row<7> kEulerStep[] = {
    {"not dt distributed over the two parts", {0x1.659b81c6bfc76p+0, 0x1.88b3393584cf4p-2, 0x1.9b32479073786p+0, 0x1.b725e8c71dd4dp-7, 0x1.1f1d7cdfa8060p-3, 0x1.8b85126a32193p-3, 0x1.ecfbaa3e809f6p-1}, 0x3FF833455776D864ULL},
    {"not the old value added to the reaction part first", {0x1.af4f43feaafe2p-1, 0x1.108d09b48f5f9p-2, -0x1.ad0a09ce04180p-4, 0x1.c0b413034350ap-4, 0x1.dde2cad5e4f00p-8, 0x1.3290aed6b367dp-5, 0x1.9cf454abb5fd1p+0}, 0x3FEB2A1D5CEF0A29ULL},
    {"not the decay taken from the diffusion part", {0x1.7a209f5a7855dp+1, 0x1.73879a04f4434p-3, -0x1.41dc2943ce480p-2, 0x1.8290e11a3974cp-4, 0x1.20f358c69e304p-2, 0x1.46b6bffa97b56p-3, 0x1.a1984eeffd8eap-1}, 0x40075EB14CB935E4ULL},
    {"not the diffusion part added to the production first", {0x1.f332aa73f12dep-1, 0x1.79bcffa511bb5p-2, 0x1.d5210c0719a7ap+0, 0x1.7e6c60881f4fdp-4, 0x1.aba8bb83552bep-2, 0x1.0baaed9af7622p-2, 0x1.cea197714b0c5p-3}, 0x3FFEEE8579F3D9CBULL},
    {"not the coefficient over dx^2 first", {0x1.cbfbcdbc23050p-2, 0x1.fd50a80e3de00p-11, -0x1.e513ab746ff92p+0, 0x1.b659d59133ad0p-4, 0x1.394ee3983b89dp-1, 0x1.17e8b59205c13p-3, 0x1.278731f3ae65fp+0}, 0x3FD38D1A87B1824FULL},
    {"not the Laplacian over dx^2 first", {0x1.06944d9176534p-3, 0x1.1c1f1dd797038p-3, -0x1.8fc94a24ed22ep+0, 0x1.a93b7d7319ee7p-8, 0x1.f38a4735378f2p-2, 0x1.04869cd1db4cdp-2, 0x1.bab586114d03cp-1}, 0xBFAF29A15E9B8134ULL},
    {"not the decay fused into the reaction part", {0x1.78f00203ee310p+0, 0x1.1c227c150867cp-3, 0x1.1d94d5803a418p+0, 0x1.dd9527d14a090p-4, 0x1.140dcf69baaa4p-3, 0x1.b191e70c379cep-3, 0x1.da9cdcf5cc34fp-1}, 0x3FF7FF18AFF017E7ULL},
    {"not the step fused onto the old value", {0x1.1e4158ca59d9ap-2, 0x1.7d4082b1bbde2p-3, -0x1.5540c7680b290p+0, 0x1.731a271e51502p-3, 0x1.da0db7dec7cacp-1, 0x1.29aec616ad8f1p-5, 0x1.0a0846699ec38p+0}, 0x3FCEE34F289B5F0CULL},
    {"not the old value kept as c (1 - dt decay)", {0x1.d9e7bc10d3352p+0, 0x1.dc6cb76191824p-3, 0x1.342261625c380p+0, 0x1.096e6715051a6p-3, 0x1.75c16c35d52d1p-1, 0x1.0020ba4a2de64p-3, 0x1.aa4693546986cp-1}, 0x3FFFB75B43DA32D5ULL},
};

patterna::SpeciesTerms<double> Terms(double coefU, double coefV, double constant, double limit, double decay,
                                     double diffusion) {
    return {coefU, coefV, constant, limit, decay, diffusion};
}

TEST(CellFormulas, ProductionSumsTheProductsThenTheConstant) {
    for (const auto& c : kProduction) {
        const auto s = Terms(c.in[2], c.in[3], c.in[4], kInf, 0.0, 0.0);
        EXPECT_EQ(Bits(patterna::Production(c.in[0], c.in[1], s)), c.expected) << c.name;
    }
}

TEST(CellFormulas, TheBoundTestsTheLimitFirstAndLetsNaNThrough) {
    const struct {
        const char* name;
        double production, limit, expected;
    } cases[] = {
        {"above the limit", 2.5, 1.0, 1.0},
        {"below zero", -0.5, 1.0, 0.0},
        {"within", 0.25, 1.0, 0.25},
        {"a negative limit bounds a negative production above it", -0.5, -1.0, -1.0},
        {"a negative limit bounds zero", 0.0, -1.0, -1.0},
        {"a NaN production passes", kNaN, 1.0, kNaN},
        {"a NaN limit never bounds", 2.5, kNaN, 2.5},
        {"a NaN limit, a negative production", -2.5, kNaN, 0.0},
        {"minus zero stays", -0.0, 1.0, -0.0},
    };
    // (u * 1 + 0 * -1) + -0 is u itself, minus zero included.
    for (const auto& c : cases) {
        const auto s = Terms(1.0, -1.0, -0.0, c.limit, 0.0, 0.0);
        EXPECT_EQ(Bits(patterna::Production(c.production, 0.0, s)), Bits(c.expected)) << c.name;
    }
}

TEST(CellFormulas, PlanarLaplacianAddsWestEastNorthSouthThenTakesFourCentres) {
    for (const auto& c : kPlanarLaplacian) {
        EXPECT_EQ(Bits(patterna::PlanarLaplacian(c.in[0], c.in[1], c.in[2], c.in[3], c.in[4])), c.expected)
            << c.name;
    }
}

TEST(CellFormulas, LineLaplacianAddsTheNeighboursThenTakesTwoCentres) {
    for (const auto& c : kLineLaplacian) {
        EXPECT_EQ(Bits(patterna::LineLaplacian(c.in[0], c.in[1], c.in[2])), c.expected) << c.name;
    }
}

TEST(CellFormulas, EulerStepAddsTheScaledRateToTheOldValueLast) {
    for (const auto& c : kEulerStep) {
        const auto s = Terms(0.0, 0.0, 0.0, kInf, c.in[3], c.in[4]);
        const double got = patterna::EulerStep(c.in[0], c.in[1], c.in[2], s, c.in[5], c.in[6]);
        EXPECT_EQ(Bits(got), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace patterna_test
