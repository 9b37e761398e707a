// The model's random generator: draws of 0..32767 for the seeding
// operations.  A fixed algorithm (PCG32), not the platform's rand(), so
// that the same seed gives the same draws on every build.
#ifndef PATTERNA_CORE_RANDOM_H
#define PATTERNA_CORE_RANDOM_H

#include <cstdint>

namespace patterna {

constexpr int32_t kRandomMax = 32767;

struct RandomGenerator {
    uint64_t state = 0;
    uint64_t increment = 1;
};

// Seeds a generator; the same seed always gives the same sequence.
void SeedRandom(RandomGenerator* rng, uint32_t seed) noexcept;

// Takes the next draw, uniformly distributed over 0..kRandomMax.
int32_t NextDraw(RandomGenerator* rng) noexcept;

// The model's generator, seeded by Initialize, drawn by SetInit and
// SetInit1.
extern RandomGenerator g_random;

// The seed Initialize uses: the calendar time in whole seconds since
// 1970, low 32 bits.
uint32_t ClockSeed() noexcept;

// The seeding level of a draw r: ((r * (seedMax - seedMin)) * 2^-15 +
// seedMin) * scale / 100, each step one operation in this order.  The
// integer product is formed in 32 bits, wrapping as two's complement when
// a host passes a range wider than the documented 65538.
inline double SeedLevel(int32_t r, int32_t seedMin, int32_t seedMax, double scale) {
    const uint32_t span = static_cast<uint32_t>(seedMax) - static_cast<uint32_t>(seedMin);
    const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(r) * span);
    const double percent = static_cast<double>(d) * 0.000030517578125 + static_cast<double>(seedMin);
    return percent * scale / 100.0;
}

}  // namespace patterna

#endif
