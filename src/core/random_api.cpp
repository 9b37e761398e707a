// The exported reseeding of the generator, for reproducible seeding.
#include "core/random.h"
#include "patterna.h"

extern "C" PATTERNA_API void PATTERNA_CALL PatternaSeedRandom(uint32_t seed) {
    patterna::SeedRandom(&patterna::g_random, seed);
}
