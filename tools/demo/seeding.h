// The first state of a run, as the preset's seed settings describe it.
//
// The noise is the library's own (SetInit, SetInit1).  Repeatable noise
// is the same noise after PatternaSeedRandom(seed.value), which gives the
// same draws on every build of the library.  The shapes are the library's
// too (PatternaSeedShape, PatternaSeedShapeLine), painted over the noise.
#ifndef PATTERNA_DEMO_SEEDING_H
#define PATTERNA_DEMO_SEEDING_H

#include <cstddef>
#include <cstdint>

#include "library_loader.h"
#include "preset.h"

namespace demo {

// Seeds the live model of preset.model.
void Seed(const PatternaApi& api, const Preset& preset);

// Reads one field of preset.model, U when u is set, else V, into field
// (FieldCells doubles).  The library's status: 0 when it read.
int32_t ReadField(const PatternaApi& api, const Preset& preset, bool u, double* field);

// The doubles of one field of the preset's model.
size_t FieldCells(const Preset& preset);

}  // namespace demo

#endif
