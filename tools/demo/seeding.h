// The first state of a run, as the preset's seed settings describe it.
//
// The noise is the library's own (SetInit, SetInit1).  Repeatable noise
// is the same noise after PatternaSeedRandom(seed.value), which gives the
// same draws on every build of the library.  The shapes are the library's
// too (PatternaSeedShape, PatternaSeedShapeLine), painted over the noise.
#ifndef PATTERNA_DEMO_SEEDING_H
#define PATTERNA_DEMO_SEEDING_H

#include "library_loader.h"
#include "preset.h"

namespace demo {

// Seeds the live model of preset.model.
void Seed(const PatternaApi& api, const Preset& preset);

}  // namespace demo

#endif
