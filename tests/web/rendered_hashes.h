// What the viewer's tests compare with: the colour planes and the bars
// rendered from the model's present state, hashed, printed as the two
// lines "planes HEX" and "bars HEX".
#ifndef PATTERNA_TESTS_WEB_RENDERED_HASHES_H
#define PATTERNA_TESTS_WEB_RENDERED_HASHES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "../determinism/scenario.h"
#include "patterna.h"

inline void PrintRenderedHashes(const ModelParams& p) {
    SetView(p);
    SetLength(p);
    patterna_scenario::Hash planes, bars;
    const std::size_t n = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height);
    planes.Add(GetViewR(), n);
    planes.Add(GetViewG(), n);
    planes.Add(GetViewB(), n);
    bars.Add(GetLengthU(), PATTERNA_LINE_CELLS * sizeof(int32_t));
    bars.Add(GetLengthV(), PATTERNA_LINE_CELLS * sizeof(int32_t));
    std::printf("planes %s\nbars %s\n", planes.Hex().c_str(), bars.Hex().c_str());
}

#endif
