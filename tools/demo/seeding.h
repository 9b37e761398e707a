// The first state of a run, as the preset's seed settings describe it.
//
// The noise is the library's own (SetInit, SetInit1).  Repeatable noise
// is the same noise after PatternaSeedRandom(seed.value), which gives the
// same draws on every build of the library.  The shapes are painted into
// a copy of the fields and written back whole, which refreshes the ghost
// border as seeding does, so that the first step sees a consistent state.
#ifndef PATTERNA_DEMO_SEEDING_H
#define PATTERNA_DEMO_SEEDING_H

#include <vector>

#include "library_loader.h"
#include "preset.h"

namespace demo {

// Seeds the live model of preset.model.  scratch holds one planar field
// (width * height doubles) or one line field, as the model needs.
void Seed(const PatternaApi& api, const Preset& preset, std::vector<double>* scratch);

// Reads one field of preset.model, U when u is set, else V, into field
// (FieldCells doubles).  The library's status: 0 when it read.
int32_t ReadField(const PatternaApi& api, const Preset& preset, bool u, double* field);

// sin(2 pi t) for t in [0, 1), from + - * / alone, for the band's wavy
// edge.  Every host of presets (the viewer, the Python package) paints the
// band with these same operations: the platforms' sin functions differ in
// the last bit, which would move the edge across a cell now and then.
// The turn is folded to within a quarter of 0, where the series to t^21
// is exact to a unit in the last place or so.
double SineOfTurn(double t);

// The doubles of one field of the preset's model.
size_t FieldCells(const Preset& preset);

}  // namespace demo

#endif
