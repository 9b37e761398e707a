// |x| in SSE2 code on every build: the Windows C runtime's headers give
// fabs as an x87 instruction.  The sign of a zero is kept, which no caller
// here looks at.
#ifndef PATTERNA_ANALYSIS_MAGNITUDE_H
#define PATTERNA_ANALYSIS_MAGNITUDE_H

namespace patterna {

inline double Magnitude(double x) noexcept { return x < 0.0 ? -x : x; }

}  // namespace patterna

#endif
