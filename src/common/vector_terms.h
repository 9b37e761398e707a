// The settings of a step broadcast to a vector type, and the attributes
// that the vector kernels of both models share.  Templates over V only,
// like the kernels that include this file.
#ifndef PATTERNA_COMMON_VECTOR_TERMS_H
#define PATTERNA_COMMON_VECTOR_TERMS_H

#include "common/cell_math.h"

#if defined(__GNUC__)
#define PATTERNA_ALWAYS_INLINE __attribute__((always_inline))
// A hint only, which never faults.
#define PATTERNA_PREFETCH(p) __builtin_prefetch(p)
#else
#define PATTERNA_ALWAYS_INLINE
#define PATTERNA_PREFETCH(p) static_cast<void>(p)
#endif

namespace patterna {

template <typename V, typename L>
SpeciesTerms<V, L> BroadcastSpecies(const SpeciesTerms<double>& s) {
    return {V(s.coefU), V(s.coefV), V(s.constant), L(s.limit), V(s.decay), V(s.diffusion)};
}

template <typename V, typename L>
StepTerms<V, L> BroadcastTerms(const StepTerms<double>& t) {
    return {V(t.dt), V(t.dx2), BroadcastSpecies<V, L>(t.u), BroadcastSpecies<V, L>(t.v)};
}

// Calls f with the settings broadcast to V, the limits in the fastest form
// that is exact for them.
template <typename V, typename F>
void WithBroadcastTerms(const StepTerms<double>& terms, F f) {
    if (!(terms.u.limit < 0.0) && !(terms.v.limit < 0.0)) {
        f(BroadcastTerms<V, NonNegativeLimit<V>>(terms));
    } else {
        f(BroadcastTerms<V, V>(terms));
    }
}

}  // namespace patterna

#endif
