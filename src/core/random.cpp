#include "core/random.h"

#include <ctime>

namespace patterna {

RandomGenerator g_random;

namespace {

uint32_t NextWord(RandomGenerator* rng) noexcept {
    const uint64_t old = rng->state;
    rng->state = old * 6364136223846793005ULL + rng->increment;
    const uint32_t xorshifted = static_cast<uint32_t>(((old >> 18) ^ old) >> 27);
    const uint32_t rot = static_cast<uint32_t>(old >> 59);
    return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

}  // namespace

void SeedRandom(RandomGenerator* rng, uint32_t seed) noexcept {
    // PCG32's standard seeding with a fixed stream.
    rng->state = 0;
    rng->increment = (54ULL << 1) | 1ULL;
    NextWord(rng);
    rng->state += seed;
    NextWord(rng);
}

int32_t NextDraw(RandomGenerator* rng) noexcept {
    // The top bits of a PCG output are its best; 15 of them give 0..32767.
    return static_cast<int32_t>(NextWord(rng) >> 17);
}

uint32_t ClockSeed() noexcept {
    const int64_t seconds = static_cast<int64_t>(std::time(nullptr));
    return static_cast<uint32_t>(static_cast<uint64_t>(seconds) & 0xFFFFFFFFu);
}

}  // namespace patterna
