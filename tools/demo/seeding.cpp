#include "seeding.h"

#include <cstdint>

namespace demo {

double SineOfTurn(double t) {
    double r = t;
    if (t > 0.75) {
        r = t - 1.0;
    } else if (t > 0.25) {
        r = 0.5 - t;
    }
    const double a = r * 6.283185307179586;
    const double a2 = a * a;
    return a * (1.0 + a2 * (-0.16666666666666666 + a2 * (0.008333333333333333 +
           a2 * (-0.0001984126984126984 + a2 * (2.7557319223985893e-06 +
           a2 * (-2.505210838544172e-08 + a2 * (1.6059043836821613e-10 +
           a2 * (-7.647163731819816e-13 + a2 * (2.8114572543455206e-15 +
           a2 * (-8.22063524662433e-18 + a2 * 1.9572941063391263e-20))))))))));
}

namespace {

// Whether cell (x, y) of the grid lies in the seeding shape: a centred
// square, or a band along the left edge whose right edge may swing.
bool InPlanarShape(const SeedSettings& seed, const ModelParams& p, int32_t x, int32_t y) {
    if (seed.mode == SeedMode::kSquare) {
        const int32_t x0 = (p.width - seed.size) / 2, y0 = (p.height - seed.size) / 2;
        return x >= x0 && x < x0 + seed.size && y >= y0 && y < y0 + seed.size;
    }
    const double edge =
        seed.size + seed.wave * 0.5 * (1.0 + SineOfTurn(double(y) / double(p.height)));
    return x < edge;
}

// Whether cell k of the line lies in the shape: a centred run of cells,
// or the first cells.
bool InLineShape(const SeedSettings& seed, int32_t k) {
    const int32_t k0 = seed.mode == SeedMode::kSquare ? (PATTERNA_LINE_CELLS - seed.size) / 2 : 0;
    return k >= k0 && k < k0 + seed.size;
}

// Sets the shape's cells of one field to value.
void Paint(const Preset& preset, double value, std::vector<double>* field) {
    const ModelParams& p = preset.params;
    if (preset.model == ModelKind::kLine) {
        for (int32_t k = 0; k < PATTERNA_LINE_CELLS; ++k) {
            if (InLineShape(preset.seed, k)) (*field)[size_t(k)] = value;
        }
        return;
    }
    for (int32_t y = 0; y < p.height; ++y) {
        for (int32_t x = 0; x < p.width; ++x) {
            if (InPlanarShape(preset.seed, p, x, y)) {
                (*field)[size_t(x) + size_t(y) * size_t(p.width)] = value;
            }
        }
    }
}

// One species into the model's fields: u when u is set, else v.
int32_t Write(const PatternaApi& api, const Preset& preset, bool u, const double* field) {
    const double* none = nullptr;
    return preset.model == ModelKind::kLine
               ? api.PatternaWriteLine(u ? field : none, u ? none : field)
               : api.PatternaWriteFields(u ? field : none, u ? none : field);
}

}  // namespace

int32_t ReadField(const PatternaApi& api, const Preset& preset, bool u, double* field) {
    double* none = nullptr;
    return preset.model == ModelKind::kLine
               ? api.PatternaReadLine(u ? field : none, u ? none : field)
               : api.PatternaReadFields(u ? field : none, u ? none : field);
}

size_t FieldCells(const Preset& preset) {
    return preset.model == ModelKind::kLine
               ? size_t(PATTERNA_LINE_CELLS)
               : size_t(preset.params.width) * size_t(preset.params.height);
}

void Seed(const PatternaApi& api, const Preset& preset, std::vector<double>* scratch) {
    const ModelParams& p = preset.params;
    const SeedSettings& seed = preset.seed;
    // Initialize seeded the generator from the clock; a chosen seed
    // replaces that.
    if (seed.mode != SeedMode::kRandom) api.PatternaSeedRandom(seed.value);
    if (preset.model == ModelKind::kLine) api.SetInit1(p); else api.SetInit(p);
    if (seed.mode == SeedMode::kRandom || seed.mode == SeedMode::kNoise) return;
    scratch->resize(FieldCells(preset));
    for (const bool u : {true, false}) {
        ReadField(api, preset, u, scratch->data());
        Paint(preset, (u ? seed.u * p.u.scale : seed.v * p.v.scale) / 100.0, scratch);
        Write(api, preset, u, scratch->data());
    }
}

}  // namespace demo
