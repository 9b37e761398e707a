#include "seeding.h"

namespace demo {

void Seed(const PatternaApi& api, const Preset& preset) {
    const ModelParams& p = preset.params;
    const SeedSettings& seed = preset.seed;
    // Initialize seeded the generator from the clock; a chosen seed
    // replaces that.
    if (seed.mode != SeedMode::kRandom) api.PatternaSeedRandom(seed.value);
    if (preset.model == ModelKind::kLine) api.SetInit1(p); else api.SetInit(p);
    if (seed.mode == SeedMode::kRandom || seed.mode == SeedMode::kNoise) return;
    const int32_t shape = seed.mode == SeedMode::kSquare ? PATTERNA_SHAPE_SQUARE : PATTERNA_SHAPE_BAND;
    // The preset reader has held size and wave to the shape's room.
    if (preset.model == ModelKind::kLine) {
        api.PatternaSeedShapeLine(p, shape, seed.size, seed.u, seed.v);
    } else {
        api.PatternaSeedShape(p, shape, seed.size, seed.wave, seed.u, seed.v);
    }
}

}  // namespace demo
