// The band of wavelengths that the continuous equations grow: with the
// Laplacian -q^2 in place of the grid's, a plane wave of wavelength L
// cells has s = (2 pi / L)^2 and obeys d/dt w = (J - s * D / dx^2) w.
#ifndef PATTERNA_ANALYSIS_BAND_H
#define PATTERNA_ANALYSIS_BAND_H

#include "analysis/mode.h"

namespace patterna {

struct Band {
    double shortest = 0.0, longest = 0.0;  // cells; both 0 without a finite band
};

// The growing band when it is one finite interval of wavelengths away
// from the uniform mode and from zero wavelength (the Turing band);
// otherwise 0, 0.
Band GrowingBand(const Linearisation& lin) noexcept;

}  // namespace patterna

#endif
